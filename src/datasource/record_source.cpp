#include "datasource/record_source.h"

#include "datasource/connection_string.h"
#include "datasource/query_statement.h"
#include "datasource/record_count.h"
#include "datasource/write_access_audit.h"

#include <QAtomicInteger>

namespace {
constexpr int MinimumColumns = 4;

QAtomicInteger<quint64> connectionCounter;

QString newConnectionName() {
    return QStringLiteral("tagmill-records-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
}

// "from EMP EMP" would pass as a table alias on most databases, yet the rule is plain.
Status checkTableNotInStatement(const DatabaseSettings& settings) {
    const QString table = settings.table.trimmed();
    if (!table.isEmpty() && settings.kensaku.trimmed().endsWith(table, Qt::CaseInsensitive)) {
        const QString before = settings.kensaku.trimmed().chopped(table.size());
        if (before.isEmpty() || before.back().isSpace())
            return Status::failure(
                QStringLiteral("SQL構文にテーブル名(%1)が含まれています。構文は from まで記述し、"
                               "テーブル名は構文に入れないでください。")
                    .arg(table));
    }
    return {};
}

// A new connection of the given name to the target, opened.
Status connectTo(const ConnectionTarget& target, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, name);
    db.setDatabaseName(target.databaseName);
    if (!target.host.isEmpty())
        db.setHostName(target.host);
    if (target.port >= 0)
        db.setPort(target.port);
    db.setUserName(target.user);
    db.setPassword(target.password);
    db.setConnectOptions(target.options);
    if (!db.open())
        return Status::failure(FailureText(DriverErrorText(db.lastError()), SourceTexts::ConnectFailed));
    return {};
}
} // namespace

RecordSource::RecordSource(QString connectionName, QString driver, QString statement)
    : m_driver(std::move(driver)), m_session{std::move(connectionName), std::move(statement), nullptr, false},
      m_decoder(m_driver) {}

RecordSource::~RecordSource() {
    if (m_walk)
        m_walk->drop();
    {
        QSqlDatabase db = database();
        if (m_session.inBlock)
            EndReadOnlyTransaction(db);
        m_walk.reset();
        m_session.interrupter.reset();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_session.connectionName);
}

QSqlDatabase RecordSource::database() const {
    return m_session.database();
}

Result<std::unique_ptr<RecordSource>> RecordSource::open(const DatabaseSettings& settings,
                                                         const QString& programDir) {
    using R = Result<std::unique_ptr<RecordSource>>;
    const Result<QString> single = QueryStatement(BuildRecordQuery(settings.kensaku, settings.table));
    if (!single)
        return R::failure(single.error());
    const Result<ConnectionTarget> target = ResolveConnectionTarget(
        BuildOracleConnectionString(settings.pass, settings.user, settings.db), programDir);
    if (!target)
        return R::failure(target.error());
    if (Status s = checkTableNotInStatement(settings); !s)
        return R::failure(s.error());
    if (Status s = CheckConnectionTarget(target.value()); !s)
        return R::failure(s.error());

    const QString name = newConnectionName();
    std::unique_ptr<RecordSource> source(new RecordSource(name, target->driver, single.value()));
    if (Status s = connectTo(target.value(), name); !s)
        return R::failure(s.error());
    if (Status s = source->start(source->database()); !s)
        return R::failure(s.error());
    if (source->m_isSelect) {
        const int columns = source->m_walk->query()->record().count();
        if (columns < MinimumColumns)
            return R::failure(QStringLiteral("SQL構文が選択する項目は%1つです。ﾊﾞｰｺｰﾄﾞ,品名,名称,"
                                             "税込価格の順番で項目を4つ指定してください。")
                                  .arg(columns));
    }
    return R(std::move(source));
}

Result<std::unique_ptr<RecordSource>> RecordSource::openLike(const RecordSource& other) {
    using R = Result<std::unique_ptr<RecordSource>>;
    const QString name = newConnectionName();
    std::unique_ptr<RecordSource> source(new RecordSource(name, other.m_driver, other.m_session.statement));
    // What the other learnt of the statement spares this one a failing cursor.
    source->m_walkedAsItIs = other.m_walkedAsItIs;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(other.database(), name);
        if (!db.open())
            return R::failure(FailureText(DriverErrorText(db.lastError()), SourceTexts::ConnectFailed));
        if (Status s = source->start(db); !s)
            return R::failure(s.error());
    }
    return R(std::move(source));
}

Status RecordSource::start(const QSqlDatabase& db) {
    m_session.interrupter = std::make_unique<QueryInterrupter>(db);
    m_walk = ChooseWalk(m_driver, m_walkedAsItIs, m_session);
    if (Status s = execute(); !s)
        return s;
    m_isSelect = m_walk->query()->isSelect();
    return {};
}

Status RecordSource::execute(int startRow) {
    m_released = false;
    m_walk->reset();
    m_session.endBlock();
    if (QueriesInterrupted())
        return Status::failure(SourceTexts::Interrupted);
    if (Status s = m_session.beginBlock(); !s)
        return s;
    Result<bool> started = m_walk->start(startRow);
    if (started && !started.value()) {
        // The statement cannot stand inside what the walk puts around it: from now on it is walked as it is,
        // in a new block (on PostgreSQL the error spoilt the old one), which reports its own error if any.
        m_walkedAsItIs = true;
        m_walk = ChooseWalk(m_driver, m_walkedAsItIs, m_session);
        m_session.endBlock();
        if (Status s = m_session.beginBlock(); !s)
            return s;
        started = m_walk->start(startRow);
    }
    return started ? Status{} : Status::failure(started.error());
}

void RecordSource::suspend() {
    // A walk that went to its end holds nothing.
    if (!holdsQuery() || (m_walk->atEnd() && !m_session.inBlock))
        return;
    m_walk->drop();
    m_session.endBlock();
    m_released = true;
}

Result<qint64> RecordSource::count(std::optional<std::chrono::milliseconds> bound) {
    if (!holdsQuery() && !m_released)
        return Result<qint64>::failure(SourceTexts::StatementFailed);
    if (!m_isSelect)
        return qint64(-1);
    if (QueriesInterrupted())
        return Result<qint64>::failure(SourceTexts::Interrupted);
    // A second connection would wait for good on a lock the walk's session holds (an advisory lock
    // taken in the statement): the count runs on this one, with the walk out of the way.
    suspend();
    CountLimit limit;
    if (bound)
        limit.until = std::chrono::steady_clock::now() + *bound;
    Result<qint64> n = CountRows(database(), m_session.statement, *m_session.interrupter, limit);
    if (!n && limit.passed)
        return Result<qint64>::failure(
            QStringLiteral("レコードの件数を%1秒以内に数え終わらなかったため、数えるのをやめました。")
                .arg((bound->count() + 999) / 1000));
    if (!n && QueriesInterrupted())
        return Result<qint64>::failure(SourceTexts::Interrupted);
    return n;
}

Result<QStringList> RecordSource::writeAccessWarnings() {
    if (!IsPostgres(database()))
        return QStringList();
    if (QueriesInterrupted())
        return Result<QStringList>::failure(SourceTexts::Interrupted);
    suspend();
    return WriteAccessWarnings(database(), *m_session.interrupter);
}

Result<QStringList> RecordSource::fields(int n) {
    using R = Result<QStringList>;
    if (Status resumed = resume(); !resumed)
        return R::failure(resumed.error());
    if (atEnd())
        return R::failure(QStringLiteral("読み込むレコードがありません。"));
    return m_decoder.fields(*m_walk->query(), n, m_walk->row() + 1);
}

QSqlRecord RecordSource::record() const {
    return holdsQuery() && !m_released ? m_walk->query()->record() : QSqlRecord();
}

Status RecordSource::next() {
    if (Status resumed = resume(); !resumed)
        return resumed;
    if (atEnd())
        return {};
    return m_walk->next();
}

Status RecordSource::seek(int row) {
    if (row < 0)
        return Status::failure(QStringLiteral("行番号 %1 は範囲外です。").arg(row));
    // The database reaches a far row without handing over those before it where the walk lets it: a cursor
    // moves on the server, SQLite runs the statement again from an offset.
    if (m_released || row < m_walk->row() || m_walk->rerunsFor(row)) {
        if (Status s = execute(row); !s)
            return s;
    } else if (Status s = m_walk->skipAhead(row); !s) {
        return s;
    }
    // What is left is stepped through: a statement walked as it is, or a short way ahead.
    while (!atEnd() && m_walk->row() < row)
        if (Status s = next(); !s)
            return s;
    return {};
}

void RecordSource::release() {
    // Only a read-only block is worth ending; other walks stay where they are.
    if (!holdsQuery() || !m_session.inBlock)
        return;
    suspend();
}

Status RecordSource::resume() {
    // seek() runs a released statement again and walks back to the row.
    return m_released ? seek(m_walk->row()) : Status{};
}
