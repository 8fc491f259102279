/*
 * Serves the history command. It checks whether the journal file exists without creating it, then
 * opens it for writing or, failing that, only for reading. It then stores the days to keep, or
 * lists every run, one run's labels or one code's labels. Each listing comes out either as an
 * aligned table, whose cells are made terminal-safe and cut by display width, or as an indented
 * JSON array. A failed write to standard output becomes the Stopped exit status through Written().
 */
#include "cli/history_command.h"

#include "cli/batch_print.h"
#include "cli/console.h"
#include "journal/journal.h"
#include "printing/journal_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace {

// "running", "unfinished" (its process is gone), "closed" (not to be resumed) or "ended".
QString RunStatus(const JournalRun& run, const QSet<qint64>& unfinished) {
    // Ended is checked before closed, so a run with an end record reports "ended" even when it is
    // also closed.
    if (run.ended)
        return QStringLiteral("ended");
    if (run.closed)
        return QStringLiteral("closed");
    return unfinished.contains(run.id) ? QStringLiteral("unfinished") : QStringLiteral("running");
}

// The widest a cell is shown on a terminal, in columns; a longer text is cut with "…".
constexpr int CellWidthLimit = 40;

// A character as a terminal may show it: control characters (escape sequences, line breaks, NUL) and the
// marks that turn text around as visible stand-ins, never sent to the terminal.
QString TerminalChar(char32_t c) {
    // The 32 C0 controls map one to one onto the control pictures, so a tab (0x09) shows as
    // U+2409.
    if (c < 0x20)
        return QChar(char16_t(0x2400 + c)); // ␀ … ␟
    if (c == 0x7F)
        return QChar(char16_t(0x2421)); // ␡
    // C1 controls and the bidirectional embedding, override and isolate marks have no picture of
    // their own and show as the replacement character.
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return QChar(char16_t(0xFFFD));
    return QString::fromUcs4(&c, 1);
}

// A cell as a terminal shows it: its characters made safe, and a text wider than the column cut with
// "…". The JSON keeps the texts exactly.
QString TerminalCell(const QString& text) {
    QString shown;
    int width = 0;
    // Tracks the end of the longest prefix that still leaves one column for the ellipsis; it is
    // used only once the width passes the limit.
    qsizetype cut = -1; // where the text is cut when it does not fit
    for (const char32_t c : text.toUcs4()) {
        const QString part = TerminalChar(c);
        width += DisplayWidth(part);
        // With 39 narrow characters and then a wide one, the width reaches 41, and the 39 plus "…"
        // fill exactly 40 columns. With 38 narrow and then a wide one, the cell is 40 columns and
        // is kept whole if it ends there.
        if (width > CellWidthLimit)
            return shown.left(cut) + QChar(char16_t(0x2026));
        if (width <= CellWidthLimit - 1)
            cut = shown.size() + part.size();
        shown += part;
    }
    return shown;
}

// Columns padded to their widest cell; numbers to the right.
QStringList Table(const QList<QStringList>& cells, const QList<bool>& rightAligned) {
    QList<QStringList> rows;
    for (const QStringList& row : cells) {
        QStringList shown;
        for (const QString& cell : row)
            shown << TerminalCell(cell);
        rows << shown;
    }
    // One width per entry of rightAligned, so no row may have more cells than that; the header row
    // counts toward the widths like any other.
    QList<int> widths(rightAligned.size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Padding counts display columns, so in a column five wide a cell of two kanji (four
            // columns) gets one blank, and a cell of two letters gets three.
            const QString pad(widths[c] - DisplayWidth(row[c]), u' ');
            if (c > 0)
                line += QStringLiteral("  ");
            line += rightAligned[c] ? pad + row[c] : row[c] + pad;
        }
        // Trailing blanks come from padding a left-aligned last column and are dropped, so no line
        // ends in spaces.
        while (line.endsWith(u' '))
            line.chop(1);
        lines << line;
    }
    return lines;
}

QJsonValue Optional(const std::optional<qint64>& v) {
    // An unset value becomes JSON null rather than being left out, so every object has the same
    // keys.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue Optional(const std::optional<QDateTime>& v) {
    // Converted to UTC first, so the text does not depend on the local time zone.
    return v ? QJsonValue(v->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

QJsonObject RunObject(const JournalRun& r, const QSet<qint64>& unfinished) {
    // how, labels_printed and message come from the end record and are null while the run has
    // none.
    QJsonObject o{
        {QStringLiteral("id"), r.id},
        {QStringLiteral("started"), r.started.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("user"), r.user},
        {QStringLiteral("host"), r.host},
        {QStringLiteral("pid"), r.pid},
        {QStringLiteral("settings"), r.start.settingsDir},
        {QStringLiteral("statement_digest"), r.start.statementDigest},
        {QStringLiteral("printer"), r.start.printer},
        {QStringLiteral("paper"), r.start.paper},
        {QStringLiteral("dpi"), r.start.dpi},
        {QStringLiteral("from"), r.start.from},
        {QStringLiteral("to"), Optional(r.start.to)},
        {QStringLiteral("budget"), Optional(r.start.budget)},
        {QStringLiteral("origin"), RunOriginName(r.start.origin)},
        {QStringLiteral("reprint_of"), Optional(r.start.reprintOf)},
        {QStringLiteral("status"), RunStatus(r, unfinished)},
        {QStringLiteral("ended"), Optional(r.ended)},
        {QStringLiteral("how"), r.end ? QJsonValue(r.end->howName()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("labels_printed"),
         r.end ? QJsonValue(r.end->labelsPrinted) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("message"), r.end ? QJsonValue(r.end->message) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("labels"), QJsonObject{{QStringLiteral("sent"), r.counts.sent},
                                               {QStringLiteral("accepted"), r.counts.accepted},
                                               {QStringLiteral("completed"), r.counts.completed},
                                               {QStringLiteral("lost"), r.counts.lost},
                                               {QStringLiteral("cancelled"), r.counts.cancelled},
                                               {QStringLiteral("unknown"), r.counts.unknown}}},
    };
    return o;
}

QJsonObject LabelObject(const JournalLabelRecord& l) {
    const JournalLabel& v = l.label;
    return QJsonObject{
        {QStringLiteral("id"), l.id},
        {QStringLiteral("run"), l.runId},
        {QStringLiteral("number"), v.number},
        {QStringLiteral("row"), v.row},
        {QStringLiteral("code"), v.code},
        {QStringLiteral("text1"), v.text1},
        {QStringLiteral("text2"), v.text2},
        {QStringLiteral("price"), v.price ? QJsonValue(*v.price) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("title1"), v.title1},
        {QStringLiteral("title2"), v.title2},
        {QStringLiteral("offset_x_mm"), v.offsetXmm},
        {QStringLiteral("offset_y_mm"), v.offsetYmm},
        {QStringLiteral("font_step_pt"), v.fontStepPt},
        {QStringLiteral("state"), LabelStateName(l.state)},
        {QStringLiteral("job_id"), l.jobId ? QJsonValue(*l.jobId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("job_uuid"), l.jobUuid ? QJsonValue(*l.jobUuid) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("sent_at"), l.sentAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("accepted_at"), Optional(l.acceptedAt)},
        {QStringLiteral("settled_at"), Optional(l.settledAt)},
    };
}

bool Output(Console& console, const QStringList& lines) {
    for (const QString& line : lines)
        if (!console.output(line))
            return false;
    return true;
}

bool OutputJson(Console& console, const QJsonArray& array) {
    // An empty array is written as the single line "[]".
    if (array.isEmpty())
        return console.output(QStringLiteral("[]"));
    // Without the last line break: output() ends the line.
    return console.output(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
}

int Written(bool written) {
    // A result that could not be written ends the command as Stopped rather than Done.
    return written ? ExitStatus::Done : ExitStatus::Stopped;
}

QString NoSuchRunText(qint64 id) {
    return QStringLiteral("印刷履歴に番号 %1 の印刷はありません。").arg(id);
}

// What to show when there is no journal yet: nothing was ever recorded.
int ShowNothing(const CliOptions& options, Console& console) {
    // Without a journal no run exists, so asking for one is a usage error, as in ShowRun.
    if (options.historyRun) {
        console.message(NoSuchRunText(*options.historyRun));
        return ExitStatus::Usage;
    }
    // JSON callers still get an empty array on standard output; the text form goes only to
    // standard error, as a message.
    if (options.json)
        return Written(OutputJson(console, {}));
    console.message(
        options.historyCode.isEmpty()
            ? QStringLiteral("印刷履歴はまだありません。")
            : QStringLiteral("コード「%1」のラベルは印刷履歴にありません。").arg(options.historyCode));
    return ExitStatus::Done;
}

} // namespace

int DisplayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // CJK ideographs, kana, Hangul, Yi, compatibility and full-width forms and the
        // supplementary ideograph planes take two columns. Every other code point takes one.
        const bool wide =
            (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
            (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
            (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
            (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

QStringList RunsTable(const QList<JournalRun>& runs, const QSet<qint64>& unfinished) {
    const JournalTable table = RunsTableCells(runs, unfinished);
    // The header goes in as the first row, so it also sets the column widths and is made safe like
    // the cells.
    return Table(QList<QStringList>{table.header} + table.rows, table.rightAligned);
}

QStringList LabelsTable(const QList<JournalLabelRecord>& labels, bool withRun) {
    const JournalTable table = LabelsTableCells(labels, withRun);
    return Table(QList<QStringList>{table.header} + table.rows, table.rightAligned);
}

QJsonArray RunsJson(const QList<JournalRun>& runs, const QSet<qint64>& unfinished) {
    QJsonArray array;
    for (const JournalRun& r : runs)
        array.append(RunObject(r, unfinished));
    return array;
}

QJsonArray LabelsJson(const QList<JournalLabelRecord>& labels) {
    QJsonArray array;
    for (const JournalLabelRecord& l : labels)
        array.append(LabelObject(l));
    return array;
}

QJsonArray LabelHitsJson(const QList<JournalLabelHit>& hits) {
    QJsonArray array;
    for (const JournalLabelHit& hit : hits) {
        // Each label object gets the start time, origin and printer of its run, since the labels
        // of one code come from many runs.
        QJsonObject o = LabelObject(hit.label);
        o.insert(QStringLiteral("run_started"), hit.run.started.toUTC().toString(Qt::ISODateWithMs));
        o.insert(QStringLiteral("run_origin"), RunOriginName(hit.run.start.origin));
        o.insert(QStringLiteral("run_printer"), hit.run.start.printer);
        array.append(o);
    }
    return array;
}

namespace {

int Failed(Console& console, const QString& error) {
    console.message(error);
    return ExitStatus::Stopped;
}

// `--keep-days N`: stores the days, removes older runs at once and says what is kept.
int KeepDays(Journal& journal, int days, Console& console) {
    // setKeepDays removes the older runs and reports what it removed. size() is read afterwards,
    // so the line gives what is left after pruning.
    const Result<PruneResult> pruned = journal.setKeepDays(days);
    if (!pruned)
        return Failed(console, pruned.error());
    const Result<JournalSize> kept = journal.size();
    if (!kept)
        return Failed(console, kept.error());
    return Written(console.output(
        QStringLiteral("印刷履歴を%1日間保存します。保存している印刷 %2 件(ラベル %3 枚)、削除した印刷 %4 "
                       "件(ラベル %5 枚)。")
            .arg(kept->keepDays)
            .arg(kept->runs)
            .arg(kept->labels)
            .arg(pruned->runs)
            .arg(pruned->labels)));
}

// One run's labels under a line about the run.
int ShowRun(Journal& journal, const CliOptions& options, Console& console) {
    // A failed lookup ends as Stopped; a run that does not exist is a usage error.
    const Result<std::optional<JournalRun>> run = journal.run(*options.historyRun);
    if (!run)
        return Failed(console, run.error());
    if (!run.value()) {
        console.message(NoSuchRunText(*options.historyRun));
        return ExitStatus::Usage;
    }
    const Result<QList<JournalLabelRecord>> labels = journal.labels(*options.historyRun);
    if (!labels)
        return Failed(console, labels.error());
    // JSON carries only the labels. The run's own line, and the unfinished-run lookup it needs,
    // belong to the table form alone.
    if (options.json)
        return Written(OutputJson(console, LabelsJson(labels.value())));
    const JournalRun& r = *run.value();
    const Result<QSet<qint64>> gone = UnfinishedRunIds(journal);
    if (!gone)
        return Failed(console, gone.error());
    // A run with no last row is shown as open-ended, for example "行 5〜" against "行 5〜20".
    const QString range = r.start.to ? QStringLiteral("行 %1〜%2").arg(r.start.from).arg(*r.start.to)
                                     : QStringLiteral("行 %1〜").arg(r.start.from);
    QStringList lines{QStringLiteral("印刷 %1  %2  %3  プリンター %4  %5  %6")
                          .arg(r.id)
                          .arg(Shown(r.started), OriginText(r.start.origin), r.start.printer, range,
                               EndText(r, gone.value()))};
    // The end message gets a line of its own between the run line and the table.
    if (r.end && !r.end->message.isEmpty())
        lines << r.end->message;
    lines << LabelsTable(labels.value(), false);
    return Written(Output(console, lines));
}

// The labels of one code from every run.
int ShowCode(Journal& journal, const CliOptions& options, Console& console) {
    const Result<QList<JournalLabelHit>> hits = journal.labelsByCode(options.historyCode);
    if (!hits)
        return Failed(console, hits.error());
    // Answered before the empty check, so a code never printed gives "[]" rather than a message.
    if (options.json)
        return Written(OutputJson(console, LabelHitsJson(hits.value())));
    if (hits->isEmpty())
        return ShowNothing(options, console);
    QList<JournalLabelRecord> labels;
    // The hits are reduced to their labels; withRun marks that they come from several runs.
    for (const JournalLabelHit& hit : hits.value())
        labels.append(hit.label);
    return Written(Output(console, LabelsTable(labels, true)));
}

int ShowRuns(Journal& journal, const CliOptions& options, Console& console) {
    const Result<QList<JournalRun>> runs = journal.runs();
    if (!runs)
        return Failed(console, runs.error());
    // Looked up before the JSON branch, because both forms show each run's status.
    const Result<QSet<qint64>> gone = UnfinishedRunIds(journal);
    if (!gone)
        return Failed(console, gone.error());
    if (options.json)
        return Written(OutputJson(console, RunsJson(runs.value(), gone.value())));
    if (runs->isEmpty())
        return ShowNothing(options, console);
    return Written(Output(console, RunsTable(runs.value(), gone.value())));
}

} // namespace

int RunHistoryCommand(const CliOptions& options, Console& console) {
    const QString path = JournalPath();
    // Looking never creates the journal; only a setting is stored in a new one. A journal that is there
    // but cannot be reached (its folder not readable) is no empty history.
    struct stat st {};
    // stat rather than an open, which would create a missing journal. Only ENOENT counts as no
    // journal; any other error is reported.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (const int error = errno; error != ENOENT)
            return Failed(console,
                          QStringLiteral("印刷履歴「%1」を読めません: %2").arg(path, qt_error_string(error)));
        // Only --keep-days goes on to open a journal that is not there.
        if (!options.keepDays)
            return ShowNothing(options, console);
    }
    Result<OpenedJournal> opened = Journal::open(path);
    std::optional<Journal> readOnly;
    if (!opened) {
        console.message(opened.error());
        // A journal this user may read but not write is still shown, as it is.
        Result<Journal> reading =
            options.keepDays ? Result<Journal>::failure(opened.error()) : Journal::openForReading(path);
        // With --keep-days the open error stands, since storing a setting needs write access.
        // Otherwise the journal is shown read-only, after both messages.
        if (!reading)
            return ExitStatus::Stopped;
        console.message(QStringLiteral("印刷履歴を読むだけで表示します。"));
        readOnly.emplace(std::move(reading.value()));
    } else if (!opened->notice.isEmpty()) {
        console.message(opened->notice);
    }
    // Both readOnly and opened live until the function returns, so this reference stays valid
    // whichever one it names.
    Journal& journal = readOnly ? *readOnly : opened.value().journal;
    // The options are tried in a fixed order: days to keep, then a run number, then a code, else
    // every run.
    if (options.keepDays)
        return KeepDays(journal, *options.keepDays, console);
    if (options.historyRun)
        return ShowRun(journal, options, console);
    if (!options.historyCode.isEmpty())
        return ShowCode(journal, options, console);
    return ShowRuns(journal, options, console);
}
