/*
 * Turns journal records into the Japanese words and table cells the history shows. The word
 * functions map each enum value to a fixed label and return an empty string for a value the switch
 * does not name. EndText, LastChange and Shown each pick or format one cell. RunsTableCells and
 * LabelsTableCells build a header, a matching list of right-aligned flags and one row per record;
 * RunsTableCells takes the set from UnfinishedRunIds to tell runs without an end apart.
 */
#include "printing/journal_texts.h"

#include "journal/journal.h"

#include <QLocale>

QString Shown(const QDateTime& utc) {
    // Converts to the machine's local zone before formatting, so the same record shows different
    // times in different zones.
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString OriginText(RunOrigin origin) {
    switch (origin) {
    case RunOrigin::Continuous:
        return QStringLiteral("連続印刷");
    case RunOrigin::Partial:
        return QStringLiteral("部分印刷");
    case RunOrigin::Preview:
        return QStringLiteral("プレビュー");
    case RunOrigin::Command:
        return QStringLiteral("コマンド");
    case RunOrigin::Reprint:
        return QStringLiteral("再印刷");
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

QString StateText(LabelState state) {
    switch (state) {
    case LabelState::Sent:
        return QStringLiteral("送信中");
    case LabelState::Accepted:
        return QStringLiteral("受付済");
    case LabelState::Completed:
        return QStringLiteral("印刷済");
    case LabelState::Lost:
        return QStringLiteral("紛失");
    case LabelState::Cancelled:
        return QStringLiteral("取消");
    case LabelState::Unknown:
        return QStringLiteral("不明");
    }
    return {};
}

QString EndText(const JournalRun& run, const QSet<qint64>& unfinished) {
    if (run.end) {
        switch (run.end->how) {
        case RunEndHow::Finished:
            return QStringLiteral("完了");
        case RunEndHow::Cancelled:
            return QStringLiteral("中止");
        case RunEndHow::Failed:
            return QStringLiteral("失敗");
        case RunEndHow::Budget:
            return QStringLiteral("上限");
        // Unknown falls out of the switch to the text the journal kept for it.
        case RunEndHow::Unknown:
            break;
        }
        // A later release's word, shown as it is.
        return run.end->unknownHow;
    }
    // Checked before the unfinished set, so a closed run reads 未完了(再開しない) even when its id is in
    // `unfinished`.
    if (run.closed)
        return QStringLiteral("未完了(再開しない)");
    return unfinished.contains(run.id) ? QStringLiteral("未完了") : QStringLiteral("印刷中");
}

QDateTime LastChange(const JournalLabelRecord& label) {
    // The latest stage reached wins: settled, then accepted, then sent, which every label has.
    if (label.settledAt)
        return *label.settledAt;
    return label.acceptedAt ? *label.acceptedAt : label.sentAt;
}

Result<QSet<qint64>> UnfinishedRunIds(Journal& journal) {
    const Result<QList<JournalRun>> unfinished = journal.unfinishedRuns();
    if (!unfinished)
        return Result<QSet<qint64>>::failure(unfinished.error());
    QSet<qint64> ids;
    for (const JournalRun& run : unfinished.value())
        ids.insert(run.id);
    return ids;
}

JournalTable RunsTableCells(const QList<JournalRun>& runs, const QSet<qint64>& unfinished) {
    // The second list holds one flag per header in the same order: 番号 and the three count columns
    // are right-aligned.
    JournalTable table{{QStringLiteral("番号"), QStringLiteral("開始"), QStringLiteral("種類"),
                        QStringLiteral("プリンター"), QStringLiteral("印刷済"), QStringLiteral("紛失"),
                        QStringLiteral("取消"), QStringLiteral("終了")},
                       {true, false, false, false, true, true, true, false},
                       {}};
    for (const JournalRun& r : runs)
        table.rows.append(
            {QString::number(r.id), Shown(r.started), OriginText(r.start.origin), r.start.printer,
             // An ended run says what it printed; its labels may still read "accepted".
             QString::number(r.end ? r.end->labelsPrinted : r.counts.completed),
             QString::number(r.counts.lost), QString::number(r.counts.cancelled), EndText(r, unfinished)});
    return table;
}

JournalTable LabelsTableCells(const QList<JournalLabelRecord>& labels, bool withRun) {
    JournalTable table{{QStringLiteral("番号"), QStringLiteral("行"), QStringLiteral("コード"),
                        QStringLiteral("文字1"), QStringLiteral("文字2"), QStringLiteral("価格"),
                        QStringLiteral("状態"), QStringLiteral("ジョブ"), QStringLiteral("時刻")},
                       {true, true, false, false, false, true, false, true, false},
                       {}};
    if (withRun) {
        // The run column is prepended to the header, the flags and each row alike, keeping the
        // three lists in step.
        table.header.prepend(QStringLiteral("印刷"));
        table.rightAligned.prepend(true);
    }
    for (const JournalLabelRecord& l : labels) {
        // The price uses the C locale and up to 15 significant digits, so 98.0 gives "98" and
        // 1234.5 gives "1234.5" whatever the user's locale. A missing price or job leaves its cell
        // empty.
        QStringList row{QString::number(l.label.number),
                        QString::number(l.label.row),
                        l.label.code,
                        l.label.text1,
                        l.label.text2,
                        l.label.price ? QLocale::c().toString(*l.label.price, 'g', 15) : QString(),
                        StateText(l.state),
                        l.jobId ? QString::number(*l.jobId) : QString(),
                        Shown(LastChange(l))};
        if (withRun)
            row.prepend(QString::number(l.runId));
        table.rows.append(row);
    }
    return table;
}
