#pragma once

#include "common/result.h"
#include "datasource/query_interrupt.h"
#include "settings/records.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// Where a composed connection text leads: the Qt SQL driver and what it needs to connect.
struct ConnectionTarget {
    QString driver;       // QSQLITE, QPSQL, QODBC or QOCI
    QString databaseName; // file path, database name, ODBC connection text or Oracle connect identifier
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options; // driver connect options (timeouts, read-only)
    bool operator==(const ConnectionTarget&) const = default;
};

// Reads the connection text and chooses the driver from its Data Source:
//   sqlite:PATH (relative to programDir), postgresql://HOST[:PORT]/DBNAME, odbc:DSN or odbc:DRIVER={..};..,
//   anything else an Oracle connect identifier through QOCI. An ODBC text that has the driver run
//   statements of its own on connecting (ConnSettings, InitStmt) is refused like a writing statement.
Result<ConnectionTarget> ResolveConnectionTarget(const QString& connectionText, const QString& programDir);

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

// One open data source: a connection and the record-selecting statement executed on it, walked forward.
// Each instance owns a connection of its own, removed again when the instance is destroyed; a grid
// model made on database() must be destroyed before its source. The connection runs one statement at a
// time, so a statement that takes a lock for its session never waits on another connection of ours.
class RecordSource {
public:
    // Connects with the database settings and executes the statement; the cursor stands on the first
    // record (or at the end when there is none).
    static Result<std::unique_ptr<RecordSource>> open(const DatabaseSettings& settings,
                                                      const QString& programDir);
    // The same statement on a connection of its own, made with the other source's settings, so that
    // reading here never disturbs the other's walk; it stands on the first record, as after open().
    static Result<std::unique_ptr<RecordSource>> openLike(const RecordSource& other);
    ~RecordSource();
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    // The number of records the statement selects, counted on the source's own connection without
    // holding the rows in memory; -1 when the statement returns no rows to count (it is not a query). A
    // walk under way is ended for the count and taken up again at its row by the next read. With a
    // bound, a count that takes longer is stopped and reported as a failure.
    Result<qint64> count(std::optional<std::chrono::milliseconds> bound = std::nullopt);
    // What lets the database user write in spite of the read-only session, one warning line each
    // (PostgreSQL: a superuser, a table it may change, the dblink extension); none for other databases.
    Result<QStringList> writeAccessWarnings();

    bool atEnd() const { return m_atEnd; }
    // Row number (from 0) of the current record; at the end, the number of records passed (after a seek
    // that SQLite took past the end from an offset, the row sought).
    int row() const { return m_row; }
    // Fields 0..n-1 of the current record as text. A NULL, a missing column or a code that the driver
    // could have altered is an error that names the column.
    Result<QStringList> fields(int n);
    // The current record as the driver hands it over: every column by the statement's name, NULLs
    // as NULL. At the end only the names; empty after release().
    QSqlRecord record() const;
    // Moves to the next record; at the end it stays there.
    Status next();
    // Moves to the record with the given row number (from 0); past the last record means at the end.
    Status seek(int row);
    // Ends the walk for now when it holds a read-only block (PostgreSQL), so that the connection keeps no
    // transaction, snapshot or lock while a window only stands on a record; the next call that reads runs
    // the statement again and comes back to the same row.
    void release();

    QSqlDatabase database() const;
    QString statement() const { return m_statement; }
    QString connectionName() const { return m_connectionName; }

private:
    RecordSource(QString connectionName, QString driver, QString statement);
    // Runs the statement in a new read-only block, from the given row where the database can skip the
    // rows before it; the walk then stands on that row or before it (on the first when it cannot skip).
    Status execute(int startRow = 0);
    // On a connection just opened: the statement's first run, which says whether it returns rows.
    Status start(const QSqlDatabase& db);
    Status beginBlock();
    // PostgreSQL: the statement as a cursor read in batches, so that rows are skipped on the server and a
    // walk ended early leaves the rest of the result unread. False when the statement cannot be a cursor.
    Result<bool> openCursor(int startRow);
    // Moves the cursor on to the row (the rows before m_row already handed over) and reads from there.
    Status readCursorFrom(int row);
    Status fetchBatch();
    // Forward to the row: inside the batch by its number, beyond it on the server.
    Status skipOnCursor(int row);
    // SQLite: the statement from an offset; false when it cannot stand inside another.
    Result<bool> runFromOffset(int startRow);
    // The next row of the result, from the cursor's next batch when this one is used up.
    Result<bool> fetchRow();
    Status step();
    void endWalk();
    // Lets go of the walk's statement, stopping it on the server first when it still has rows to send.
    void dropQuery();
    // Ends the walk and its read-only block for now; the next read runs it again and comes back.
    void suspend();
    // Runs the statement again after release() and walks back to the row it stood on.
    Status resume();

    QString m_connectionName;
    QString m_driver; // the Qt SQL driver the connection was made with
    QString m_statement;
    std::unique_ptr<QSqlQuery> m_query;
    std::unique_ptr<QueryInterrupter> m_interrupter; // made once the connection is open
    bool m_atEnd = true;
    int m_row = 0;
    bool m_inTransaction = false; // a read-only block is open on the connection
    bool m_isSelect = false;      // the statement returned rows when it first ran
    bool m_released = false;      // release() dropped the walk; resume() takes it up again
    bool m_cursor = false;        // the walk reads a cursor on the server in batches (PostgreSQL)
    bool m_walkedAsItIs = false;  // the statement cannot stand in a cursor or a query around it
    int m_batchStart = 0;         // the cursor's batch in m_query: the row of its first record
    int m_batchRows = 0;          // and how many it holds
};

// The text of a driver error as the user sees it: the database's own words, trimmed.
QString DriverErrorText(const QSqlError& error);
