#pragma once

#include "common/result.h"
#include "datasource/query_interrupt.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>

// A record source's connection as its walks use it: the statement, the interrupter and the read-only block.
struct SourceSession {
    QString connectionName;
    QString statement;
    std::unique_ptr<QueryInterrupter> interrupter; // made once the connection is open
    bool inBlock = false;                          // a read-only block is open on the connection

    QSqlDatabase database() const { return QSqlDatabase::database(connectionName, false); }
    // A statement may have changed the session's default (set_config): each run starts read-only again,
    // inside a read-only block that no COMMIT in the statement can end.
    Status beginBlock();
    void endBlock();
};

// One way of walking the statement's result forward, and of reaching rows far ahead in it.
class RecordWalk {
public:
    explicit RecordWalk(SourceSession& session) : m_session(session) {}
    virtual ~RecordWalk() = default;
    RecordWalk(const RecordWalk&) = delete;
    RecordWalk& operator=(const RecordWalk&) = delete;

    // Runs the statement in the session's open block, from the given row where this walk can skip the
    // rows before it; the walk then stands on that row or before it. False when the statement cannot
    // stand inside what this walk wraps around it.
    virtual Result<bool> start(int startRow) = 0;
    // Whether running the statement again from the row reaches it sooner than stepping there.
    virtual bool rerunsFor(int row) const;
    // Moves ahead to the row without handing over the rows before it where the database can; the caller
    // steps through what is left.
    virtual Status skipAhead(int row);
    // Lets go of the walk's statement, stopping it on the server first when it still has rows to send.
    virtual void drop();
    // Drops the statement and goes back to before the first row.
    void reset();
    Status next();

    bool atEnd() const { return m_atEnd; }
    int row() const { return m_row; }
    const QSqlQuery* query() const { return m_query.get(); }

protected:
    // The next row of the result.
    virtual Result<bool> fetchRow();
    Status step();
    void endWalk();

    SourceSession& m_session;
    std::unique_ptr<QSqlQuery> m_query;
    bool m_atEnd = true;
    int m_row = 0;
};

// The walk for the driver and for what is known of the statement: whether it must be walked as it is,
// since it cannot stand in a cursor or a query around it.
std::unique_ptr<RecordWalk> ChooseWalk(const QString& driver, bool asItIs, SourceSession& session);
