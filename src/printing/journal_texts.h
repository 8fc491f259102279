#pragma once

#include "common/result.h"
#include "journal/journal_records.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Journal;

// The journal's records in the user's words, as the history command and the history window show them.

// A time of the journal (UTC) in local time, "yyyy-MM-dd HH:mm:ss".
QString Shown(const QDateTime& utc);
// Where a run was started: 連続印刷, 部分印刷, プレビュー, コマンド, 再印刷.
QString OriginText(RunOrigin origin);
// A label's state: 送信中, 受付済, 印刷済, 紛失, 取消, 不明.
QString StateText(LabelState state);
// How a run ended; a run without an end is 印刷中, or 未完了 when it is among `unfinished` (its process is
// gone), or 未完了(再開しない) when closed.
QString EndText(const JournalRun& run, const QSet<qint64>& unfinished);
// When a label last changed state.
QDateTime LastChange(const JournalLabelRecord& label);

// The runs of the journal whose process ended without their end, by id, as EndText() takes them.
Result<QSet<qint64>> UnfinishedRunIds(Journal& journal);

// Runs and labels as the history shows them: the column headers, which columns hold numbers (aligned
// right), and one row of cells per run or label.
struct JournalTable {
    QStringList header;
    QList<bool> rightAligned;
    QList<QStringList> rows;
};
// 番号, 開始, 種類, プリンター, 印刷済, 紛失, 取消, 終了.
JournalTable RunsTableCells(const QList<JournalRun>& runs, const QSet<qint64>& unfinished);
// 番号, 行, コード, 文字1, 文字2, 価格, 状態, ジョブ, 時刻; led by 印刷 (the run) when `withRun`.
JournalTable LabelsTableCells(const QList<JournalLabelRecord>& labels, bool withRun);
