#pragma once

#include "common/result.h"
#include "journal/journal_records.h"
#include "printing/journal_recorder.h"
#include "printing/print_run.h"
#include "printing/print_surface.h"

#include <functional>
#include <memory>
#include <optional>

class Journal;
struct ResumePlan;

// A print run written down in the run journal, from before its first label to its end: begun, or taken
// over to go on with an unfinished one; its labels recorded as the engine sends them; its end written with
// what the printer left in doubt. Every run to a printer starts through it: the command line, the
// windows, a resumed run and a reprint.
class JournaledRun {
public:
    // Records a new run in `journal`, which must outlive it. A journal that cannot be written fails, and
    // nothing is to print.
    static Result<std::unique_ptr<JournaledRun>> begin(Journal& journal, const RunStart& start);
    // Takes over the unfinished run of `plan`: its labels go on under it, numbered on from its last. Fails
    // when it cannot be taken over (it ended meanwhile, another process prints it, the journal cannot be
    // written).
    static Result<std::unique_ptr<JournaledRun>> goOn(Journal& journal, const ResumePlan& plan);
    // The same, on a journal the run opens and keeps for as long as it lasts.
    static Result<std::unique_ptr<JournaledRun>> begin(std::unique_ptr<Journal> journal,
                                                       const RunStart& start);
    static Result<std::unique_ptr<JournaledRun>> goOn(std::unique_ptr<Journal> journal,
                                                      const ResumePlan& plan);

    ~JournaledRun();
    JournaledRun(const JournaledRun&) = delete;
    JournaledRun& operator=(const JournaledRun&) = delete;

    qint64 runId() const { return m_recorder.runId(); }
    // What the engine tells of each label.
    RunRecorder* recorder() { return &m_recorder; }
    // The run's end: how it ended, the single job of a run whose labels are its pages (`runJobSent` its
    // sending, `runJob` the job when the output names one), and what the printer left in doubt. A failure
    // is the journal's message; the labels printed stand.
    Status finish(const PrintRunEnd& end, const PrintSurface::SendDoubts& doubts,
                  const Status& runJobSent = {},
                  const std::optional<PrintSurface::SentJob>& runJob = std::nullopt);

private:
    JournaledRun(Journal& journal, qint64 runId, qint64 nextNumber);
    std::unique_ptr<Journal> m_owned;
    JournalRecorder m_recorder;
};

// How the journal names a run's paper: its size in millimetres, as the surface lays it out.
QString JournalPaperName(const PrintSurface& surface);

// What every run records at its start about where and what it prints: the printer, the paper and the
// resolution of `surface`, the rows and the budget of `setup`, and its origin. The caller adds what names
// its records (settings folder, statement) and how its jobs are named.
RunStart RunStartOn(const PrintSurface& surface, const QString& printer, const PrintRunSetup& setup,
                    RunOrigin origin);
