#include "datasource/record_source.h"

#include "datasource/connection_string.h"
#include "datasource/query_statement.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QUrl>
#include <cmath>

namespace {
constexpr int ConnectTimeoutSeconds = 10;
constexpr int MinimumColumns = 4;
// What failed, ahead of the driver's own words.
const QString ConnectFailed = QStringLiteral("データベースに接続できませんでした。");
const QString StatementFailed = QStringLiteral("SQL構文を実行できませんでした。");
const QString Interrupted = QStringLiteral("中断の要求を受けたため、データベースの処理を止めました。");
const QString ReadFailed = QStringLiteral("レコードを読み込めませんでした。");
// The walk's server-side cursor on PostgreSQL, one at a time on a connection.
const QString CursorName = QStringLiteral("tagmill_walk");
// Rows a cursor hands over at once: few enough to hold, enough that the round trips do not count.
constexpr int BatchRows = 1000;
// A seek this far ahead or nearer steps through the rows; a farther one lets SQLite skip them.
constexpr int StepsBeforeOffset = 1000;

QAtomicInteger<quint64> connectionCounter;

// ODBC connection attributes in braces when they carry separators, as ODBC allows.
QString odbcValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    QString inner = value;
    inner.replace(u'}', QStringLiteral("}}"));
    return u'{' + inner + u'}';
}

// The key of an ODBC connection text whose value the driver runs as SQL when it connects: PostgreSQL's
// ConnSettings (A6 for short) and the MySQL-like drivers' InitStmt. Every ';' counts as a separator here,
// braces or not, so that no key can hide inside a value the driver reads differently.
std::optional<QString> StatementOnConnect(const QString& odbcText) {
    static const QStringList keys{QStringLiteral("connsettings"), QStringLiteral("a6"),
                                  QStringLiteral("initstmt")};
    for (const QString& piece : odbcText.split(u';')) {
        const qsizetype eq = piece.indexOf(u'=');
        const QString key = piece.left(eq).trimmed();
        if (eq >= 0 && keys.contains(key.toLower()))
            return key;
    }
    return std::nullopt;
}

QString failureText(const QString& own, const QString& fallback) {
    return own.isEmpty() ? fallback : own;
}

// A double shown as the digits it holds, never in exponent form; empty when it is not a whole number
// that a double holds exactly.
QString wholeNumberText(double d) {
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return {};
    return QString::number(d, 'f', 0);
}

bool isNumeric(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A code read from a numeric column has lost its leading zeros: only a number of all 13 digits is
// certainly the code that was stored.
Result<QString> codeFromNumber(const QVariant& v, int rowNumber, const QString& column) {
    const int type = v.metaType().id();
    QString digits;
    if (type == QMetaType::Double || type == QMetaType::Float) {
        digits = wholeNumberText(v.toDouble());
        if (digits.isEmpty())
            return Result<QString>::failure(
                QStringLiteral(
                    "%1行目のコード(%2)"
                    "が整数ではないため、正しく読み取れません。コードは文字列型の列にしてください。")
                    .arg(rowNumber)
                    .arg(column));
    } else {
        digits = v.toString().trimmed();
        // Drivers that hand decimals over as text may add a zero fraction.
        static const QRegularExpression zeroFraction(QStringLiteral("^([0-9]+)\\.0*$"));
        if (const QRegularExpressionMatch m = zeroFraction.match(digits); m.hasMatch())
            digits = m.captured(1);
    }
    static const QRegularExpression thirteenDigits(QStringLiteral("^[0-9]{13}$"));
    if (!thirteenDigits.match(digits).hasMatch())
        return Result<QString>::failure(
            QStringLiteral("%1行目のコード(%2)は数値型の列から読み込まれたため、先頭の0が失われています"
                           "（読み込んだ値 %3）。13桁でない数値はコードとして使えません。"
                           "コードは文字列型の列にしてください。")
                .arg(rowNumber)
                .arg(column, digits.left(40)));
    return digits;
}
} // namespace

QString DriverErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text;
}

Result<ConnectionTarget> ResolveConnectionTarget(const QString& connectionText, const QString& programDir) {
    const Result<QHash<QString, QString>> parsed = ParseConnectionString(connectionText);
    if (!parsed)
        return Result<ConnectionTarget>::failure(parsed.error());
    const QString source = parsed->value(QStringLiteral("data source")).trimmed();
    ConnectionTarget t;
    t.user = parsed->value(QStringLiteral("user id"));
    t.password = parsed->value(QStringLiteral("password"));

    if (source.isEmpty())
        return Result<ConnectionTarget>::failure(QStringLiteral(
            "接続先(SID/接続文字列)が設定されていません。[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]で接続先を入力してください。"));

    if (source.startsWith(QStringLiteral("sqlite:"), Qt::CaseInsensitive)) {
        const QString path = source.mid(7).trimmed();
        if (path.isEmpty())
            return Result<ConnectionTarget>::failure(
                QStringLiteral("sqlite: の後にデータベースファイルのパスを指定してください。"));
        t.driver = QStringLiteral("QSQLITE");
        t.databaseName = QDir::cleanPath(QDir(programDir).absoluteFilePath(path));
        // Read-only: printing never writes, and a mistyped path must not create an empty database.
        t.options =
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(ConnectTimeoutSeconds * 1000);
        return t;
    }

    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch scheme = schemeRe.match(source);
    if (scheme.hasMatch()) {
        const QString name = scheme.captured(1).toLower();
        if (name != QStringLiteral("postgresql") && name != QStringLiteral("postgres"))
            return Result<ConnectionTarget>::failure(
                QStringLiteral("接続先の形式「%1://」には対応していません。sqlite:、postgresql://、odbc: "
                               "またはOracleの接続識別子を指定してください。")
                    .arg(scheme.captured(1)));
        const QUrl url(source, QUrl::StrictMode);
        const QString dbName = url.path().mid(1);
        if (!url.isValid() || url.host().isEmpty() || dbName.isEmpty() || dbName.contains(u'/'))
            return Result<ConnectionTarget>::failure(QStringLiteral(
                "PostgreSQLの接続先は postgresql://ホスト[:ポート]/データベース名 の形で指定してください。"));
        t.driver = QStringLiteral("QPSQL");
        t.host = url.host();
        t.port = url.port(-1);
        t.databaseName = dbName;
        // Every transaction of the session is read-only from the start, clones of the connection included.
        // The server lists the connection under the program's name.
        t.options = QStringLiteral("connect_timeout=%1;application_name=tagmill;"
                                   "options='-c default_transaction_read_only=on'")
                        .arg(ConnectTimeoutSeconds);
        return t;
    }

    if (source.startsWith(QStringLiteral("odbc:"), Qt::CaseInsensitive)) {
        const QString rest = source.mid(5).trimmed();
        if (rest.isEmpty())
            return Result<ConnectionTarget>::failure(QStringLiteral(
                "odbc: の後にデータソース名(DSN)または DRIVER={…} の接続文字列を指定してください。"));
        if (const std::optional<QString> key = StatementOnConnect(rest))
            return Result<ConnectionTarget>::failure(
                QStringLiteral("接続先に「%1」が指定されています。%1 は接続のたびにSQL文を実行するため、"
                               "データベースを変更するおそれがあります。接続先から %1 を取り除いてください。")
                    .arg(*key));
        QString text = rest.contains(u'=') ? rest : QStringLiteral("DSN=") + odbcValue(rest);
        // Qt would append the user and password unquoted; add them here so separators survive.
        if (!t.user.isEmpty())
            text += QStringLiteral(";UID=") + odbcValue(t.user);
        if (!t.password.isEmpty())
            text += QStringLiteral(";PWD=") + odbcValue(t.password);
        t.driver = QStringLiteral("QODBC");
        t.databaseName = text;
        t.user.clear();
        t.password.clear();
        // Drivers that know the read-only access mode refuse writes; the others ignore it.
        t.options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1;"
                                   "SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY")
                        .arg(ConnectTimeoutSeconds);
        return t;
    }

    t.driver = QStringLiteral("QOCI");
    t.databaseName = source;
    return t;
}

namespace {
bool isPostgres(const QSqlDatabase& db) {
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL;
}
bool isOdbc(const QSqlDatabase& db) {
    return db.driverName() == QStringLiteral("QODBC");
}
} // namespace

Status BeginReadOnlyTransaction(QSqlDatabase db) {
    if (!isPostgres(db))
        return {};
    const QString failed =
        QStringLiteral("データベースの読み取り専用トランザクションを開始できませんでした。");
    if (isOdbc(db)) {
        // The ODBC driver opens the block itself once autocommit is off; the first statement in it fixes
        // the mode.
        if (!db.transaction())
            return Status::failure(failureText(DriverErrorText(db.lastError()), failed));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET TRANSACTION READ ONLY"))) {
            const QString error = failureText(DriverErrorText(q.lastError()), failed);
            db.rollback();
            return Status::failure(error);
        }
        return {};
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN READ ONLY")))
        return Status::failure(failureText(DriverErrorText(q.lastError()), failed));
    return {};
}

void EndReadOnlyTransaction(QSqlDatabase db) {
    if (!isPostgres(db) || !db.isOpen())
        return;
    // Nothing was written, so there is nothing to keep. A rollback that fails would leave the block open
    // under the next query: the connection is closed instead, and its next use reports that.
    bool ended = false;
    if (isOdbc(db)) {
        ended = db.rollback();
    } else {
        QSqlQuery q(db);
        ended = q.exec(QStringLiteral("ROLLBACK"));
    }
    if (!ended)
        db.close();
}

Status PrepareSession(const QSqlDatabase& db) {
    // PostgreSQL's ODBC driver ignores the read-only access mode: its sessions are made read-only here too.
    if (!isPostgres(db))
        return {};
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")))
        return Status::failure(failureText(DriverErrorText(q.lastError()),
                                           QStringLiteral("データベースを読み取り専用にできませんでした。")));
    // A scan that joins another session's part-way would number the rows from the middle of the table: the
    // grid, a count and a run would each see other records at the same row.
    if (!q.exec(QStringLiteral("SET synchronize_seqscans = off")))
        return Status::failure(
            failureText(DriverErrorText(q.lastError()),
                        QStringLiteral("データベースの読み取り順を固定できませんでした。")));
    return {};
}

RecordSource::RecordSource(QString connectionName, QString driver, QString statement)
    : m_connectionName(std::move(connectionName)), m_driver(std::move(driver)),
      m_statement(std::move(statement)) {}

RecordSource::~RecordSource() {
    dropQuery();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (m_inTransaction)
            EndReadOnlyTransaction(db);
        m_interrupter.reset();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase RecordSource::database() const {
    return QSqlDatabase::database(m_connectionName, false);
}

Result<std::unique_ptr<RecordSource>> RecordSource::open(const DatabaseSettings& settings,
                                                         const QString& programDir) {
    using R = Result<std::unique_ptr<RecordSource>>;
    const Result<QString> single = QueryStatement(BuildRecordQuery(settings.kensaku, settings.table));
    if (!single)
        return R::failure(single.error());
    const QString& statement = single.value();
    const Result<ConnectionTarget> target = ResolveConnectionTarget(
        BuildOracleConnectionString(settings.pass, settings.user, settings.db), programDir);
    if (!target)
        return R::failure(target.error());
    // "from EMP EMP" would pass as a table alias on most databases, yet the rule is plain.
    const QString table = settings.table.trimmed();
    if (!table.isEmpty() && settings.kensaku.trimmed().endsWith(table, Qt::CaseInsensitive)) {
        const QString before = settings.kensaku.trimmed().chopped(table.size());
        if (before.isEmpty() || before.back().isSpace())
            return R::failure(
                QStringLiteral("SQL構文にテーブル名(%1)が含まれています。構文は from まで記述し、"
                               "テーブル名は構文に入れないでください。")
                    .arg(table));
    }

    if (!QSqlDatabase::isDriverAvailable(target->driver)) {
        if (target->driver == QStringLiteral("QOCI"))
            return R::failure(QStringLiteral(
                "Oracleに接続するためのドライバ(Qt SQLのQOCIプラグイン)がインストールされていません。"
                "Oracle Instant Clientと、それに対応するQt "
                "6のQOCIドライバ(libqsqloci.so)をインストールしてください。"
                "SQLite・PostgreSQL・ODBCの接続先は、接続先を sqlite:、postgresql://、odbc: "
                "で始めて指定できます。"));
        return R::failure(
            QStringLiteral("データベースドライバ %1 がインストールされていません。").arg(target->driver));
    }
    if (target->driver == QStringLiteral("QSQLITE") && !QFileInfo(target->databaseName).isFile())
        return R::failure(
            QStringLiteral("データベースファイルが見つかりません: %1").arg(target->databaseName));

    const QString name = QStringLiteral("tagmill-records-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<RecordSource> source(new RecordSource(name, target->driver, statement));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(target->driver, name);
        db.setDatabaseName(target->databaseName);
        if (!target->host.isEmpty())
            db.setHostName(target->host);
        if (target->port >= 0)
            db.setPort(target->port);
        db.setUserName(target->user);
        db.setPassword(target->password);
        db.setConnectOptions(target->options);
        if (!db.open())
            return R::failure(failureText(DriverErrorText(db.lastError()), ConnectFailed));
        if (Status s = source->start(db); !s)
            return R::failure(s.error());
    }
    if (source->m_isSelect) {
        const int columns = source->m_query->record().count();
        if (columns < MinimumColumns)
            return R::failure(QStringLiteral("SQL構文が選択する項目は%1つです。ﾊﾞｰｺｰﾄﾞ,品名,名称,"
                                             "税込価格の順番で項目を4つ指定してください。")
                                  .arg(columns));
    }
    return R(std::move(source));
}

Result<std::unique_ptr<RecordSource>> RecordSource::openLike(const RecordSource& other) {
    using R = Result<std::unique_ptr<RecordSource>>;
    const QString name = QStringLiteral("tagmill-records-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<RecordSource> source(new RecordSource(name, other.m_driver, other.m_statement));
    // What the other learnt of the statement spares this one a failing cursor.
    source->m_walkedAsItIs = other.m_walkedAsItIs;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(other.database(), name);
        if (!db.open())
            return R::failure(failureText(DriverErrorText(db.lastError()), ConnectFailed));
        if (Status s = source->start(db); !s)
            return R::failure(s.error());
    }
    return R(std::move(source));
}

Status RecordSource::start(const QSqlDatabase& db) {
    m_interrupter = std::make_unique<QueryInterrupter>(db);
    if (Status s = execute(); !s)
        return s;
    m_isSelect = m_query->isSelect();
    return {};
}

Status RecordSource::execute(int startRow) {
    m_released = false;
    dropQuery();
    m_row = 0;
    m_atEnd = true;
    m_cursor = false;
    if (m_inTransaction) {
        EndReadOnlyTransaction(database());
        m_inTransaction = false;
    }
    if (QueriesInterrupted())
        return Status::failure(Interrupted);
    if (Status s = beginBlock(); !s)
        return s;
    if (m_driver == QStringLiteral("QPSQL") && !m_walkedAsItIs) {
        const Result<bool> declared = openCursor(startRow);
        if (!declared || declared.value())
            return declared ? Status{} : Status::failure(declared.error());
        // The cursor's error ended the block; the statement runs as it is in a new one, which reports its own
        // error when it has one.
        m_walkedAsItIs = true;
        EndReadOnlyTransaction(database());
        m_inTransaction = false;
        if (Status s = beginBlock(); !s)
            return s;
    }
    if (m_driver == QStringLiteral("QSQLITE") && !m_walkedAsItIs && startRow > 0) {
        const Result<bool> skipped = runFromOffset(startRow);
        if (!skipped || skipped.value())
            return skipped ? Status{} : Status::failure(skipped.error());
        m_walkedAsItIs = true;
    }
    m_query = std::make_unique<QSqlQuery>(database());
    // Forward only: a scrollable set would keep every row it passes in memory.
    m_query->setForwardOnly(true);
    if (!m_interrupter->exec(*m_query, m_statement))
        return Status::failure(failureText(DriverErrorText(m_query->lastError()), StatementFailed));
    if (!m_query->isSelect())
        return {};
    return step();
}

Status RecordSource::beginBlock() {
    // A statement may have changed the session's default (set_config): each run starts read-only again,
    // inside a read-only block that no COMMIT in the statement can end.
    if (Status s = PrepareSession(database()); !s)
        return s;
    if (Status s = BeginReadOnlyTransaction(database()); !s)
        return s;
    m_inTransaction = true;
    return {};
}

Result<bool> RecordSource::openCursor(int startRow) {
    // The line break ends a comment at the statement's end.
    QSqlQuery declare(database());
    const bool declared = m_interrupter->exec(
        declare, QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2\n").arg(CursorName, m_statement));
    m_interrupter->forget();
    if (!declared)
        return QueriesInterrupted() ? Result<bool>::failure(Interrupted) : Result<bool>(false);
    m_cursor = true;
    if (Status s = readCursorFrom(startRow); !s)
        return Result<bool>::failure(s.error());
    return true;
}

Status RecordSource::readCursorFrom(int row) {
    if (row > m_row) {
        QSqlQuery move(database());
        const bool moved = m_interrupter->exec(
            move, QStringLiteral("MOVE FORWARD %1 IN %2").arg(row - m_row).arg(CursorName));
        m_interrupter->forget();
        if (!moved)
            return Status::failure(failureText(DriverErrorText(move.lastError()), ReadFailed));
        // The server says how many rows it passed: fewer than asked means the result ended first, and the
        // batch after it comes empty, with the result's columns.
        // A count the driver does not give would leave the walk on an unknown row.
        const int passed = move.numRowsAffected();
        if (passed < 0)
            return Status::failure(ReadFailed);
        m_row += passed;
    }
    if (Status s = fetchBatch(); !s)
        return s;
    return step();
}

Status RecordSource::fetchBatch() {
    m_interrupter->forget();
    m_query = std::make_unique<QSqlQuery>(database());
    // Not forward only: the batch arrives whole, so that a row in it is reached by its number and only the
    // rows read are converted.
    if (!m_interrupter->exec(*m_query,
                             QStringLiteral("FETCH FORWARD %1 FROM %2").arg(BatchRows).arg(CursorName)))
        return Status::failure(failureText(DriverErrorText(m_query->lastError()), ReadFailed));
    m_batchStart = m_row;
    m_batchRows = m_query->size();
    // Without the batch's size its last row and the result's end are unknown.
    if (m_batchRows < 0)
        return Status::failure(ReadFailed);
    return {};
}

Status RecordSource::skipOnCursor(int row) {
    if (m_atEnd || row <= m_row)
        return {};
    const int batchEnd = m_batchStart + m_batchRows;
    if (row < batchEnd) {
        if (!m_query->seek(row - m_batchStart))
            return Status::failure(failureText(DriverErrorText(m_query->lastError()), ReadFailed));
        m_row = row;
        return {};
    }
    m_row = batchEnd;
    // A short batch was the result's last.
    if (m_batchRows < BatchRows) {
        endWalk();
        return {};
    }
    return readCursorFrom(row);
}

Result<bool> RecordSource::runFromOffset(int startRow) {
    m_query = std::make_unique<QSqlQuery>(database());
    m_query->setForwardOnly(true);
    const QString from =
        QStringLiteral("SELECT * FROM (%1\n) LIMIT -1 OFFSET %2").arg(m_statement).arg(startRow);
    if (!m_interrupter->exec(*m_query, from)) {
        m_interrupter->forget();
        m_query.reset();
        return QueriesInterrupted() ? Result<bool>::failure(Interrupted) : Result<bool>(false);
    }
    m_row = startRow;
    if (Status s = step(); !s)
        return Result<bool>::failure(s.error());
    return true;
}

Result<bool> RecordSource::fetchRow() {
    if (m_query->next())
        return true;
    if (m_cursor) {
        // A full batch may have more behind it; a short one was the last.
        if (m_batchRows < BatchRows)
            return false;
        if (Status s = fetchBatch(); !s)
            return Result<bool>::failure(s.error());
        return m_query->next();
    }
    if (m_query->lastError().isValid())
        return Result<bool>::failure(failureText(DriverErrorText(m_query->lastError()), ReadFailed));
    return false;
}

Status RecordSource::step() {
    const Result<bool> more = fetchRow();
    if (more && more.value()) {
        m_atEnd = false;
        return {};
    }
    endWalk();
    return more ? Status{} : Status::failure(more.error());
}

void RecordSource::endWalk() {
    m_atEnd = true;
    // The walk is over: nothing should hold a snapshot or a lock on the tables until the next one.
    if (m_inTransaction) {
        EndReadOnlyTransaction(database());
        m_inTransaction = false;
    }
}

namespace {
// Runs the reads of one query in a read-only block of its own (PostgreSQL); a failed query ends its block,
// so the next one starts clean.
template <typename Read> auto inReadOnlyBlock(const QSqlDatabase& db, Read read) -> decltype(read()) {
    using R = decltype(read());
    if (Status s = PrepareSession(db); !s)
        return R::failure(s.error());
    if (Status s = BeginReadOnlyTransaction(db); !s)
        return R::failure(s.error());
    R result = read();
    EndReadOnlyTransaction(db);
    return result;
}

// How long a count may still take, and whether that ended it.
struct CountLimit {
    std::optional<std::chrono::steady_clock::time_point> until;
    bool passed = false;
};

// One query of the count, interrupted when the limit passes before it is done. The guard goes before
// the block is rolled back, so an interrupt never meets the rollback.
template <typename Read>
Result<qint64> limitedQuery(QueryInterrupter& interrupter, CountLimit& limit, Read read) {
    std::optional<InterruptAfter> guard;
    if (limit.until)
        guard.emplace(interrupter, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       *limit.until - std::chrono::steady_clock::now()));
    Result<qint64> n = read();
    if (guard && guard->fired())
        limit.passed = true;
    return n;
}

// Counts on the source's connection, which runs nothing else meanwhile.
Result<qint64> CountRows(const QSqlDatabase& db, const QString& statement, QueryInterrupter& interrupter,
                         CountLimit& limit) {
    Result<qint64> counted = inReadOnlyBlock(db, [&] {
        return limitedQuery(interrupter, limit, [&]() -> Result<qint64> {
            // The database counts for us; the alias without AS is accepted by SQLite, PostgreSQL and
            // Oracle, and the line break ends a comment at the statement's end before the bracket.
            QSqlQuery q(db);
            const auto forget = qScopeGuard([&] { interrupter.forget(); });
            q.setForwardOnly(true);
            if (interrupter.exec(q,
                                 QStringLiteral("SELECT COUNT(*) FROM (%1\n) tagmill_rows").arg(statement)) &&
                q.next()) {
                bool ok = false;
                const qint64 n = q.value(0).toLongLong(&ok);
                if (ok && n >= 0)
                    return n;
            }
            return Result<qint64>::failure(failureText(DriverErrorText(q.lastError()), StatementFailed));
        });
    });
    // A count that was stopped is not tried again another way.
    if (counted || limit.passed || QueriesInterrupted())
        return counted;
    // Statements that cannot stand inside another are walked once, forward, keeping no rows.
    return inReadOnlyBlock(db, [&] {
        return limitedQuery(interrupter, limit, [&]() -> Result<qint64> {
            QSqlQuery q(db);
            const auto forget = qScopeGuard([&] { interrupter.forget(); });
            q.setForwardOnly(true);
            if (!interrupter.exec(q, statement))
                return Result<qint64>::failure(failureText(DriverErrorText(q.lastError()), StatementFailed));
            qint64 n = 0;
            while (q.next())
                ++n;
            if (q.lastError().isValid())
                return Result<qint64>::failure(failureText(
                    DriverErrorText(q.lastError()), QStringLiteral("レコードを数えられませんでした。")));
            return n;
        });
    });
}
} // namespace

void RecordSource::dropQuery() {
    if (!m_query)
        return;
    // PostgreSQL's driver reads all that the statement still has to send before it lets go of it, which
    // for a long or endless result would never end: the server stops it first.
    // A cursor's batch has arrived whole.
    if (m_driver == QStringLiteral("QPSQL") && !m_cursor && !m_atEnd && m_query->isActive())
        m_interrupter->interrupt();
    m_interrupter->forget();
    m_query.reset();
}

void RecordSource::suspend() {
    // A walk that went to its end holds nothing.
    if (!m_query || (m_atEnd && !m_inTransaction))
        return;
    dropQuery();
    if (m_inTransaction) {
        EndReadOnlyTransaction(database());
        m_inTransaction = false;
    }
    m_released = true;
}

Result<qint64> RecordSource::count(std::optional<std::chrono::milliseconds> bound) {
    if (!m_query && !m_released)
        return Result<qint64>::failure(StatementFailed);
    if (!m_isSelect)
        return qint64(-1);
    if (QueriesInterrupted())
        return Result<qint64>::failure(Interrupted);
    // A second connection would wait for good on a lock the walk's session holds (an advisory lock
    // taken in the statement): the count runs on this one, with the walk out of the way.
    suspend();
    CountLimit limit;
    if (bound)
        limit.until = std::chrono::steady_clock::now() + *bound;
    Result<qint64> n = CountRows(database(), m_statement, *m_interrupter, limit);
    if (!n && limit.passed)
        return Result<qint64>::failure(
            QStringLiteral("レコードの件数を%1秒以内に数え終わらなかったため、数えるのをやめました。")
                .arg((bound->count() + 999) / 1000));
    if (!n && QueriesInterrupted())
        return Result<qint64>::failure(Interrupted);
    return n;
}

Result<QStringList> RecordSource::writeAccessWarnings() {
    using R = Result<QStringList>;
    const QSqlDatabase db = database();
    if (!isPostgres(db))
        return QStringList();
    if (QueriesInterrupted())
        return R::failure(Interrupted);
    suspend();
    // The roles the user is a member of count too: a statement can switch to one (set_config('role')).
    static const QString question = QStringLiteral(R"(
WITH roles AS (SELECT oid, rolsuper FROM pg_roles WHERE pg_has_role(current_user, oid, 'MEMBER')),
writable AS (
  SELECT format('%I.%I', n.nspname, c.relname) AS name
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
  WHERE c.relkind IN ('r', 'p', 'v', 'f')
    AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\_%'
    AND EXISTS (SELECT 1 FROM roles r
                WHERE has_schema_privilege(r.oid, n.oid, 'USAGE')
                  AND (has_table_privilege(r.oid, c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE')
                       OR has_any_column_privilege(r.oid, c.oid, 'INSERT, UPDATE'))))
SELECT current_user::text, EXISTS (SELECT 1 FROM roles WHERE rolsuper),
       (SELECT count(*) FROM writable), (SELECT min(name) FROM writable),
       EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'dblink'))");
    return inReadOnlyBlock(db, [&]() -> R {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const bool answered = m_interrupter->exec(q, question) && q.next();
        m_interrupter->forget();
        if (!answered)
            return R::failure(failureText(DriverErrorText(q.lastError()), StatementFailed));
        const QString user = q.value(0).toString();
        const QString advice = QStringLiteral("印刷する表を読み取るだけのユーザーで接続してください。");
        if (q.value(1).toBool())
            return QStringList{QStringLiteral("警告: データベースのユーザー「%1」はスーパーユーザーの権限を"
                                              "持っています。SQL構文からデータベースを変更でき、データベース"
                                              "サーバー上でプログラムも実行できます。")
                                   .arg(user) +
                               advice};
        QStringList warnings;
        const qint64 tables = q.value(2).toLongLong();
        if (tables > 0)
            warnings << (tables == 1
                             ? QStringLiteral("警告: データベースのユーザー「%1」は表「%2」に書き込めます"
                                              "(INSERT、UPDATE、DELETE または TRUNCATE の権限)。")
                                   .arg(user, q.value(3).toString())
                             : QStringLiteral("警告: データベースのユーザー「%1」は表「%2」など%3個の表に"
                                              "書き込めます(INSERT、UPDATE、DELETE または TRUNCATE の"
                                              "権限)。")
                                   .arg(user, q.value(3).toString(), QString::number(tables))) +
                            advice;
        if (q.value(4).toBool())
            warnings << QStringLiteral("警告: データベースに dblink 拡張機能が入っているため、SQL構文から "
                                       "dblink_exec でデータベースを変更できます。印刷に使うデータベースから "
                                       "dblink を外してください。");
        return warnings;
    });
}

Result<QStringList> RecordSource::fields(int n) {
    using R = Result<QStringList>;
    if (Status resumed = resume(); !resumed)
        return R::failure(resumed.error());
    if (m_atEnd)
        return R::failure(QStringLiteral("読み込むレコードがありません。"));
    const QSqlRecord record = m_query->record();
    const bool odbc = m_driver == QStringLiteral("QODBC");
    // SQLite reports a column's type from its first value; each value carries its own storage type.
    const bool sqlite = m_driver == QStringLiteral("QSQLITE");
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i >= record.count())
            return R::failure(QStringLiteral("SQL構文に%1番目の項目がありません。ﾊﾞｰｺｰﾄﾞ,品名,名称,"
                                             "税込価格の順番で項目を4つ指定してください。")
                                  .arg(i + 1));
        const QString column = record.fieldName(i);
        const QVariant v = m_query->value(i);
        if (v.isNull())
            return R::failure(QStringLiteral("%1行目の%2番目の項目(%3)が空(NULL)です。")
                                  .arg(m_row + 1)
                                  .arg(i + 1)
                                  .arg(column));
        const int type = v.metaType().id();
        if (i == 0 && odbc && (type == QMetaType::Int || type == QMetaType::UInt)) {
            // Some ODBC drivers declare 64-bit integers as 32-bit and cut them: such a code may be altered.
            return R::failure(
                QStringLiteral("%1行目のコード(%2)"
                               "はODBCドライバが32ビット整数として返すため、値が変わるおそれがあります。"
                               "コードは文字列型(TEXT)の列にしてください。")
                    .arg(m_row + 1)
                    .arg(column));
        }
        if (i == 0 && (isNumeric(type) || (!sqlite && isNumeric(record.field(i).metaType().id())))) {
            const Result<QString> code = codeFromNumber(v, m_row + 1, column);
            if (!code)
                return R::failure(code.error());
            out << code.value();
            continue;
        }
        QString text;
        if (type == QMetaType::Double || type == QMetaType::Float) {
            text = wholeNumberText(v.toDouble());
            if (text.isEmpty())
                text = v.toString();
        } else {
            text = v.toString();
        }
        out << text;
    }
    return out;
}

QSqlRecord RecordSource::record() const {
    return m_query && !m_released ? m_query->record() : QSqlRecord();
}

Status RecordSource::next() {
    if (Status resumed = resume(); !resumed)
        return resumed;
    if (m_atEnd)
        return {};
    ++m_row;
    return step();
}

Status RecordSource::seek(int row) {
    if (row < 0)
        return Status::failure(QStringLiteral("行番号 %1 は範囲外です。").arg(row));
    // The database reaches a far row without handing over those before it: a cursor moves on the server,
    // SQLite runs the statement again from an offset.
    if (m_released || row < m_row) {
        if (Status s = execute(row); !s)
            return s;
    } else if (m_cursor) {
        if (Status s = skipOnCursor(row); !s)
            return s;
    } else if (m_driver == QStringLiteral("QSQLITE") && !m_walkedAsItIs && !m_atEnd &&
               row - m_row > StepsBeforeOffset) {
        if (Status s = execute(row); !s)
            return s;
    }
    // What is left is stepped through: a statement walked as it is, or a short way ahead.
    while (!m_atEnd && m_row < row)
        if (Status s = next(); !s)
            return s;
    return {};
}

void RecordSource::release() {
    // Only a read-only block is worth ending; other walks stay where they are.
    if (!m_query || !m_inTransaction)
        return;
    suspend();
}

Status RecordSource::resume() {
    // seek() runs a released statement again and walks back to the row.
    return m_released ? seek(m_row) : Status{};
}
