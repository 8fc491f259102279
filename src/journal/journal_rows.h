#pragma once

#include "common/result.h"
#include "journal/journal_records.h"

#include <QSqlQuery>
#include <QString>

class QSqlRecord;

namespace JournalDetail {

// The select lists of a run (from `runs r`, with its labels' counts) and of a label (from `labels l`),
// each column named for the readers below.
extern const QString RunColumns;
extern const QString LabelColumns;

// Reads the runs of a query that selects RunColumns, row after row. The columns are found by name once,
// when the reader is made after the query ran.
class RunRows {
public:
    explicit RunRows(const QSqlQuery& q);
    // The run of the query's current row; a failure (worded for `path`) for an origin this release does
    // not know.
    Result<JournalRun> read(const QString& path) const;

private:
    RunRows(const QSqlQuery& q, const QSqlRecord& record);
    RunEnd endOf() const;
    const QSqlQuery& q;
    int id, started, user, host, pid, settingsDir, statementDigest, printer, paper, dpi, from, to, budget,
        origin, reprintOf, ended, how, labelsPrinted, message, closed, sent, accepted, completed, lost,
        cancelled, unknown, jobsNamed, oneJob, jobWatch;
};

// Reads the labels of a query that selects LabelColumns, as RunRows does the runs.
class LabelRows {
public:
    explicit LabelRows(const QSqlQuery& q);
    JournalLabelRecord read() const;

private:
    LabelRows(const QSqlQuery& q, const QSqlRecord& record);
    const QSqlQuery& q;
    int id, runId, number, row, code, text1, text2, price, title1, title2, offsetX, offsetY, fontStep, state,
        jobId, jobUuid, sentAt, acceptedAt, settledAt, held;
};

} // namespace JournalDetail
