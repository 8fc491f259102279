#include "common/owned_temp_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int SuffixLength = 6;

QString SystemError(int error) {
    return qt_error_string(error);
}

// The suffix always holds a digit, so that a word ("backup") is never taken for one.
QString TempName(const QString& targetName, const QString& ending) {
    QString suffix;
    while (!suffix.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
        suffix.clear();
        for (int i = 0; i < SuffixLength; ++i)
            suffix += QLatin1Char(Alphabet[QRandomGenerator::system()->bounded(int(sizeof(Alphabet) - 1))]);
    }
    return QStringLiteral(".%1.%2.%3").arg(targetName, suffix, ending);
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Forces a folder's entries to disk, so that a rename inside it survives a crash.
Status SyncFolder(const QString& dir) {
    const int fd = ::open(Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(SystemError(errno));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; that is no failure of the save.
    if (synced != 0 && error != EINVAL && error != ENOTSUP)
        return Status::failure(SystemError(error));
    return {};
}
} // namespace

Result<std::unique_ptr<OwnedTempFile>> OwnedTempFile::create(const QString& dir, const QString& targetName,
                                                             const QString& ending) {
    using R = Result<std::unique_ptr<OwnedTempFile>>;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(dir).filePath(TempName(targetName, ending));
        const int fd =
            ::open(Native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return R::failure(SystemError(errno));
        }
        std::unique_ptr<OwnedTempFile> file(new OwnedTempFile(path, fd));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return R::failure(SystemError(errno));
        // Another process may have taken the unlocked file for a leftover between the open and the lock.
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return R::failure(SystemError(errno));
        if (st.st_nlink == 0) {
            file->m_gone = true;
            continue;
        }
        return R(std::move(file));
    }
    return R::failure(SystemError(EEXIST));
}

OwnedTempFile::~OwnedTempFile() {
    discard();
}

Status OwnedTempFile::write(const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Status::failure(SystemError(n < 0 ? errno : ENOSPC));
        done += n;
    }
    return {};
}

Status OwnedTempFile::commit(const QString& target) {
    if (m_fd < 0 || m_gone)
        return Status::failure(SystemError(ENOENT));
    // Some file systems report a full disk only when the data is forced out, and some (NFS) only when
    // the file is closed. The handle is closed before the rename through a copy, which keeps the lock
    // until the file is in place.
    if (::fsync(m_fd) != 0)
        return Status::failure(SystemError(errno));
    const int held = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return Status::failure(SystemError(errno));
    const int closed = ::close(m_fd);
    const int error = errno;
    m_fd = held;
    // EINTR leaves the handle closed; its data was synced above.
    if (closed != 0 && error != EINTR)
        return Status::failure(SystemError(error));
    if (std::rename(Native(m_path).constData(), Native(target).constData()) != 0)
        return Status::failure(SystemError(errno));
    m_gone = true;
    // Nothing was written through this copy: closing it only releases the lock.
    (void)::close(m_fd);
    m_fd = -1;
    return SyncFolder(QFileInfo(target).absolutePath());
}

void OwnedTempFile::discard() {
    if (!m_gone) {
        // A file already gone needs no removal; any other failure leaves a leftover that the next save
        // of the same target removes.
        ::unlink(Native(m_path).constData());
        m_gone = true;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TempLeftovers RemoveTempLeftovers(const QString& dir, const QString& targetName, const QString& ending,
                                  int minAgeSeconds) {
    TempLeftovers result;
    const QRegularExpression form(QStringLiteral("^\\.%1\\.(?=[A-Za-z]*[0-9])[A-Za-z0-9]{%2}\\.%3$")
                                      .arg(QRegularExpression::escape(targetName))
                                      .arg(SuffixLength)
                                      .arg(QRegularExpression::escape(ending)));
    const QDir folder(dir);
    const QStringList entries = folder.entryList(
        {QStringLiteral(".*.") + ending}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& entry : entries) {
        if (!form.match(entry).hasMatch())
            continue;
        const QString path = folder.filePath(entry);
        const int fd = ::open(Native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue; // gone meanwhile, or not ours to open
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                result.otherWriter = true;
            ::close(fd);
            continue;
        }
        if (now - qint64(st.st_mtime) >= minAgeSeconds) {
            // Removed while the lock is held, so no writer can be starting on it.
            if (::unlink(Native(path).constData()) == 0)
                ++result.removed;
            else if (errno != ENOENT && result.firstError.isEmpty())
                result.firstError = QStringLiteral("%1 (%2)").arg(path, SystemError(errno));
        }
        ::close(fd);
    }
    return result;
}

// Whether the file can take more data: a block written past its end and taken back again. A full disk
// or a file size limit refuses it with the system's reason.
std::optional<QString> FileWriteProblem(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return qt_error_string(errno);
    const QByteArray block(4096, '\0');
    off_t at = end;
    int error = 0;
    // A write cut short by the last free blocks or the size limit gives no reason; the next one does.
    for (qsizetype written = 0; written < block.size();) {
        const ssize_t n = ::pwrite(fd, block.constData() + written, size_t(block.size() - written), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += n;
        at += n;
    }
    if (::ftruncate(fd, end) != 0)
        return qt_error_string(errno);
    if (error != 0)
        return qt_error_string(error);
    if (::fsync(fd) != 0)
        return qt_error_string(errno);
    return std::nullopt;
}
