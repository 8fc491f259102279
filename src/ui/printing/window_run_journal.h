#pragma once

#include "common/result.h"
#include "journal/journal.h"
#include "printing/journal_recorder.h"

#include <memory>

class PrintSurface;
class RecordSource;
struct AppContext;

// A window's run written down in the run journal, from before its first label to its end.
class WindowRunJournal {
public:
    // Opens the journal and records the run's start; `notice` is told of a journal file moved aside. A
    // journal that cannot be written fails: the run does not start.
    static Result<std::unique_ptr<WindowRunJournal>>
    begin(const AppContext& context, RunOrigin origin, const QString& database, const RecordSource& records,
          const PrintSurface& surface, const PrintRunSetup& setup,
          const std::function<void(const QString&)>& notice);

    RunRecorder* recorder() { return &m_recorder; }
    // What the printer left uncertain and how the run ended; a failure is the journal's message.
    Status finish(const PrintRunEnd& end, const PrintSurface::SendDoubts& doubts);

private:
    WindowRunJournal(std::unique_ptr<Journal> journal, qint64 runId)
        : m_journal(std::move(journal)), m_recorder(*m_journal, runId) {}
    std::unique_ptr<Journal> m_journal;
    JournalRecorder m_recorder;
};
