#pragma once

#include "common/result.h"

#include <QString>
#include <memory>
#include <optional>

// A temporary file this program writes beside a target before renaming it into place. Its name is
// ".<target name>.<six random letters or digits>.<ending>", a form no user would choose, and it is
// created exclusively and locked (flock) for as long as its writer holds it open: another process can
// tell a save in progress from one whose writer is gone, and removes only the latter.
class OwnedTempFile {
public:
    // Creates the file, readable and writable by its owner only.
    static Result<std::unique_ptr<OwnedTempFile>> create(const QString& dir, const QString& targetName,
                                                         const QString& ending);
    // Removes the file unless it was renamed into place, and releases the lock.
    ~OwnedTempFile();
    OwnedTempFile(const OwnedTempFile&) = delete;
    OwnedTempFile& operator=(const OwnedTempFile&) = delete;

    QString path() const { return m_path; }
    int handle() const { return m_fd; }
    // Writes all of `bytes` at the current position.
    Status write(const QByteArray& bytes);
    // Forces the data to disk, renames the file over `target` and forces the folder's entry to disk,
    // so a crash leaves either the old target or the whole new one. The error is the system's reason.
    Status commit(const QString& target);
    // Removes the file now; the target stays as it was.
    void discard();

private:
    OwnedTempFile(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
    bool m_gone = false;
};

// The leftovers of earlier saves of `targetName` in `dir` (files of the form above with `ending`).
struct TempLeftovers {
    int removed = 0;
    // A leftover still locked: another process is writing the same target right now.
    bool otherWriter = false;
    QString firstError; // a leftover that could not be removed, with the reason
};

// Removes the leftovers whose writer is certainly gone: the file is unlocked and was last written at
// least `minAgeSeconds` ago. Anything else of that name (a link, a folder, another user's file) is kept.
TempLeftovers RemoveTempLeftovers(const QString& dir, const QString& targetName, const QString& ending,
                                  int minAgeSeconds);

// Whether the open file can take more data: a block written past its end and taken back again, then
// forced to disk. The system's reason (a full disk, a file size limit) when it cannot; nothing when it can.
std::optional<QString> FileWriteProblem(int fd);
