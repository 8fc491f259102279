/*
 * Each run's QLockFile is handled here: pathOf names the file, the constructor turns off age-based
 * staleness, take tries once and sorts a failure by its cause, and probe takes and drops a lock
 * for the moment.
 */
#include "journal/run_lock.h"

namespace JournalDetail {

QString RunLock::pathOf(const QString& folder, const QString& journalId, qint64 runId) {
    return folder + QStringLiteral("/%1-%2.lock").arg(journalId).arg(runId);
}

RunLock::RunLock(const QString& path) : m_lock(path) {
    // With 0, the age of a lock file never makes it stale, however long the run lasts.
    m_lock.setStaleLockTime(0);
}

RunLockHolder RunLock::take() {
    // A timeout of 0 returns at once rather than waiting for the holder.
    if (m_lock.tryLock(0))
        return {};
    if (m_lock.error() == QLockFile::LockFailedError) {
        RunLockHolder holder{RunLockHolder::LiveProcess};
        QString host;
        QString app;
        holder.pidKnown = m_lock.getLockInfo(&holder.pid, &host, &app);
        return holder;
    }
    RunLockHolder holder{RunLockHolder::Unreadable};
    holder.refused = m_lock.error() == QLockFile::PermissionError;
    return holder;
}

RunLockHolder RunLock::probe(const QString& path) {
    RunLock lock(path);
    return lock.take(); // released (the file removed) as the lock goes
}

} // namespace JournalDetail
