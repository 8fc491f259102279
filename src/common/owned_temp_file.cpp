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
    // Some file systems report a full disk only when the data is forced out.
    if (::fsync(m_fd) != 0)
        return Status::failure(SystemError(errno));
    if (std::rename(Native(m_path).constData(), Native(target).constData()) != 0)
        return Status::failure(SystemError(errno));
    m_gone = true;
    ::close(m_fd); // the data is synced; the lock goes with the handle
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
