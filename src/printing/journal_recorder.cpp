/*
 * Writes a print run into the journal as it goes, and converts labels between the renderer's
 * content and the journal's records. For each label the engine calls labelSending, which writes
 * the label down and keeps its id as current. It then calls either labelSent, which appends the
 * label to the sent list and records its job or sets it aside for the run's single job, or
 * labelNotSent, which keeps it as unanswered. labelsHeld keeps the journal's held marks in step
 * with the printer's paused queue, and finish settles the labels still in doubt and ends the run.
 * A failure to write held marks is stored and returned by the next call that can fail.
 */
#include "printing/journal_recorder.h"

#include "journal/journal.h"
#include "printing/label_barcode.h"

#include <QCryptographicHash>
#include <QDebug>

JournalLabel JournalLabelOf(qint64 number, qint64 row, const Module1::LabelContent& content) {
    JournalLabel label;
    label.number = number;
    label.row = row;
    label.code = content.record.code;
    label.text1 = content.record.text1;
    label.text2 = content.record.text2;
    label.price = content.record.price;
    label.title1 = content.titles.title1;
    label.title2 = content.titles.title2;
    label.offsetXmm = content.adjustments.offsetX;
    label.offsetYmm = content.adjustments.offsetY;
    label.fontStepPt = content.adjustments.fontStep;
    return label;
}

// The barcode is not stored; it is made again from the code, and a code it cannot encode fails the
// whole label. An empty code leaves the barcode unset.
Result<Module1::LabelContent> LabelContentOf(const JournalLabel& label) {
    Module1::LabelContent content;
    content.record = {label.code, label.text1, label.text2, label.price};
    content.adjustments = {label.offsetXmm, label.offsetYmm, label.fontStepPt};
    content.titles = {label.title1, label.title2};
    if (!label.code.isEmpty()) {
        Result<BarcodeImage> barcode = MakeLabelBarcode(label.code, BarcodeParams::label());
        if (!barcode)
            return Result<Module1::LabelContent>::failure(barcode.error());
        content.barcode = barcode.value();
    }
    return content;
}

// SHA-256 of the UTF-8 text database, newline, statement, as lowercase hex, so the same pair gives
// the same digest in every run.
QString StatementDigest(const QString& database, const QString& statement) {
    return QString::fromLatin1(
        QCryptographicHash::hash((database + u'\n' + statement).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

RunEndHow JournalEndHow(const PrintRunEnd& end) {
    switch (end.reason) {
    case PrintRunEnd::RecordsExhausted:
    case PrintRunEnd::RangePassed:
        return RunEndHow::Finished;
    case PrintRunEnd::BudgetUsed:
        return RunEndHow::Budget;
    case PrintRunEnd::Cancelled:
        return RunEndHow::Cancelled;
    case PrintRunEnd::RecordRefused:
    case PrintRunEnd::ReadFailed:
    case PrintRunEnd::PrinterFailed:
    case PrintRunEnd::JournalFailed:
        break;
    }
    // Reached by every failure reason and by any value the switch does not name.
    return RunEndHow::Failed;
}

Status JournalRecorder::labelSending(qint64 row, const Module1::LabelContent& content) {
    // A held-state write failed earlier: no more labels are written down, and the caller gets that
    // failure.
    if (!m_heldFailure)
        return m_heldFailure;
    // The number is m_number + 1 and is kept only if the write succeeds: with nextNumber 5 the
    // first label is 5, and a failed write leaves the next try at 5 again.
    Result<qint64> id = m_journal.addLabel(m_runId, JournalLabelOf(m_number + 1, row, content));
    if (!id)
        return Status::failure(id.error());
    ++m_number;
    m_current = id.value();
    return {};
}

Status JournalRecorder::labelSent(const std::optional<PrintSurface::SentJob>& job) {
    // No label was written down since the last call, so there is nothing to mark as sent.
    if (!m_current)
        return {};
    const qint64 id = *std::exchange(m_current, std::nullopt);
    m_sent.append(id);
    if (!job) {
        // An output without a job of its own; finish() settles these labels with the run's job.
        m_withoutJob.append(id);
        return {};
    }
    if (Status accepted = m_journal.labelAccepted(id, job->id, QString::fromUtf8(job->uuid), job->held);
        !accepted)
        return accepted;
    if (job->held)
        m_held.insert(id);
    // Reports a stored held failure even though this label's job was written.
    return m_heldFailure;
}

void JournalRecorder::labelsHeld(const std::vector<int>& numbers) {
    // Every label of a run on a printer that is not paused comes here: nothing held, nothing to change.
    if (numbers.empty() && m_held.isEmpty())
        return;
    // Numbers are 1-based positions in m_sent: with m_sent [40, 41, 42] and numbers {2, 3}, now is
    // {41, 42}. Numbers out of range and labels waiting for the run's job are skipped.
    QSet<qint64> now;
    for (const int number : numbers)
        if (number >= 1 && number <= m_sent.size() && !m_withoutJob.contains(m_sent[number - 1]))
            now.insert(m_sent[number - 1]);
    if (now == m_held || !m_heldFailure)
        return;
    // With m_held {41} and now {41, 42}, held is {42} and released is empty; only these
    // differences are written.
    const QSet<qint64> held = now - m_held;
    const QSet<qint64> released = m_held - now;
    // A label written down as held that has reached the printer would be printed again after a crash.
    if (Status written = m_journal.setLabelsHeld(held.values(), released.values()); !written) {
        m_heldFailure = written;
        return;
    }
    // Left unchanged after a failed write; from then on the stored failure stops further updates.
    m_held = now;
}

Status JournalRecorder::jobsWatched(std::optional<qint64> watch) {
    return watch ? m_journal.setRunJobWatch(m_runId, *watch) : Status{};
}

void JournalRecorder::labelNotSent() {
    if (!m_current)
        return;
    // Kept so that finish() can mark it Unknown or Cancelled according to the scheduler's report.
    m_unanswered = std::exchange(m_current, std::nullopt);
}

Status JournalRecorder::finish(const PrintRunEnd& end, const Status& runJobSent,
                               const std::optional<PrintSurface::SentJob>& runJob,
                               const PrintSurface::SendDoubts& doubts) {
    Status result;
    // Only the first failure is kept, and the later steps still run.
    const auto keep = [&result](const Status& s) {
        if (!s && result)
            result = s;
    };
    // The pages of a single job: taken with it, or not printed at all. An output that names no job (a
    // file) has them once it was written. All of them change at once: a crash half-way would leave some
    // noted with the job and the rest to be printed again.
    if (!m_withoutJob.isEmpty())
        keep(m_journal.together([&]() -> Status {
            for (const qint64 id : std::as_const(m_withoutJob)) {
                // When the run's job was sent and named, each label is accepted under it. When it
                // was sent with no job named, the label is Completed, and when it was not sent,
                // the label is Cancelled.
                Status changed =
                    runJobSent && runJob
                        ? m_journal.labelAccepted(id, runJob->id, QString::fromUtf8(runJob->uuid))
                        : m_journal.setLabelState(id,
                                                  runJobSent ? LabelState::Completed : LabelState::Cancelled);
                if (!changed)
                    return changed;
            }
            return {};
        }));
    // Maps a 1-based number from the doubts to the label's id, or to nothing when it is out of
    // range.
    const auto label = [this](int number) -> std::optional<qint64> {
        return number >= 1 && number <= m_sent.size() ? std::optional(m_sent[number - 1]) : std::nullopt;
    };
    for (const int number : doubts.lostLabels)
        if (const std::optional<qint64> id = label(number))
            keep(m_journal.setLabelState(*id, LabelState::Lost));
    for (const auto* numbers : {&doubts.possiblyPrintedLabels, &doubts.unconfirmedLabels})
        for (const int number : *numbers)
            if (const std::optional<qint64> id = label(number))
                keep(m_journal.setLabelState(*id, LabelState::Unknown));
    // The label whose document reached the printer unanswered may print; one the run dropped did not.
    if (m_unanswered)
        keep(m_journal.setLabelState(*m_unanswered, doubts.uncertainLabel > 0 ? LabelState::Unknown
                                                                              : LabelState::Cancelled));
    // A held failure that no earlier call returned is still reported, and the run's end is written
    // even after earlier failures.
    keep(m_heldFailure);
    keep(m_journal.endRun(m_runId, {JournalEndHow(end), end.printed, end.message}));
    if (!result)
        qWarning().noquote() << result.error();
    return result;
}
