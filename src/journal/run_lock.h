#pragma once

#include <QLockFile>
#include <QString>

namespace JournalDetail {

// Who holds a run's lock file, as trying to take it told.
struct RunLockHolder {
    enum Kind {
        Nobody,      // free: the run is open in no live process
        LiveProcess, // another process (or another Journal of this one) holds it
        Unreadable,  // the lock file could not be read or made
    } kind = Nobody;
    // LiveProcess: the holder, when its lock file names it (0 otherwise).
    qint64 pid = 0;
    bool pidKnown = false;
    // Unreadable: refused for want of permission.
    bool refused = false;
};

// The lock file by which a process holds one of its runs open (`runs/<journal>-<id>.lock` beside the
// journal) until the run ends or the process goes, so that another process tells a live run from one
// whose process is gone. Only a dead owner makes a lock stale, however long the run.
class RunLock {
public:
    // The lock's file in `folder` for run `runId` of the journal named `journalId`: a journal started anew
    // never meets the locks of the one before.
    static QString pathOf(const QString& folder, const QString& journalId, qint64 runId);

    explicit RunLock(const QString& path);
    // Takes the lock, held until this object goes; says who holds it when it cannot be taken. A lock left
    // by a process that is gone is taken over.
    RunLockHolder take();
    // Who holds the lock at `path`, taking and releasing it when nobody does (a lock left by a process
    // that is gone is removed on the way).
    static RunLockHolder probe(const QString& path);

private:
    QLockFile m_lock;
};

} // namespace JournalDetail
