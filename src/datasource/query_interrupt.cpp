#include "datasource/query_interrupt.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlResult>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif

// The client libraries' own types, as their headers declare them; only pointers to them are passed.
struct pg_conn;
struct sqlite3;

namespace {
using PQgetCancelFn = pg_cancel* (*)(pg_conn*);
using PQcancelFn = int (*)(pg_cancel*, char*, int);
using PQfreeCancelFn = void (*)(pg_cancel*);
using SqliteInterruptFn = void (*)(sqlite3*);
using SqlCancelFn = short (*)(void*);

// A function of the client library the SQL driver has loaded, whose handles the driver hands out. It is
// never loaded here: where it is not loaded, the connection cannot be interrupted. (Qt's drivers as
// Debian builds them use the system's libraries; a driver built with a copy of its own inside would not
// be told apart from them.)
template <typename Fn> Fn loadedFunction(const char* library, const char* name) {
#if __has_include(<dlfcn.h>)
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    // The reference is kept, so that the function stays there whatever the driver does with its own.
    return reinterpret_cast<Fn>(::dlsym(handle, name));
#else
    Q_UNUSED(library);
    Q_UNUSED(name);
    return nullptr;
#endif
}

struct PostgresFunctions {
    PQgetCancelFn getCancel = loadedFunction<PQgetCancelFn>("libpq.so.5", "PQgetCancel");
    PQcancelFn cancel = loadedFunction<PQcancelFn>("libpq.so.5", "PQcancel");
    PQfreeCancelFn freeCancel = loadedFunction<PQfreeCancelFn>("libpq.so.5", "PQfreeCancel");
    bool ok() const { return getCancel && cancel && freeCancel; }
};
const PostgresFunctions& postgres() {
    static const PostgresFunctions functions;
    return functions;
}
SqliteInterruptFn sqliteInterrupt() {
    static const auto function = loadedFunction<SqliteInterruptFn>("libsqlite3.so.0", "sqlite3_interrupt");
    return function;
}
SqlCancelFn odbcCancel() {
    static const auto function = loadedFunction<SqlCancelFn>("libodbc.so.2", "SQLCancel");
    return function;
}

// The pointer a driver's handle holds, when it is of one of the named types (Qt names a handle's type
// after the typedef or after what it stands for, by version).
void* handlePointer(const QVariant& handle, std::initializer_list<const char*> typeNames) {
    if (!handle.isValid())
        return nullptr;
    for (const char* name : typeNames)
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<void* const*>(handle.constData());
    return nullptr;
}

std::atomic<bool> allInterrupted{false};
std::mutex registryMutex;
std::vector<QueryInterrupter*>& registry() {
    static std::vector<QueryInterrupter*> open;
    return open;
}
} // namespace

QueryInterrupter::QueryInterrupter(const QSqlDatabase& db) {
    const QSqlDriver* driver = db.driver();
    const QString name = db.driverName();
    if (driver && name == QStringLiteral("QPSQL")) {
        auto* connection = static_cast<pg_conn*>(handlePointer(driver->handle(), {"PGconn*", "pg_conn*"}));
        if (connection && postgres().ok()) {
            m_cancel = postgres().getCancel(connection);
            if (m_cancel)
                m_kind = Kind::Postgres;
        }
    } else if (driver && name == QStringLiteral("QSQLITE")) {
        m_handle = handlePointer(driver->handle(), {"sqlite3*"});
        if (m_handle && sqliteInterrupt())
            m_kind = Kind::Sqlite;
    } else if (name == QStringLiteral("QODBC") && odbcCancel()) {
        m_kind = Kind::Odbc;
    }
    const std::lock_guard lock(registryMutex);
    registry().push_back(this);
}

QueryInterrupter::~QueryInterrupter() {
    {
        // An interrupt of every source may be running this one's right now: it finishes first.
        const std::lock_guard lock(registryMutex);
        std::erase(registry(), this);
    }
    const std::lock_guard lock(m_mutex);
    if (m_cancel)
        postgres().freeCancel(m_cancel);
    m_cancel = nullptr;
    m_handle = nullptr;
    m_kind = Kind::None;
}

bool QueryInterrupter::interrupt() {
    const std::lock_guard lock(m_mutex);
    switch (m_kind) {
    case Kind::Postgres: {
        // The request goes to the server on a connection of its own; libpq waits until the server has
        // passed it on, so a query that ended meanwhile is left alone and the next one is not hit.
        char error[256] = {};
        return postgres().cancel(m_cancel, error, int(sizeof error)) == 1;
    }
    case Kind::Sqlite:
        sqliteInterrupt()(static_cast<sqlite3*>(m_handle));
        return true;
    case Kind::Odbc: {
        if (!m_handle)
            return false;
        const short result = odbcCancel()(m_handle);
        return result == 0 || result == 1; // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
    }
    case Kind::None:
        break;
    }
    return false;
}

void QueryInterrupter::watch(const QSqlQuery& query) {
    const std::lock_guard lock(m_mutex);
    if (m_kind != Kind::Odbc || !query.result())
        return;
    m_handle = handlePointer(query.result()->handle(), {"SQLHANDLE", "void*"});
}

void QueryInterrupter::forget() {
    const std::lock_guard lock(m_mutex);
    if (m_kind == Kind::Odbc)
        m_handle = nullptr;
}

bool QueryInterrupter::exec(QSqlQuery& query, const QString& statement) {
    // An ODBC statement has a handle to cancel only once it is prepared. Preparing reads ":name" as a
    // placeholder (a cast such as "::text" it leaves alone), so a statement with one runs directly and can
    // be stopped only between its rows.
    static const QRegularExpression placeholder(QStringLiteral("(?<!:):[A-Za-z0-9_]"));
    if (m_kind == Kind::Odbc && !statement.contains(placeholder)) {
        if (!query.prepare(statement))
            return false;
        watch(query);
        return query.exec();
    }
    const bool ran = query.exec(statement);
    watch(query);
    return ran;
}

InterruptAfter::InterruptAfter(QueryInterrupter& interrupter, std::chrono::milliseconds bound) {
    try {
        m_thread = std::thread([this, &interrupter, bound] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, bound, [this] { return m_finished; }))
                return;
            m_fired = true;
            interrupter.interrupt();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the statement runs without its bound, as it would without a caller's.
    }
}

InterruptAfter::~InterruptAfter() {
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool InterruptAfter::fired() const {
    const std::lock_guard lock(m_mutex);
    return m_fired;
}

void InterruptAllQueries() {
    allInterrupted = true;
    const std::lock_guard lock(registryMutex);
    for (QueryInterrupter* interrupter : registry())
        interrupter->interrupt();
}

bool QueriesInterrupted() {
    return allInterrupted;
}
