#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct pg_cancel;

// Stops the statement a connection is running, from any thread: a cancel request to the PostgreSQL
// server (its backend ends the query, so nothing goes on running there), sqlite3_interrupt on SQLite, and
// SQLCancel on the ODBC statement that runs. A connection that runs nothing is left as it is.
class QueryInterrupter {
public:
    // Made on the connection's own thread once it is open; it must go before the connection closes.
    explicit QueryInterrupter(const QSqlDatabase& db);
    ~QueryInterrupter();
    QueryInterrupter(const QueryInterrupter&) = delete;
    QueryInterrupter& operator=(const QueryInterrupter&) = delete;

    // Stops what runs now; false when this connection has no way to be stopped.
    bool interrupt();
    // Runs a statement on the query so that interrupt() can stop it while it runs and while its rows are
    // read, until forget() (ODBC stops a statement rather than a connection).
    bool exec(QSqlQuery& query, const QString& statement);
    // Before the query is destroyed or runs another statement.
    void forget();

private:
    void watch(const QSqlQuery& query);

    enum class Kind { None, Postgres, Sqlite, Odbc };
    std::mutex m_mutex;
    Kind m_kind = Kind::None;
    pg_cancel* m_cancel = nullptr; // PostgreSQL: what a cancel request needs, made while the link is idle
    void* m_handle = nullptr;      // SQLite: the connection; ODBC: the statement being watched
};

// Interrupts when `bound` passes before the guard is destroyed; the destructor waits for an interrupt
// under way, so nothing is interrupted once it returns.
class InterruptAfter {
public:
    InterruptAfter(QueryInterrupter& interrupter, std::chrono::milliseconds bound);
    ~InterruptAfter();
    InterruptAfter(const InterruptAfter&) = delete;
    InterruptAfter& operator=(const InterruptAfter&) = delete;
    bool fired() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

// What Ctrl-C and a termination request ask of the data sources: every open record source's statement is
// stopped, and none starts another in this process. Safe on any thread (not in a signal handler).
void InterruptAllQueries();
bool QueriesInterrupted();
