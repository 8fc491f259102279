#pragma once

#include "common/result.h"
#include "journal/journal_records.h"
#include "printing/print_run.h"
#include "printing/print_surface.h"

#include <QList>
#include <QSet>
#include <optional>

class Journal;

// A print run written down in the run journal: each label before it is sent, its job once the printer's
// scheduler took it, and at the end what the scheduler left uncertain and how the run ended.
class JournalRecorder : public RunRecorder {
public:
    // `nextNumber`: the number in the run of its next label (a run that goes on continues its numbers).
    JournalRecorder(Journal& journal, qint64 runId, qint64 nextNumber = 1)
        : m_journal(journal), m_runId(runId), m_number(nextNumber - 1) {}

    qint64 runId() const { return m_runId; }

    Status labelSending(qint64 row, const Module1::LabelContent& content) override;
    Status labelSent(const std::optional<PrintSurface::SentJob>& job) override;
    void labelNotSent() override;
    Status jobsWatched(std::optional<qint64> watch) override;
    void labelsHeld(const std::vector<int>& numbers) override;

    // After the run: the single job of a run whose labels are pages of one (`runJobSent` its sending,
    // `runJob` the job when the output names one), the labels the scheduler lost or left in doubt, and
    // the run's end.
    Status finish(const PrintRunEnd& end, const Status& runJobSent,
                  const std::optional<PrintSurface::SentJob>& runJob, const PrintSurface::SendDoubts& doubts);

private:
    Journal& m_journal;
    qint64 m_runId;
    qint64 m_number;
    // The label written down last, and the labels sent, in the order sent (the doubts number them so).
    std::optional<qint64> m_current;
    QList<qint64> m_sent;
    // Of `m_sent`, the labels that wait for the run's single job.
    QList<qint64> m_withoutJob;
    // The label not sent whose document reached the printer unanswered.
    std::optional<qint64> m_unanswered;
    // The labels written down as waiting at a paused printer.
    QSet<qint64> m_held;
    // Their change could not be written down; told by the next call that can fail.
    Status m_heldFailure;
};

// What names a run's records in the journal: the database and the statement, not the password.
QString StatementDigest(const QString& database, const QString& statement);
// How the journal records that a run ended.
RunEndHow JournalEndHow(const PrintRunEnd& end);
// A label of the journal as the renderer draws it, and the fields a run's label is written down with.
JournalLabel JournalLabelOf(qint64 number, qint64 row, const Module1::LabelContent& content);
Result<Module1::LabelContent> LabelContentOf(const JournalLabel& label);
