#include "journal/journal_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace JournalDetail {

QString SystemReason(int error) {
    return qt_error_string(error);
}

Status MakePrivateFolder(const QString& dir) {
    const QFileInfo info(dir);
    if (info.isDir())
        return {};
    if (info.exists() || info.isSymLink())
        return Status::failure(SystemReason(ENOTDIR));
    const QString parent = info.absolutePath();
    if (parent != dir)
        if (Status made = MakePrivateFolder(parent); !made)
            return made;
    const QByteArray name = QFile::encodeName(dir);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return Status::failure(SystemReason(errno));
    // The mode asked of mkdir passes through the umask; chmod gives exactly 0700.
    if (::chmod(name.constData(), 0700) != 0)
        return Status::failure(SystemReason(errno));
    return {};
}

Status MakePrivateFile(const QString& path, int& failedWith) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure(SystemReason(failedWith = errno));
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0))
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    Status result = error ? Status::failure(SystemReason(failedWith = error)) : Status();
    if (::close(fd) != 0 && result)
        result = Status::failure(SystemReason(failedWith = errno));
    return result;
}

bool RefusedAccess(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A file that does not start as an SQLite database is told by its first bytes, before SQLite opens it:
// SQLite would take a stranger's -wal and -shm beside it for its own, and rewrite or remove them. An empty
// file is a database not yet written (its pages may still be in the -wal).
std::optional<QString> NotADatabase(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // SQLite says why
    const QByteArray head = file.read(100);
    if (head.isEmpty() && file.atEnd())
        return std::nullopt;
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3", 16)))
        return QStringLiteral("file is not a database");
    // A file shorter than the pages its header counts has lost its end. The count holds when it was
    // written with the file's change counter, and once no log beside the file still holds pages of it.
    const auto at = [&head](int offset) {
        return quint32(uchar(head[offset])) << 24 | quint32(uchar(head[offset + 1])) << 16 |
               quint32(uchar(head[offset + 2])) << 8 | quint32(uchar(head[offset + 3]));
    };
    const quint32 sizeField = quint32(uchar(head[16])) << 8 | quint32(uchar(head[17]));
    const qint64 pageSize = sizeField == 1 ? 65536 : qint64(sizeField);
    const qint64 pages = at(28);
    if (at(24) == at(92) && pages > 0 && pageSize >= 512 &&
        QFileInfo(path + QStringLiteral("-wal")).size() == 0 && file.size() < pages * pageSize)
        return QStringLiteral("file is truncated");
    return std::nullopt;
}

QString DamageNote(const QString& path) {
    return path + QStringLiteral(".check");
}

void NoteDamage(const QString& path) {
    QFile note(DamageNote(path));
    if (!note.open(QIODevice::WriteOnly))
        qWarning("journal: %s: %s", qPrintable(note.fileName()), qPrintable(note.errorString()));
}

QString CheckDay() {
    return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Moves the damaged file and its -wal and -shm aside under one new name; the -wal goes first, so that no
// new database could ever take up the old one's log. Returns the new name.
Result<QString> MoveAside(const QString& path) {
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; Exists(aside) || Exists(aside + QStringLiteral("-wal")); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    std::vector<std::pair<QString, QString>> moved;
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QString()}) {
        const QString from = path + suffix;
        if (!suffix.isEmpty() && !Exists(from))
            continue;
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(aside + suffix).constData()) !=
            0) {
            const int error = errno;
            // Put back what was moved, so that the file stays whole where it was.
            for (const auto& [was, now] : moved)
                if (::rename(QFile::encodeName(now).constData(), QFile::encodeName(was).constData()) != 0)
                    return Result<QString>::failure(SystemReason(errno));
            return Result<QString>::failure(SystemReason(error));
        }
        moved.emplace_back(from, aside + suffix);
    }
    return aside;
}

} // namespace JournalDetail
