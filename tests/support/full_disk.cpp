/*
 * Makes writes in a temporary folder fail as on a full disk, choosing one of two ways in the
 * constructor: a 64 KiB tmpfs mounted over the folder, which fill() fills with a filler file, or,
 * when mounting fails, a file size limit of 0 set by fill(). release() undoes whatever fill() set
 * up and can be called again harmlessly. The destructor calls it and then detaches the mount.
 */
#include "support/full_disk.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <sys/mount.h>

namespace {
QString filler(const QString& dir) {
    return dir + QStringLiteral("/filler");
}
} // namespace

FullDisk::FullDisk() {
    if (!m_temp.isValid())
        return;
    // mount() needs privileges the process may not have; failure here is expected and leads to the
    // size limit instead.
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_temp.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    if (!m_mounted)
        qInfo("no tmpfs (%s): a file size limit stands in for the full disk",
              qPrintable(qt_error_string(errno)));
}

FullDisk::~FullDisk() {
    release();
    // MNT_DETACH detaches the mount even while a file in it is still open.
    if (m_mounted && ::umount2(QFile::encodeName(m_temp.path()).constData(), MNT_DETACH) != 0)
        qWarning("cannot unmount %s: %s", qPrintable(m_temp.path()), qPrintable(qt_error_string(errno)));
}

bool FullDisk::fill() {
    if (!m_mounted) {
        if (::getrlimit(RLIMIT_FSIZE, &m_oldLimit) != 0)
            return false;
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_oldLimit;
        none.rlim_cur = 0;
        m_limited = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
        return m_limited;
    }
    QFile file(filler(path()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (file.write(block) > 0) {
    }
    // The last write failed: the file system has no block left.
    return file.error() != QFileDevice::NoError;
}

void FullDisk::release() {
    if (m_limited) {
        if (::setrlimit(RLIMIT_FSIZE, &m_oldLimit) != 0)
            qWarning("cannot lift the file size limit: %s", qPrintable(qt_error_string(errno)));
        std::signal(SIGXFSZ, m_oldHandler);
        m_limited = false;
    }
    // Removing the filler gives the tmpfs its space back for later writes.
    if (m_mounted && QFile::exists(filler(path())) && !QFile::remove(filler(path())))
        qWarning("cannot remove %s", qPrintable(filler(path())));
}

QString FullDisk::reason() const {
    return qt_error_string(m_mounted ? ENOSPC : EFBIG);
}
