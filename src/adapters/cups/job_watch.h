#pragma once

#include "adapters/cups/cups_job.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// What the scheduler tells, as it happens, of the jobs that end: a scheduler set to keep no job history
// forgets a job the moment it printed, and one that restarted forgets the jobs it had not written down.
// Watching from before the first job tells the two apart: every job that ends is told, by number and name,
// whether the scheduler keeps it or not, and a restart or a lost event shows. The watch is the whole
// scheduler's, as a class's jobs are told under the name of the member printing them.
struct CupsJobEnded {
    int id = 0;
    QString name;
    bool completed = false; // printed to its end; otherwise cancelled or aborted
};

// The event read last, to find it again: a scheduler that restarted may number its new events as the old.
struct CupsJobEventMark {
    int sequence = 0; // 0: none read yet
    QByteArray what;
};

struct CupsJobEvents {
    bool answered = false; // false: the scheduler could not be asked; nothing below is known
    // Events were lost: the scheduler restarted (or stopped), the watch is gone (a restart or its lease),
    // or more happened than it keeps. What it tells from then on is not the whole story.
    bool broken = false;
    // Of those signs, one that the scheduler restarted: it told so, or the watch is gone. A restarted
    // scheduler prints again the jobs it restored that it had begun or finished without writing it down.
    bool restarted = false;
    CupsJobEventMark last;           // where the next read goes on
    std::vector<CupsJobEnded> ended; // the jobs that ended, before any sign of a loss
};

// Starts watching the jobs; the watch's number, none when the scheduler did not make one.
// Each exchange waits as SubmitCupsJob does: within `bound`, stopped when `cancelled` answers true.
std::optional<int> WatchCupsJobs(std::chrono::milliseconds bound,
                                 const std::function<bool()>& cancelled = {});
// The jobs that ended since the event `after` of the watch (none: since it began).
CupsJobEvents ReadCupsJobEvents(int watch, const CupsJobEventMark& after, std::chrono::milliseconds bound,
                                const std::function<bool()>& cancelled = {});
// Ends the watch; a watch left behind ends with its lease.
void EndCupsJobWatch(int watch, std::chrono::milliseconds bound);
