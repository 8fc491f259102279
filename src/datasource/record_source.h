#pragma once

#include "common/result.h"
#include "datasource/connection_target.h"
#include "datasource/query_interrupt.h"
#include "datasource/read_only_session.h"
#include "datasource/record_fields.h"
#include "datasource/record_walk.h"
#include "datasource/source_texts.h"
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

    bool atEnd() const { return !m_walk || m_walk->atEnd(); }
    // Row number (from 0) of the current record; at the end, the number of records passed (after a seek
    // that SQLite took past the end from an offset, the row sought).
    int row() const { return m_walk ? m_walk->row() : 0; }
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
    QString statement() const { return m_session.statement; }
    QString connectionName() const { return m_session.connectionName; }

private:
    RecordSource(QString connectionName, QString driver, QString statement);
    // Runs the statement in a new read-only block, from the given row where the walk can skip the rows
    // before it; the walk then stands on that row or before it (on the first when it cannot skip).
    Status execute(int startRow = 0);
    // On a connection just opened: the walk chosen and the statement's first run, which says whether it
    // returns rows.
    Status start(const QSqlDatabase& db);
    bool holdsQuery() const { return m_walk && m_walk->query(); }
    // Ends the walk and its read-only block for now; the next read runs it again and comes back.
    void suspend();
    // Runs the statement again after release() and walks back to the row it stood on.
    Status resume();

    QString m_driver; // the Qt SQL driver the connection was made with
    SourceSession m_session;
    FieldDecoder m_decoder;
    std::unique_ptr<RecordWalk> m_walk; // chosen once the connection is open
    bool m_isSelect = false;            // the statement returned rows when it first ran
    bool m_released = false;            // release() dropped the walk; resume() takes it up again
    bool m_walkedAsItIs = false;        // the statement cannot stand in a cursor or a query around it
};
