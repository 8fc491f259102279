#pragma once

#include "common/result.h"
#include "journal/journal.h"
#include "printing/journal_recorder.h"

#include <memory>

class PrintSurface;
class RecordSource;
struct AppContext;
struct ResumePlan;

// A window's run written down in the run journal, from before its first label to its end.
class WindowRunJournal {
public:
    // Opens the journal and records the run's start; `notice` is told of a journal file moved aside. A
    // journal that cannot be written fails: the run does not start.
    static Result<std::unique_ptr<WindowRunJournal>>
    begin(const AppContext& context, RunOrigin origin, const QString& database, const RecordSource& records,
          const PrintSurface& surface, const PrintRunSetup& setup,
          const std::function<void(const QString&)>& notice);
    // Goes on with the unfinished run of `plan` instead of beginning one: the journal takes the run over
    // and its labels go on being written down under it, numbered on from its last. Fails, and nothing is
    // to print, when the run cannot be taken over (it ended meanwhile, another process prints it, the
    // journal cannot be written).
    static Result<std::unique_ptr<WindowRunJournal>> goOn(const ResumePlan& plan,
                                                          const std::function<void(const QString&)>& notice);

    RunRecorder* recorder() { return &m_recorder; }
    // What the printer left uncertain and how the run ended; a failure is the journal's message.
    Status finish(const PrintRunEnd& end, const PrintSurface::SendDoubts& doubts);

private:
    WindowRunJournal(std::unique_ptr<Journal> journal, qint64 runId, qint64 nextNumber)
        : m_journal(std::move(journal)), m_recorder(*m_journal, runId, nextNumber) {}
    std::unique_ptr<Journal> m_journal;
    JournalRecorder m_recorder;
};
