#pragma once

#include "common/result.h"

#include <QSqlDatabase>

// Makes every later transaction on a connection to PostgreSQL (native or through ODBC) read-only, and every
// later scan of a table start at its first page, so that a row's number is the same in every read of an
// unchanged table (PostgreSQL otherwise starts a scan of a large table where another session's scan left
// off). The other databases are made read-only when they connect, SQLite by its open mode and ODBC drivers
// by the read-only access mode where they support it. Run it on each connection that is opened and before
// each run of the record statement.
Status PrepareSession(const QSqlDatabase& db);

// On PostgreSQL (native or through ODBC), opens a READ ONLY transaction block on the connection: a COMMIT
// inside the statement cannot end it, so nothing the statement does is kept. The other databases need none.
Status BeginReadOnlyTransaction(QSqlDatabase db);
// Rolls the block back; run it after every query on the connection is finished.
void EndReadOnlyTransaction(QSqlDatabase db);

// PostgreSQL behind the connection, native or through ODBC.
bool IsPostgres(const QSqlDatabase& db);

// Runs the reads of one query in a read-only block of its own (PostgreSQL); a failed query ends its block,
// so the next one starts clean.
template <typename Read> auto InReadOnlyBlock(const QSqlDatabase& db, Read read) -> decltype(read()) {
    using R = decltype(read());
    if (Status s = PrepareSession(db); !s)
        return R::failure(s.error());
    if (Status s = BeginReadOnlyTransaction(db); !s)
        return R::failure(s.error());
    R result = read();
    EndReadOnlyTransaction(db);
    return result;
}
