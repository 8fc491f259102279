/*
 * Turns rows of the run and label select lists into JournalRun and JournalLabelRecord values. Each
 * reader looks up every column's index by name once, from the query's record, and read() then
 * takes the current row's values by those indexes. A reader must therefore be built after the
 * query has executed. It holds only a reference, so the query must outlive it. A run whose origin
 * word is not known fails, while unknown end words and label states are kept or mapped to Unknown.
 */
#include "journal/journal_rows.h"

#include "journal/journal_private.h"

#include <QSqlRecord>

namespace JournalDetail {

// The per-state counts come from correlated subqueries over (run_id, state). Every alias must
// match a name that the RunRows constructor looks up, so renaming one means renaming both.
const QString RunColumns = QStringLiteral(
    "r.id AS id, r.started AS started, r.user_name AS user_name, r.host AS host, r.pid AS pid, "
    "r.settings_dir AS settings_dir, r.statement_digest AS statement_digest, r.printer AS printer, "
    "r.paper AS paper, r.dpi AS dpi, r.row_from AS row_from, r.row_to AS row_to, r.budget AS budget, "
    "r.origin AS origin, r.reprint_of AS reprint_of, r.ended AS ended, r.how AS how, "
    "r.labels_printed AS labels_printed, r.message AS message, r.closed AS closed, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'sent') AS sent_count, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'accepted') AS accepted_count, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'completed') AS completed_count, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'lost') AS lost_count, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'cancelled') AS cancelled_count, "
    "(SELECT count(*) FROM labels WHERE run_id = r.id AND state = 'unknown') AS unknown_count, "
    "r.jobs_named AS jobs_named, r.one_job AS one_job, r.job_watch AS job_watch");

// The l. prefix requires the caller's query to select from labels aliased as l.
const QString LabelColumns = QStringLiteral(
    "l.id AS id, l.run_id AS run_id, l.number AS number, l.record_row AS record_row, l.code AS code, "
    "l.text1 AS text1, l.text2 AS text2, l.price AS price, l.title1 AS title1, l.title2 AS title2, "
    "l.offset_x_mm AS offset_x_mm, l.offset_y_mm AS offset_y_mm, l.font_step_pt AS font_step_pt, "
    "l.state AS state, l.job_id AS job_id, l.job_uuid AS job_uuid, l.sent_at AS sent_at, "
    "l.accepted_at AS accepted_at, l.settled_at AS settled_at, l.held_paused AS held_paused");

namespace {
// Where the column is in the result; a name missing from the select list is a mistake of this code.
int At(const QSqlRecord& record, const char* name) {
    // indexOf gives -1 for a missing name, and Q_ASSERT_X checks this only in debug builds.
    const int i = record.indexOf(QLatin1String(name));
    Q_ASSERT_X(i >= 0, "journal", name);
    return i;
}
} // namespace

// Delegates so that record() is fetched once and shared by every At lookup.
RunRows::RunRows(const QSqlQuery& q) : RunRows(q, q.record()) {}

RunRows::RunRows(const QSqlQuery& q, const QSqlRecord& r)
    : q(q), id(At(r, "id")), started(At(r, "started")), user(At(r, "user_name")), host(At(r, "host")),
      pid(At(r, "pid")), settingsDir(At(r, "settings_dir")), statementDigest(At(r, "statement_digest")),
      printer(At(r, "printer")), paper(At(r, "paper")), dpi(At(r, "dpi")), from(At(r, "row_from")),
      to(At(r, "row_to")), budget(At(r, "budget")), origin(At(r, "origin")), reprintOf(At(r, "reprint_of")),
      ended(At(r, "ended")), how(At(r, "how")), labelsPrinted(At(r, "labels_printed")),
      message(At(r, "message")), closed(At(r, "closed")), sent(At(r, "sent_count")),
      accepted(At(r, "accepted_count")), completed(At(r, "completed_count")), lost(At(r, "lost_count")),
      cancelled(At(r, "cancelled_count")), unknown(At(r, "unknown_count")), jobsNamed(At(r, "jobs_named")),
      oneJob(At(r, "one_job")), jobWatch(At(r, "job_watch")) {}

// path serves only to word the failure message; nothing is read from it.
Result<JournalRun> RunRows::read(const QString& path) const {
    JournalRun r;
    r.id = q.value(id).toLongLong();
    r.started = FromStamp(q.value(started));
    r.user = q.value(user).toString();
    r.host = q.value(host).toString();
    r.pid = q.value(pid).toLongLong();
    r.start.settingsDir = q.value(settingsDir).toString();
    r.start.statementDigest = q.value(statementDigest).toString();
    r.start.printer = q.value(printer).toString();
    r.start.paper = q.value(paper).toString();
    r.start.dpi = q.value(dpi).toInt();
    r.start.from = q.value(from).toLongLong();
    r.start.to = OptionalInt(q.value(to));
    r.start.budget = OptionalInt(q.value(budget));
    const QString originName = q.value(origin).toString();
    const std::optional<RunOrigin> knownOrigin = RunOriginFromName(originName);
    // The read is refused rather than guessed: CannotRead is filled with the file's path and the
    // stored origin word.
    if (!knownOrigin)
        return Result<JournalRun>::failure(CannotRead.arg(path, originName));
    r.start.origin = *knownOrigin;
    r.start.reprintOf = OptionalInt(q.value(reprintOf));
    r.ended = OptionalStamp(q.value(ended));
    // The end is read only when ended is set. A run that is still going, or was cut short, keeps
    // end unset whatever the how column holds.
    if (r.ended)
        r.end = endOf();
    r.closed = q.value(closed).toBool();
    // The braces fill LabelCounts by position, in the order sent, accepted, completed, lost,
    // cancelled, unknown. Reordering those fields would silently swap the counts.
    r.counts = {q.value(sent).toLongLong(), q.value(accepted).toLongLong(),  q.value(completed).toLongLong(),
                q.value(lost).toLongLong(), q.value(cancelled).toLongLong(), q.value(unknown).toLongLong()};
    r.start.jobsNamed = q.value(jobsNamed).toBool();
    r.start.oneJob = q.value(oneJob).toBool();
    r.jobWatch = OptionalInt(q.value(jobWatch));
    return r;
}

RunEnd RunRows::endOf() const {
    RunEnd end;
    // A NULL how reads as an empty string, which matches no word. The result is how Unknown with
    // an empty unknownHow, so howName() returns "".
    const QString name = q.value(how).toString();
    // A later release's word is kept as it is, to be shown and written back unchanged.
    if (const std::optional<RunEndHow> known = RunEndHowFromName(name))
        end.how = *known;
    else
        end.unknownHow = name;
    end.labelsPrinted = q.value(labelsPrinted).toLongLong();
    end.message = q.value(message).toString();
    return end;
}

LabelRows::LabelRows(const QSqlQuery& q) : LabelRows(q, q.record()) {}

LabelRows::LabelRows(const QSqlQuery& q, const QSqlRecord& r)
    : q(q), id(At(r, "id")), runId(At(r, "run_id")), number(At(r, "number")), row(At(r, "record_row")),
      code(At(r, "code")), text1(At(r, "text1")), text2(At(r, "text2")), price(At(r, "price")),
      title1(At(r, "title1")), title2(At(r, "title2")), offsetX(At(r, "offset_x_mm")),
      offsetY(At(r, "offset_y_mm")), fontStep(At(r, "font_step_pt")), state(At(r, "state")),
      jobId(At(r, "job_id")), jobUuid(At(r, "job_uuid")), sentAt(At(r, "sent_at")),
      acceptedAt(At(r, "accepted_at")), settledAt(At(r, "settled_at")), held(At(r, "held_paused")) {}

JournalLabelRecord LabelRows::read() const {
    JournalLabelRecord l;
    l.id = q.value(id).toLongLong();
    l.runId = q.value(runId).toLongLong();
    l.label.number = q.value(number).toLongLong();
    l.label.row = q.value(row).toLongLong();
    l.label.code = q.value(code).toString();
    l.label.text1 = q.value(text1).toString();
    l.label.text2 = q.value(text2).toString();
    // price is nullable. A NULL leaves the optional unset instead of turning it into 0.0.
    if (const QVariant v = q.value(price); !v.isNull())
        l.label.price = v.toDouble();
    l.label.title1 = q.value(title1).toString();
    l.label.title2 = q.value(title2).toString();
    l.label.offsetXmm = q.value(offsetX).toDouble();
    l.label.offsetYmm = q.value(offsetY).toDouble();
    l.label.fontStepPt = q.value(fontStep).toDouble();
    // The schema admits only the known names.
    l.state = LabelStateFromName(q.value(state).toString()).value_or(LabelState::Unknown);
    // job_id and job_uuid are nullable. A NULL leaves each optional unset.
    if (const QVariant v = q.value(jobId); !v.isNull())
        l.jobId = v.toInt();
    if (const QVariant v = q.value(jobUuid); !v.isNull())
        l.jobUuid = v.toString();
    // sent_at is NOT NULL, so it is converted directly rather than as an optional.
    l.sentAt = FromStamp(q.value(sentAt));
    l.acceptedAt = OptionalStamp(q.value(acceptedAt));
    l.settledAt = OptionalStamp(q.value(settledAt));
    // held_paused is stored as an integer, and any nonzero value reads as true.
    l.heldAtPausedPrinter = q.value(held).toBool();
    return l;
}

} // namespace JournalDetail
