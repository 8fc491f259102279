#include "datasource/connection_string.h"
#include "datasource/data_source_checks.h"
#include "datasource/query_interrupt.h"
#include "datasource/query_statement.h"
#include "datasource/record_source.h"
#include "printing/record_grid.h"
#include "settings/settings_files.h"
#include "support/fixtures.h"
#include "ui/catalog/window_catalog.h"
#include "ui/datasource/setOracle.h"
#include "ui/shell/Form1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>

Q_DECLARE_METATYPE(DatabaseSettings)
Q_DECLARE_METATYPE(ConnectionCaller)

namespace {
const QString SampleQuery = QStringLiteral("select bar,hi,mei,as2 from ");
const QString Code = QStringLiteral("4901234567894");

DatabaseSettings sampleSettings() {
    return {"sqlite:sample.db", "", "", "EMP", SampleQuery};
}

// A SQLite file with the code kept as TEXT and as INTEGER, a NULL row and a price as REAL.
QString makeCodesDatabase(const QString& dir) {
    const QString path = dir + "/codes.db";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make-codes");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec("create table codes (bar text, hi text, mei text, as2 integer, num integer, real_code real)");
        q.exec("insert into codes values ('" + Code + "', 'a', 'b', 100, " + Code + ", " + Code + ".0)");
        q.exec("insert into codes values ('4526018159081', 'c', NULL, 200, 1, 0.5)");
        q.exec("create table empty4 (a text, b text, c text, d text)");
    }
    QSqlDatabase::removeDatabase("make-codes");
    return path;
}

// The test PostgreSQL server that scripts/services/postgresql starts.
struct PgServer {
    QString host, port, user, pass, db;
    bool ok = false;
};
PgServer pgServer() {
    PgServer s{qEnvironmentVariable("TAGMILL_PG_HOST"), qEnvironmentVariable("TAGMILL_PG_PORT"),
               qEnvironmentVariable("TAGMILL_PG_USER"), qEnvironmentVariable("TAGMILL_PG_PASS"),
               qEnvironmentVariable("TAGMILL_PG_DB")};
    s.ok = !s.host.isEmpty() && !s.port.isEmpty() && !s.user.isEmpty() && !s.db.isEmpty();
    return s;
}
#define REQUIRE_PG(server)                                                                                   \
    const PgServer server = pgServer();                                                                      \
    if (!server.ok)                                                                                          \
        QFAIL("TAGMILL_PG_* not set: start the test server with scripts/services/postgresql start ENVFILE");

// Creates the PostgreSQL tables once: codes as text, bigint and numeric(13).
bool preparePg(const PgServer& s) {
    static bool done = false;
    if (done)
        return true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "prepare-pg");
        db.setHostName(s.host);
        db.setPort(s.port.toInt());
        db.setDatabaseName(s.db);
        db.setUserName(s.user);
        db.setPassword(s.pass);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        done = q.exec("drop table if exists codes") &&
               q.exec("create table codes (bar text, hi text, mei text, as2 integer, big bigint, num "
                      "numeric(13))") &&
               q.exec("insert into codes values ('" + Code + "', '品名', '名称', 140, " + Code + ", " + Code +
                      ")");
    }
    QSqlDatabase::removeDatabase("prepare-pg");
    return done;
}

DatabaseSettings pgSettings(const PgServer& s, const QString& kensaku = SampleQuery,
                            const QString& table = "codes") {
    return {QStringLiteral("postgresql://%1:%2/%3").arg(s.host, s.port, s.db), s.user, s.pass, table,
            kensaku};
}
DatabaseSettings pgOdbcSettings(const PgServer& s, const QString& kensaku = SampleQuery) {
    return {QStringLiteral("odbc:DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3")
                .arg(s.host, s.port, s.db),
            s.user, s.pass, "codes", kensaku};
}

// A connection of the test's own (not read-only) to set up and inspect tables with names no other test
// uses; whatever it created is dropped again when it goes.
class PgScratch {
public:
    explicit PgScratch(const PgServer& s) : m_name("scratch-" + QString::number(++counter())) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", m_name);
        db.setHostName(s.host);
        db.setPort(s.port.toInt());
        db.setDatabaseName(s.db);
        db.setUserName(s.user);
        db.setPassword(s.pass);
        m_ok = db.open();
    }
    ~PgScratch() {
        for (auto it = m_drops.crbegin(); it != m_drops.crend(); ++it)
            exec(*it);
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    // A name unique to this process and call, for a table or function.
    QString unique(const QString& stem) {
        return QStringLiteral("%1_%2_%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++counter());
    }
    bool exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (q.exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    bool create(const QString& sql, const QString& drop) {
        m_drops << drop;
        return exec(sql);
    }
    qint64 rows(const QString& table) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec("select count(*) from " + table) || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    QString m_name;
    QStringList m_drops;
    bool m_ok = false;
};

// Rows enough for a few of the server's batches and a short last one; unique codes in an order of
// the statement's own, so that a row out of place shows.
constexpr int FarRows = 2345;
const QString FarQuery = QStringLiteral("select bar,hi,mei,as2 from %1 order by as2 desc, bar");

// The table in a SQLite file of the test's own, or on the server; empty when it could not be made.
QString makeFarTable(const QString& dir, PgScratch* pg) {
    const QString count = QString::number(FarRows);
    if (pg) {
        const QString table = pg->unique("far");
        const bool made = pg->create("create table " + table + " (bar text, hi text, mei text, as2 integer)",
                                     "drop table if exists " + table) &&
                          pg->exec("insert into " + table +
                                   " select '49' || lpad(x::text, 11, '0'), 'item ' || x, 'm', x % 7 "
                                   "from generate_series(1, " +
                                   count + ") x");
        return made ? table : QString();
    }
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make-far");
        db.setDatabaseName(dir + "/far.db");
        QSqlQuery q(db);
        made = db.open() && q.exec("create table far (bar text, hi text, mei text, as2 integer)") &&
               q.exec("insert into far with recursive c(x) as (select 1 union all select x + 1 from c "
                      "where x < " +
                      count +
                      ") select '49' || substr('0000000000' || x, -11, 11), 'item ' || x, 'm', x % 7 "
                      "from c");
    }
    QSqlDatabase::removeDatabase("make-far");
    return made ? QStringLiteral("far") : QString();
}

// Every row of the statement as a plain read on a connection of the test's own gives it, fields joined.
QStringList plainRead(const DatabaseSettings& settings, const QString& programDir) {
    QStringList rows;
    const Result<ConnectionTarget> target = ResolveConnectionTarget(
        BuildOracleConnectionString(settings.pass, settings.user, settings.db), programDir);
    if (!target)
        return rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(target->driver, "plain-read");
        db.setDatabaseName(target->databaseName);
        db.setHostName(target->host);
        db.setPort(target->port);
        db.setUserName(target->user);
        db.setPassword(target->password);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (db.open() && q.exec(settings.kensaku + settings.table))
            while (q.next())
                rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                    q.value(3).toString()}
                            .join(u'|');
    }
    QSqlDatabase::removeDatabase("plain-read");
    return rows;
}

// Main menu and windows over a fixture; windows that unloaded themselves are deleted before the registry.
struct WindowsFixture {
    explicit WindowsFixture(const DatabaseSettings* settings = nullptr) {
        if (settings)
            WriteDatabaseSettings(app.settings.dir(), *settings);
        RegisterWindows(registry);
    }
    ~WindowsFixture() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QList<FakeMessageBoxService::Box>& boxes() { return app.fakes.messages->boxes; }
    AppFixture app;
    WindowRegistry registry{app.context()};
};

// Opens the record source (and its count and grid when it opens), runs the connection test and the
// count as the windows do: each refuses with `refusal` (or succeeds when it is empty) and leaves the data
// as `untouched` expects.
void RunEveryWay(const DatabaseSettings& settings, const QString& refusal,
                 const std::function<bool()>& untouched) {
    {
        auto source = RecordSource::open(settings, BuiltProgramDir());
        if (!refusal.isEmpty()) {
            QVERIFY(!source.ok());
            QVERIFY2(source.error().contains(refusal), qPrintable(source.error()));
        } else {
            QVERIFY2(source.ok(), qPrintable(source.error()));
            const auto n = source.value()->count();
            QVERIFY2(n.ok(), qPrintable(n.error()));
            QVERIFY(n.value() >= 0);
            QVERIFY2(source.value()->count().ok(), "counted twice");
            auto grid = RecordGrid::open(*source.value());
            QVERIFY2(grid.ok(), qPrintable(grid.error()));
            QCOMPARE(qint64(grid.value()->model()->rowCount()), n.value());
            while (!source.value()->atEnd())
                QVERIFY(source.value()->next().ok());
            QVERIFY(source.value()->seek(0).ok());
            QVERIFY(source.value()->count().ok());
        }
    }
    QVERIFY(untouched());

    SettingsFixture fx;
    const ConnectionTestOutcome test = RunConnectionTest(fx.dir(), BuiltProgramDir(), settings);
    if (!refusal.isEmpty()) {
        QCOMPARE(test.box.title, QString("設定エラー"));
        QVERIFY2(test.box.text.contains(refusal), qPrintable(test.box.text));
    } else {
        QCOMPARE(test.box.text, QString("接続テストに成功です。接続できました。"));
    }
    QVERIFY(untouched());
    const Result<RecordCount> counted = CountConfiguredRecords(fx.dir(), BuiltProgramDir());
    QCOMPARE(counted.ok(), refusal.isEmpty());
    QVERIFY(untouched());
}

} // namespace

class TestDataSource : public QObject {
    Q_OBJECT
private slots:
    void connectionString_data();
    void connectionString();
    void recordQuery();
    void reportConnectionError_data();
    void reportConnectionError();
    void resolveTarget_data();
    void resolveTarget();
    void oracleWithoutPlugin();
    void sqliteOpen_data();
    void sqliteOpen();
    void walkAndSeek();
    void fieldErrors();
    void codesSurvive_data();
    void codesSurvive();
    void postgresErrors_data();
    void postgresErrors();
    void connectionTest_data();
    void connectionTest();
    void connectionTestTwiceStoresSameRecord();
    void connectionTestWindowWarns();
    void settingsWindowLoadAndSave();
    void settingsWindowFileErrors();
    void countWindow_data();
    void countWindow();
    void singleStatement_data();
    void singleStatement();
    void numericCodes_data();
    void numericCodes();
    void queryStatement_data();
    void queryStatement();
    void postgresStatementsOnlyRead_data();
    void postgresStatementsOnlyRead();
    void sqliteStatementsOnlyRead_data();
    void sqliteStatementsOnlyRead();
    void releasedWalkHoldsNoLock();
    void statementsOnConnectRefused_data();
    void statementsOnConnectRefused();
    void countOnTheWalksConnection_data();
    void countOnTheWalksConnection();
    void longCountGivenUp_data();
    void longCountGivenUp();
    void interruptStopsStatement_data();
    void interruptStopsStatement();
    void writeAccessWarnings_data();
    void writeAccessWarnings();
    void farRowsAsAPlainRead_data();
    void farRowsAsAPlainRead();
    void walkLeavesTheRestUnread();
};

void TestDataSource::connectionString_data() {
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example, empty password")
        << ""
        << "scotto"
        << "OraDB"
        << "Provider=OraOLEDB.Oracle.1;Password=;Persist Security Info=True;User ID=scotto;Data Source=OraDB";
    QTest::newRow("plain values verbatim") << "marvol"
                                           << "scotto"
                                           << "//db:1521/orcl"
                                           << "Provider=OraOLEDB.Oracle.1;Password=marvol;Persist Security "
                                              "Info=True;User ID=scotto;Data Source=//db:1521/orcl";
    QTest::newRow("semicolon quoted")
        << "a;b"
        << "u"
        << "d"
        << "Provider=OraOLEDB.Oracle.1;Password=\"a;b\";Persist Security Info=True;User ID=u;Data Source=d";
    QTest::newRow("quote doubled") << "p\"w"
                                   << "u"
                                   << "d"
                                   << "Provider=OraOLEDB.Oracle.1;Password=\"p\"\"w\";Persist Security "
                                      "Info=True;User ID=u;Data Source=d";
    QTest::newRow("outer blanks kept") << " pw "
                                       << "u "
                                       << "d"
                                       << "Provider=OraOLEDB.Oracle.1;Password=\" pw \";Persist Security "
                                          "Info=True;User ID=\"u \";Data Source=d";
    QTest::newRow("odbc data source quoted")
        << ""
        << ""
        << "odbc:DRIVER={SQLite3};Database=x.db"
        << "Provider=OraOLEDB.Oracle.1;Password=;Persist Security Info=True;User ID=;Data "
           "Source=\"odbc:DRIVER={SQLite3};Database=x.db\"";
}

// The composed text and its reading back give the same values.
void TestDataSource::connectionString() {
    QFETCH(QString, pass);
    QFETCH(QString, user);
    QFETCH(QString, db);
    QFETCH(QString, expected);
    const QString text = BuildOracleConnectionString(pass, user, db);
    QCOMPARE(text, expected);
    const auto parsed = ParseConnectionString(text);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->value("password"), pass);
    QCOMPARE(parsed->value("user id"), user);
    QCOMPARE(parsed->value("data source"), db);
    QCOMPARE(parsed->value("provider"), QString("OraOLEDB.Oracle.1"));
}

void TestDataSource::recordQuery() {
    QCOMPARE(BuildRecordQuery(SampleQuery, "EMP"), QString("select bar,hi,mei,as2 from EMP"));
    QCOMPARE(BuildRecordQuery("", "EMP"), QString("EMP"));
    QCOMPARE(BuildRecordQuery("select * from   ", "T"), QString("select * from   T"));
}

void TestDataSource::reportConnectionError_data() {
    QTest::addColumn<ConnectionCaller>("caller");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    const QString jobTitle = "設定エラー。データベースに接続できません。";
    const QString odbcText = "ODBC ドライバは要求されたプロパティをサポートしていません。";
    QTest::newRow("continuous") << ConnectionCaller::ContinuousJob << odbcText << odbcText << jobTitle
                                << int(MessageIcon::None);
    QTest::newRow("partial, odbc text")
        << ConnectionCaller::PartialJob << odbcText
        << "ﾃﾞｰﾀﾍﾞｰｽまたは読み取りﾌｧｲﾙのﾊﾟｽが無効です。ﾃﾞｰﾀﾍﾞｰｽ設定またはﾌｧｲﾙの存在を確認してください。"
        << jobTitle << int(MessageIcon::None);
    QTest::newRow("partial, other") << ConnectionCaller::PartialJob << "boom"
                                    << "boom" << jobTitle << int(MessageIcon::None);
    QTest::newRow("record count")
        << ConnectionCaller::RecordCount << "boom"
        << "DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。"
        << "ERROR" << int(MessageIcon::Warning);
    QTest::newRow("connection test") << ConnectionCaller::ConnectionTest << "boom"
                                     << "boom"
                                     << "設定エラー" << int(MessageIcon::None);
}

void TestDataSource::reportConnectionError() {
    QFETCH(ConnectionCaller, caller);
    QFETCH(QString, description);
    const ConnectionErrorBox box = ReportConnectionError(caller, description);
    QTEST(box.text, "text");
    QTEST(box.title, "title");
    QTEST(int(box.icon), "icon");
}

void TestDataSource::resolveTarget_data() {
    QTest::addColumn<DatabaseSettings>("settings");
    QTest::addColumn<QString>("driver"); // empty = an error
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("sqlite relative") << DatabaseSettings{"sqlite:data/x.db", "", "", "", ""} << "QSQLITE"
                                     << "/opt/tagmill/data/x.db"
                                     << "" << -1 << ""
                                     << "";
    QTest::newRow("sqlite absolute") << DatabaseSettings{"sqlite:/var/x.db", "", "", "", ""} << "QSQLITE"
                                     << "/var/x.db"
                                     << "" << -1 << ""
                                     << "";
    QTest::newRow("postgresql with port")
        << DatabaseSettings{"postgresql://db.local:6543/shop", "u", "a;b", "", ""} << "QPSQL"
        << "shop"
        << "db.local" << 6543 << "u"
        << "a;b";
    QTest::newRow("postgresql default port")
        << DatabaseSettings{"postgresql://db.local/shop", "u", "", "", ""} << "QPSQL"
        << "shop"
        << "db.local" << -1 << "u"
        << "";
    QTest::newRow("odbc dsn") << DatabaseSettings{"odbc:Shop", "u", "p", "", ""} << "QODBC"
                              << "DSN=Shop;UID=u;PWD=p"
                              << "" << -1 << ""
                              << "";
    QTest::newRow("odbc driver, braced password")
        << DatabaseSettings{"odbc:DRIVER={Oracle};DBQ=orcl", "u", "a;b}c", "", ""} << "QODBC"
        << "DRIVER={Oracle};DBQ=orcl;UID=u;PWD={a;b}}c}"
        << "" << -1 << ""
        << "";
    QTest::newRow("oracle service name") << DatabaseSettings{"OraDB", "scotto", "p\"w;x", "", ""} << "QOCI"
                                         << "OraDB"
                                         << "" << -1 << "scotto"
                                         << "p\"w;x";
    QTest::newRow("oracle easy connect") << DatabaseSettings{"//db:1521/orcl", "scotto", "", "", ""} << "QOCI"
                                         << "//db:1521/orcl"
                                         << "" << -1 << "scotto"
                                         << "";
    QTest::newRow("unknown scheme") << DatabaseSettings{"mysql://h/db", "", "", "", ""} << ""
                                    << ""
                                    << "" << -1 << ""
                                    << "";
    QTest::newRow("empty DB") << DatabaseSettings{"", "scotto", "", "", ""} << ""
                              << ""
                              << "" << -1 << ""
                              << "";
    QTest::newRow("postgresql without db") << DatabaseSettings{"postgresql://h", "", "", "", ""} << ""
                                           << ""
                                           << "" << -1 << ""
                                           << "";
    QTest::newRow("sqlite without path") << DatabaseSettings{"sqlite:", "", "", "", ""} << ""
                                         << ""
                                         << "" << -1 << ""
                                         << "";
}

void TestDataSource::resolveTarget() {
    QFETCH(DatabaseSettings, settings);
    QFETCH(QString, driver);
    const auto t = ResolveConnectionTarget(
        BuildOracleConnectionString(settings.pass, settings.user, settings.db), "/opt/tagmill");
    if (driver.isEmpty()) {
        QVERIFY(!t.ok());
        QVERIFY(!t.error().isEmpty());
        return;
    }
    QVERIFY2(t.ok(), qPrintable(t.error()));
    QCOMPARE(t->driver, driver);
    QTEST(t->databaseName, "databaseName");
    QTEST(t->host, "host");
    QTEST(t->port, "port");
    QTEST(t->user, "user");
    QTEST(t->password, "password");
}

// Oracle cannot be installed here: the missing driver is reported, never a crash.
void TestDataSource::oracleWithoutPlugin() {
    if (QSqlDatabase::isDriverAvailable("QOCI"))
        QFAIL("this test expects a machine without the QOCI driver");
    const auto source =
        RecordSource::open({"OraDB", "scotto", "marvol", "EMP", SampleQuery}, BuiltProgramDir());
    QVERIFY(!source.ok());
    QVERIFY2(source.error().contains("QOCI") && source.error().contains("インストール"),
             qPrintable(source.error()));
}

void TestDataSource::sqliteOpen_data() {
    QTest::addColumn<QString>("kensaku");
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("count"); // -2 = open fails
    QTest::addColumn<QString>("error");
    QTest::newRow("sample") << SampleQuery << "EMP" << qint64(52) << "";
    QTest::newRow("several blanks") << "select bar,hi,mei,as2 from   "
                                    << "EMP" << qint64(52) << "";
    QTest::newRow("zero rows") << "select bar,hi,mei,as2 from EMP where 1=0 and bar in (select bar from "
                               << "EMP)" << qint64(0) << "";
    QTest::newRow("trailing comment, walked count")
        << "select bar,hi,mei,as2 from EMP order by as2 desc, bar --"
        << "" << qint64(52) << "";
    QTest::newRow("empty kensaku") << ""
                                   << "EMP" << qint64(-2) << "select 文ではありません（「EMP」";
    QTest::newRow("table typed twice") << "select bar,hi,mei,as2 from emp  "
                                       << "EMP" << qint64(-2) << "テーブル名";
    QTest::newRow("unknown table") << SampleQuery << "NOPE" << qint64(-2) << "no such table";
    QTest::newRow("three columns") << "select bar,hi,mei from "
                                   << "EMP" << qint64(-2) << "4つ";
    QTest::newRow("writes refused") << "delete from "
                                    << "EMP" << qint64(-2) << "「DELETE」で始まって";
}

void TestDataSource::sqliteOpen() {
    QFETCH(QString, kensaku);
    QFETCH(QString, table);
    QFETCH(qint64, count);
    QFETCH(QString, error);
    auto source = RecordSource::open({"sqlite:sample.db", "", "", table, kensaku}, BuiltProgramDir());
    if (count == -2) {
        QVERIFY(!source.ok());
        QVERIFY2(!source.error().isEmpty() && source.error().contains(error), qPrintable(source.error()));
        return;
    }
    QVERIFY2(source.ok(), qPrintable(source.error()));
    const auto n = source.value()->count();
    QVERIFY2(n.ok(), qPrintable(n.error()));
    QCOMPARE(n.value(), count);
    QCOMPARE(source.value()->atEnd(), count == 0);
}

// The count equals the records a walk passes; seeking goes back and forth.
void TestDataSource::walkAndSeek() {
    auto opened = RecordSource::open(sampleSettings(), BuiltProgramDir());
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    RecordSource& source = *opened.value();
    const auto first = source.fields(4);
    QVERIFY2(first.ok(), qPrintable(first.error()));
    QCOMPARE(first->at(0), QString("4526018159081"));
    QCOMPARE(first->at(1), QString("緑茶ペットボトル"));
    QCOMPARE(first->at(3), QString("140"));
    QStringList codes;
    while (!source.atEnd()) {
        codes << source.fields(1)->at(0);
        QVERIFY(source.next().ok());
    }
    QCOMPARE(qint64(codes.size()), source.count().value());
    QVERIFY(source.next().ok()); // stays at the end
    QVERIFY(source.seek(2).ok());
    QCOMPARE(source.row(), 2);
    QCOMPARE(source.fields(1)->at(0), codes.at(2));
    QVERIFY(source.seek(51).ok());
    QCOMPARE(source.fields(1)->at(0), codes.at(51));
    QVERIFY(source.seek(0).ok());
    QCOMPARE(source.fields(1)->at(0), codes.at(0));
    QVERIFY(source.seek(52).ok());
    QVERIFY(source.atEnd());
    QVERIFY(!source.fields(1).ok());
    QVERIFY(!source.seek(-1).ok());
    QVERIFY(source.database().isOpen());
    QCOMPARE(source.statement(), SampleQuery + "EMP");
}

void TestDataSource::fieldErrors() {
    QTemporaryDir dir;
    makeCodesDatabase(dir.path());
    auto opened =
        RecordSource::open({"sqlite:codes.db", "", "", "codes", "select bar,hi,mei,as2 from "}, dir.path());
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    RecordSource& source = *opened.value();
    const auto missing = source.fields(5);
    QVERIFY(!missing.ok());
    QVERIFY2(missing.error().contains("5番目"), qPrintable(missing.error()));
    QVERIFY(source.next().ok());
    const auto null = source.fields(4);
    QVERIFY(!null.ok());
    QVERIFY2(null.error().contains("mei") && null.error().contains("NULL"), qPrintable(null.error()));
}

// One 13-digit code through every driver and column type: the same digits, or an error.
void TestDataSource::codesSurvive_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("exact"); // false = must be refused
    QTest::newRow("sqlite text") << "sqlite"
                                 << "bar" << true;
    QTest::newRow("sqlite integer") << "sqlite"
                                    << "num" << true;
    QTest::newRow("sqlite real") << "sqlite"
                                 << "real_code" << true;
    QTest::newRow("odbc sqlite text") << "odbc-sqlite"
                                      << "bar" << true;
    QTest::newRow("odbc sqlite integer refused") << "odbc-sqlite"
                                                 << "num" << false;
    QTest::newRow("postgresql text") << "pg"
                                     << "bar" << true;
    QTest::newRow("postgresql bigint") << "pg"
                                       << "big" << true;
    QTest::newRow("postgresql numeric") << "pg"
                                        << "num" << true;
    QTest::newRow("odbc postgresql text") << "odbc-pg"
                                          << "bar" << true;
    QTest::newRow("odbc postgresql bigint") << "odbc-pg"
                                            << "big" << true;
    QTest::newRow("odbc postgresql numeric") << "odbc-pg"
                                             << "num" << true;
}

void TestDataSource::codesSurvive() {
    QFETCH(QString, driver);
    QFETCH(QString, column);
    QFETCH(bool, exact);
    const QString kensaku = "select " + column + ",hi,mei,as2 from ";
    QTemporaryDir dir;
    DatabaseSettings settings;
    if (driver.startsWith("sqlite") || driver == "odbc-sqlite") {
        const QString path = makeCodesDatabase(dir.path());
        settings = driver == "sqlite"
                       ? DatabaseSettings{"sqlite:codes.db", "", "", "codes", kensaku}
                       : DatabaseSettings{"odbc:DRIVER={SQLite3};Database=" + path, "", "", "codes", kensaku};
    } else {
        REQUIRE_PG(pg);
        QVERIFY(preparePg(pg));
        settings = driver == "pg" ? pgSettings(pg, kensaku) : pgOdbcSettings(pg, kensaku);
    }
    auto source = RecordSource::open(settings, dir.path());
    QVERIFY2(source.ok(), qPrintable(source.error()));
    const auto record = source.value()->fields(1);
    if (exact) {
        QVERIFY2(record.ok(), qPrintable(record.error()));
        QCOMPARE(record->at(0), Code);
        // Counting on the same connection leaves the walk where it stood.
        const auto n = source.value()->count();
        QVERIFY2(n.ok(), qPrintable(n.error()));
        QCOMPARE(n.value(), qint64(driver.endsWith("pg") ? 1 : 2));
        QCOMPARE(source.value()->fields(1)->at(0), Code);
        QVERIFY(source.value()->next().ok());
        QCOMPARE(source.value()->atEnd(), driver.endsWith("pg"));
    } else {
        QVERIFY(!record.ok());
        QVERIFY2(record.error().contains("TEXT"), qPrintable(record.error()));
    }
}

// The driver's own words reach the user, trimmed.
void TestDataSource::postgresErrors_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("wrong password") << "password"
                                    << "password authentication failed";
    QTest::newRow("unknown database") << "database"
                                      << "does not exist";
    QTest::newRow("unknown table") << "table"
                                   << "does not exist";
    QTest::newRow("syntax error") << "syntax"
                                  << "syntax error";
    QTest::newRow("server not running") << "port"
                                        << "127.0.0.1";
    QTest::newRow("odbc wrong password") << "odbc-password"
                                         << "password authentication failed";
    QTest::newRow("odbc unknown table") << "odbc-table"
                                        << "does not exist";
}

void TestDataSource::postgresErrors() {
    QFETCH(QString, what);
    QFETCH(QString, fragment);
    REQUIRE_PG(pg);
    QVERIFY(preparePg(pg));
    DatabaseSettings s = what.startsWith("odbc") ? pgOdbcSettings(pg) : pgSettings(pg);
    if (what.endsWith("password"))
        s.pass += "x";
    else if (what == "database")
        s.db += "_nope";
    else if (what.endsWith("table"))
        s.table = "nope";
    else if (what == "syntax")
        s.kensaku = "select bar,hi,mei,as2 form ";
    else if (what == "port")
        s.db = QStringLiteral("postgresql://%1:1/%2").arg(pg.host, pg.db);
    const auto source = RecordSource::open(s, BuiltProgramDir());
    QVERIFY(!source.ok());
    QVERIFY2(source.error().contains(fragment), qPrintable(source.error()));
    QCOMPARE(source.error(), source.error().trimmed());
}

void TestDataSource::connectionTest_data() {
    QTest::addColumn<DatabaseSettings>("entered");
    QTest::addColumn<QString>("text"); // empty = the driver's own text
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("count");
    QTest::newRow("success") << sampleSettings() << "接続テストに成功です。接続できました。"
                             << "ステータス" << int(MessageIcon::Information) << "52";
    QTest::newRow("zero rows") << DatabaseSettings{"sqlite:sample.db", "", "", "EMP where 1=0", SampleQuery}
                               << "接続テストに成功です。接続できました。"
                               << "ステータス" << int(MessageIcon::Information) << "0";
    // Refused before it is sent, so the test cannot say that it connected.
    QTest::newRow("not a query")
        << DatabaseSettings{"sqlite:sample.db", "", "", "EMP", "create temp view v as select * from"}
        << "SQL構文が select 文ではありません（「CREATE」で始まっています）。"
           "データベースを変更するおそれがあるため、データベースに送らずに止めました。"
           "select 文でレコードを読み取るだけの構文にしてください。"
        << "設定エラー" << int(MessageIcon::None) << "";
    QTest::newRow("unknown table") << DatabaseSettings{"sqlite:sample.db", "", "", "NOPE", SampleQuery} << ""
                                   << "設定エラー" << int(MessageIcon::None) << "";
    QTest::newRow("missing file") << DatabaseSettings{"sqlite:nope.db", "", "", "EMP", SampleQuery} << ""
                                  << "設定エラー" << int(MessageIcon::None) << "";
    QTest::newRow("all empty") << DatabaseSettings{} << ""
                               << "設定エラー" << int(MessageIcon::None) << "";
}

// The entered values are stored first (the SQL text plus one blank) whatever the outcome.
void TestDataSource::connectionTest() {
    QFETCH(DatabaseSettings, entered);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QString, count);
    SettingsFixture fx;
    const ConnectionTestOutcome out = RunConnectionTest(fx.dir(), BuiltProgramDir(), entered);
    DatabaseSettings stored = entered;
    stored.kensaku += " ";
    QCOMPARE(ReadDatabaseSettings(fx.dir()).value(), stored);
    QVERIFY(out.readBack.has_value());
    QCOMPARE(*out.readBack, stored);
    QCOMPARE(out.box.title, title);
    QCOMPARE(int(out.box.icon), icon);
    QCOMPARE(out.countText, count);
    if (text.isEmpty())
        QVERIFY(!out.box.text.isEmpty());
    else
        QCOMPARE(out.box.text, text);
}

void TestDataSource::connectionTestTwiceStoresSameRecord() {
    WindowsFixture fx;
    AppFixture& app = fx.app;
    WindowRegistry& registry = fx.registry;
    auto* w = registry.load<setOracle>("setOracle");
    QVERIFY(w);
    QCOMPARE(w->entered(), sampleSettings());
    w->findChild<QPushButton*>("Command2")->click();
    const QByteArray once = app.settings.readBytes(SettingsFiles::Database);
    w->findChild<QPushButton*>("Command2")->click();
    QCOMPARE(app.settings.readBytes(SettingsFiles::Database), once);
    QCOMPARE(ReadDatabaseSettings(app.settings.dir())->kensaku, SampleQuery + " ");
    QCOMPARE(app.fakes.messages->boxes.size(), 2);
    QCOMPARE(app.fakes.messages->boxes.at(1).text, QString("接続テストに成功です。接続できました。"));
    QCOMPARE(w->findChild<QLabel*>("Label1")->text(), QString("52"));
    QCOMPARE(w->findChild<QLabel*>("Labelsql")->text(), SampleQuery + " ");
    QVERIFY(w->findChild<QLabel*>("Label1")->isHidden());
    QCOMPARE(w->entered(), sampleSettings()); // the boxes keep what was typed
}

// The window's connection test tells, after its result, that the database user could write: the test's
// own user owns the table it reads.
void TestDataSource::connectionTestWindowWarns() {
    REQUIRE_PG(server);
    QVERIFY(preparePg(server));
    WindowsFixture fx;
    auto* w = fx.registry.load<setOracle>("setOracle");
    QVERIFY(w);
    w->setEntered(pgSettings(server));
    w->findChild<QPushButton*>("Command2")->click();
    const auto& boxes = fx.app.fakes.messages->boxes;
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).text, QString("接続テストに成功です。接続できました。"));
    QCOMPARE(boxes.at(1).title, QString("警告"));
    QCOMPARE(boxes.at(1).icon, MessageIcon::Warning);
    QVERIFY2(boxes.at(1).text.contains("書き込めます") || boxes.at(1).text.contains("スーパーユーザー"),
             qPrintable(boxes.at(1).text));
}

void TestDataSource::settingsWindowLoadAndSave() {
    WindowsFixture fx;
    AppFixture& app = fx.app;
    WindowRegistry& registry = fx.registry;
    auto* w = registry.load<setOracle>("setOracle");
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("データベース設定 Oracle"));
    QCOMPARE(w->findChild<QLineEdit*>("Text5")->text(), SampleQuery);
    QCOMPARE(w->findChild<QLineEdit*>("Text3")->echoMode(), QLineEdit::Password);
    // Shown again from the menu, the open window comes forward with what was typed, not reloaded.
    w->findChild<QLineEdit*>("Text4")->setText("typed");
    QCOMPARE(registry.show("setOracle"), w);
    QCOMPARE(w->entered().table, QString("typed"));
    w->setEntered({"", "", "", "", ""});
    w->findChild<QPushButton*>("Command4")->click();
    QCOMPARE(ReadDatabaseSettings(app.settings.dir()).value(), (DatabaseSettings{"", "", "", "", " "}));
    QVERIFY(!registry.isLoaded("setOracle"));
    QCOMPARE(app.fakes.messages->boxes.size(), 1);
    QCOMPARE(app.fakes.messages->boxes.at(0).text,
             QString("設定が変更されました｡アプリケーションを再起動してください。"));
    QCOMPARE(app.fakes.messages->boxes.at(0).title, QString("設定変更"));
    QVERIFY(app.fakes.messages->boxes.at(0).icon == MessageIcon::Information);
    // Reopened, it shows the stored blank, and saving again adds one more.
    auto* again = registry.load<setOracle>("setOracle");
    QVERIFY(again && again != w);
    QCOMPARE(again->entered().kensaku, QString(" "));
    again->Command4_Click();
    QCOMPARE(ReadDatabaseSettings(app.settings.dir())->kensaku, QString("  "));
}

// Unreadable or unwritable settings: one box, the window stays and keeps what was typed.
void TestDataSource::settingsWindowFileErrors() {
    WindowsFixture fx;
    AppFixture& app = fx.app;
    WindowRegistry& registry = fx.registry;
    QFile::remove(app.settings.file(SettingsFiles::Database));
    auto* w = registry.load<setOracle>("setOracle");
    QVERIFY(w);
    QCOMPARE(app.fakes.messages->boxes.size(), 1);
    QCOMPARE(app.fakes.messages->boxes.at(0).title, QString("設定エラー"));
    QCOMPARE(w->entered(), DatabaseSettings{});

    w->setEntered(sampleSettings());
    QVERIFY(QDir(app.settings.dir()).removeRecursively());
    w->Command4_Click();
    QCOMPARE(app.fakes.messages->boxes.size(), 2);
    QCOMPARE(app.fakes.messages->boxes.at(1).title, QString("設定エラー"));
    QVERIFY(registry.isLoaded("setOracle"));
    QCOMPARE(w->entered(), sampleSettings());
    w->Command2_Click();
    QCOMPARE(app.fakes.messages->boxes.size(), 3);
    QCOMPARE(app.fakes.messages->boxes.at(2).title, QString("設定エラー"));
}

// The main menu's button: the count window with the settings used, or the warning and the message line.
void TestDataSource::countWindow_data() {
    QTest::addColumn<DatabaseSettings>("settings");
    QTest::addColumn<QString>("count"); // empty = the window cannot open
    QTest::newRow("sample") << DatabaseSettings{"sqlite:sample.db", "", "pw", "EMP", SampleQuery} << "52";
    QTest::newRow("long password, markup in the values")
        << DatabaseSettings{"sqlite:sample.db", "<b>u</b>", "a-much-longer-password", "EMP",
                            "select bar,hi,mei,as2 /* <i>x</i> */ from "}
        << "52";
    QTest::newRow("no password") << DatabaseSettings{"sqlite:sample.db", "", "", "EMP", SampleQuery} << "52";
    QTest::newRow("nothing selected")
        << DatabaseSettings{"sqlite:sample.db", "", "", "EMP where 1=0", SampleQuery} << "0";
    QTest::newRow("unknown table") << DatabaseSettings{"sqlite:sample.db", "", "", "NOPE", SampleQuery} << "";
    QTest::newRow("three columns") << DatabaseSettings{"sqlite:sample.db", "", "", "EMP",
                                                       "select bar,hi,mei from "}
                                   << "";
    QTest::newRow("not a query") << DatabaseSettings{"sqlite:sample.db", "", "", "EMP",
                                                     "create temp view v as select * from "}
                                 << "";
    QTest::newRow("unknown scheme") << DatabaseSettings{"mysql://h/d", "", "", "EMP", SampleQuery} << "";
    QTest::newRow("empty DB") << DatabaseSettings{"", "", "", "EMP", SampleQuery} << "";
    QTest::newRow("server not running")
        << DatabaseSettings{"postgresql://127.0.0.1:1/x", "u", "p", "EMP", SampleQuery} << "";
}

void TestDataSource::countWindow() {
    QFETCH(DatabaseSettings, settings);
    QFETCH(QString, count);
    WindowsFixture fx(&settings);
    AppFixture& app = fx.app;
    WindowRegistry& registry = fx.registry;
    QCOMPARE(ReadDatabaseSettings(app.settings.dir()).value(), settings);
    auto* menu = registry.load<Form1>("Form1");
    QVERIFY(menu);
    const QString lineBefore = menu->findChild<QLabel*>("Label12")->text();
    app.fakes.messages->boxes.clear();
    menu->findChild<QPushButton*>("Command3")->click();
    QVERIFY(!registry.isLoaded("Form8"));
    auto* form6 = registry.find("Form6");
    if (count.isEmpty()) {
        QVERIFY(!form6);
        QCOMPARE(app.fakes.messages->boxes.size(), 1);
        QCOMPARE(app.fakes.messages->boxes.at(0).text,
                 QString("DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。"));
        QCOMPARE(app.fakes.messages->boxes.at(0).title, QString("ERROR"));
        QVERIFY(app.fakes.messages->boxes.at(0).icon == MessageIcon::Warning);
        QCOMPARE(menu->findChild<QLabel*>("Label12")->text(),
                 QString("DBの設定が不正です。設定し直して下さい"));
        return;
    }
    QVERIFY(form6);
    QVERIFY(form6->isVisible());
    QVERIFY(app.fakes.messages->boxes.isEmpty());
    QCOMPARE(menu->findChild<QLabel*>("Label12")->text(), lineBefore);
    QCOMPARE(form6->windowTitle(), QString("データ件数確認"));
    QCOMPARE(form6->findChild<QLabel*>("Label1")->text(), count);
    QCOMPARE(form6->findChild<QLabel*>("Label7")->text(), QString("件"));
    QCOMPARE(form6->findChild<QLabel*>("Labeldb")->text(), settings.db);
    // A set password shows as eight asterisks whatever its length; the values show as they are written.
    QCOMPARE(form6->findChild<QLabel*>("Labelpass")->text(), settings.pass.isEmpty() ? "" : "********");
    QCOMPARE(form6->findChild<QLabel*>("Labeluser")->text(), settings.user);
    for (const char* value : {"Labeldb", "Labeluser", "Labelpass", "Labeltb", "Labelsql", "Label1"})
        QCOMPARE(form6->findChild<QLabel*>(value)->textFormat(), Qt::PlainText);
    QCOMPARE(form6->findChild<QLabel*>("Labeltb")->text(), settings.table);
    QCOMPARE(form6->findChild<QLabel*>("Labelsql")->text(), settings.kensaku);
    form6->findChild<QPushButton*>("Command1")->click();
    QVERIFY(!registry.isLoaded("Form6"));
}

void TestDataSource::singleStatement_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sent"); // empty = refused
    const QString refused;
    QTest::newRow("one statement") << "select bar from EMP"
                                   << "select bar from EMP";
    QTest::newRow("trailing semicolon dropped") << "select bar from EMP; \r\n"
                                                << "select bar from EMP";
    QTest::newRow("semicolon in a string") << "select bar from EMP where hi = 'a;b'"
                                           << "select bar from EMP where hi = 'a;b'";
    QTest::newRow("semicolon in a quoted name") << "select \"a;b\" from EMP"
                                                << "select \"a;b\" from EMP";
    QTest::newRow("doubled quote keeps the string open") << "select 'it''s;' from EMP"
                                                         << "select 'it''s;' from EMP";
    QTest::newRow("second statement") << "select bar,hi,mei,as2 from victim; DELETE FROM victim2" << refused;
    QTest::newRow("two trailing semicolons") << "select bar from EMP;;" << refused;
    QTest::newRow("after a closed string") << "select 'a'';' ; delete from EMP" << refused;
    QTest::newRow("quote inside a comment")
        << "select bar -- it's\n from EMP; delete from EMP; --'" << refused;
    QTest::newRow("backslash escape") << "select E'\\''; delete from EMP; --'" << refused;
    QTest::newRow("dollar quoting") << "select $$'$$; delete from EMP; --'" << refused;
    QTest::newRow("nested comment") << "select 1 /* /* */ ' */; delete from EMP; -- '" << refused;
    QTest::newRow("semicolon in a comment") << "select bar from EMP /* ; */ where 1=1" << refused;
}

// A ';' that could start a second statement is refused; quoting that databases read differently makes
// every ';' count.
void TestDataSource::singleStatement() {
    QFETCH(QString, statement);
    QFETCH(QString, sent);
    const Result<QString> r = SingleStatement(statement);
    if (sent.isEmpty()) {
        QVERIFY(!r.ok());
        QVERIFY2(r.error().contains("「;」"), qPrintable(r.error()));
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(r.value(), sent);
}

void TestDataSource::numericCodes_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value"); // as written in the INSERT
    QTest::addColumn<QString>("code");  // empty = refused
    const QString refused;
    QTest::newRow("sqlite integer") << "sqlite"
                                    << "integer"
                                    << "0712345678911" << refused;
    QTest::newRow("sqlite numeric") << "sqlite"
                                    << "numeric"
                                    << "'0712345678911'" << refused;
    QTest::newRow("sqlite real") << "sqlite"
                                 << "real"
                                 << "0712345678911" << refused;
    QTest::newRow("sqlite integer, 14 digits") << "sqlite"
                                               << "integer"
                                               << "45260181590810" << refused;
    QTest::newRow("sqlite integer, negative") << "sqlite"
                                              << "integer"
                                              << "-452601815908" << refused;
    QTest::newRow("sqlite text keeps the zero") << "sqlite"
                                                << "text"
                                                << "'0712345678911'"
                                                << "0712345678911";
    QTest::newRow("sqlite untyped text") << "sqlite"
                                         << ""
                                         << "'0712345678911'"
                                         << "0712345678911";
    QTest::newRow("postgresql bigint") << "pg"
                                       << "bigint"
                                       << "0712345678911" << refused;
    QTest::newRow("postgresql numeric") << "pg"
                                        << "numeric"
                                        << "0712345678911" << refused;
    QTest::newRow("postgresql double") << "pg"
                                       << "double precision"
                                       << "0712345678911" << refused;
    QTest::newRow("postgresql numeric with scale, 13 digits") << "pg"
                                                              << "numeric(15,2)"
                                                              << "4526018159081"
                                                              << "4526018159081";
    QTest::newRow("postgresql varchar keeps the zero") << "pg"
                                                       << "varchar(20)"
                                                       << "'0712345678911'"
                                                       << "0712345678911";
    QTest::newRow("odbc postgresql bigint") << "odbc-pg"
                                            << "bigint"
                                            << "0712345678911" << refused;
    QTest::newRow("odbc postgresql numeric") << "odbc-pg"
                                             << "numeric"
                                             << "0712345678911" << refused;
}

// A code read from a numeric column has lost its leading zeros unless it has all 13 digits: such a record
// is refused with a message naming its row and column, never passed on shortened.
void TestDataSource::numericCodes() {
    QFETCH(QString, driver);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, code);
    const QString columns = QStringLiteral("(bar %1, hi text, mei text, as2 integer)").arg(type);
    // The bad value stands in the second record, after a good one.
    const QString good = QStringLiteral("(4901234567894, 'a', 'b', 1)");
    const QString rows = good + QStringLiteral(", (%1, 'c', 'd', 2)").arg(value);
    QTemporaryDir dir;
    DatabaseSettings settings;
    std::unique_ptr<PgScratch> pg;
    if (driver == "sqlite") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "numeric-codes");
            db.setDatabaseName(dir.filePath("codes.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("create table codes " + columns));
            QVERIFY(q.exec("insert into codes values " + rows));
        }
        QSqlDatabase::removeDatabase("numeric-codes");
        settings = {"sqlite:codes.db", "", "", "codes", SampleQuery};
    } else {
        REQUIRE_PG(server);
        pg = std::make_unique<PgScratch>(server);
        QVERIFY(pg->ok());
        const QString table = pg->unique("codes");
        QVERIFY(pg->create("create table " + table + " " + columns, "drop table " + table));
        QVERIFY(pg->exec("insert into " + table + " values " + rows));
        settings = driver == "pg" ? pgSettings(server) : pgOdbcSettings(server);
        settings.table = table;
    }
    auto source = RecordSource::open(settings, dir.path());
    QVERIFY2(source.ok(), qPrintable(source.error()));
    QCOMPARE(source.value()->fields(4)->at(0), QString("4901234567894"));
    QVERIFY(source.value()->next().ok());
    const auto record = source.value()->fields(4);
    if (code.isEmpty()) {
        QVERIFY(!record.ok());
        for (const char* part : {"2行目", "(bar)", "数値型", "先頭の0"})
            QVERIFY2(record.error().contains(QString::fromUtf8(part)), qPrintable(record.error()));
    } else {
        QVERIFY2(record.ok(), qPrintable(record.error()));
        QCOMPARE(record->at(0), code);
    }
}

void TestDataSource::queryStatement_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty = sent as it is
    const QString sent;
    const QString notSelect = "select 文ではありません";
    QTest::newRow("select") << "select bar,hi,mei,as2 from EMP" << sent;
    QTest::newRow("with") << "WITH t AS (select * from EMP) select bar,hi,mei,as2 from t" << sent;
    QTest::newRow("values") << "values ('4901234567894', 'a', 'b', 1)" << sent;
    QTest::newRow("table") << "TABLE EMP" << sent;
    QTest::newRow("comments and brackets first")
        << "-- goods\n /* shelf tags */ ((select bar,hi,mei,as2 from EMP))" << sent;
    QTest::newRow("writing words in quotes")
        << "select 'delete', \"update\", bar from EMP where hi <> 'insert'" << sent;
    QTest::newRow("yen sign as a backslash") << "select bar,hi,mei,'\\' || as2 from EMP" << sent;
    QTest::newRow("Japanese names") << "select 品番,品名,名称,税込価格 from 商品" << sent;
    QTest::newRow("do block")
        << "DO 'BEGIN SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; COMMIT; DELETE FROM victim; "
           "END'"
        << "「DO」で始まって";
    QTest::newRow("copy to program") << "COPY (SELECT 1) TO PROGRAM 'touch /tmp/x'"
                                     << "「COPY」";
    QTest::newRow("vacuum into") << "VACUUM INTO '/tmp/copy.db'"
                                 << "「VACUUM」";
    QTest::newRow("call") << "call wipe()" << notSelect;
    QTest::newRow("execute") << "EXECUTE wipe" << notSelect;
    QTest::newRow("pragma") << "PRAGMA writable_schema=1" << notSelect;
    QTest::newRow("attach") << "ATTACH '/tmp/x.db' AS x" << notSelect;
    QTest::newRow("explain analyze runs it") << "EXPLAIN ANALYZE DELETE FROM victim"
                                             << "「EXPLAIN」";
    QTest::newRow("insert behind a bracket") << "(insert into victim values (1))"
                                             << "「INSERT」";
    QTest::newRow("empty") << "  -- nothing\n"
                           << "空です";
    QTest::newRow("not a word first") << "#select\nselect bar from EMP" << notSelect;
    QTest::newRow("with that deletes") << "WITH d AS (DELETE FROM victim RETURNING *) SELECT * FROM d"
                                       << "「DELETE」";
    QTest::newRow("select into makes a table") << "SELECT * INTO copy FROM victim"
                                               << "「INTO」";
    QTest::newRow("row locks") << "select bar,hi,mei,as2 from EMP FOR UPDATE"
                               << "「UPDATE」";
    QTest::newRow("word after a number") << "select 1into copy from EMP"
                                         << "「INTO」";
    QTest::newRow("hidden by a dollar quote elsewhere")
        << "WITH a AS (SELECT $$'$$), d AS (DELETE FROM victim RETURNING 1) SELECT '$$' FROM a"
        << "「DELETE」";
    QTest::newRow("hidden by a nested comment")
        << "select 1 /* /* */ , (delete from victim) /* */ */ from EMP"
        << "「DELETE」";
    QTest::newRow("hidden by a backslash") << "select '\\' , (delete from victim) --'"
                                           << "「DELETE」";
    QTest::newRow("executable comment") << "select /*! into outfile '/tmp/x' */ bar from EMP"
                                        << "「INTO」";
    QTest::newRow("comment that hides the first word elsewhere")
        << "/* /* */ DELETE FROM victim */ SELECT 1" << notSelect;
}

// Only a query is sent: its first word is SELECT, WITH, VALUES or TABLE and no word that writes stands
// outside quotes, however a database reads the quotes and comments.
void TestDataSource::queryStatement() {
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    const Result<QString> r = QueryStatement(statement);
    if (refusal.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.value(), statement);
        return;
    }
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(refusal), qPrintable(r.error()));
}

void TestDataSource::postgresStatementsOnlyRead_data() {
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<bool>("superuser");
    // VICTIM, VICTIM2 and WIPE stand for this test's objects, FILE for a file the server could write
    QTest::addColumn<QString>("kensaku");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("refusal"); // what the message says; empty = the statement is accepted
    const QString readOnly = "read-only transaction";
    const QString notSent = "データベースに送らずに止めました";
    // Writes on any connection that would let it: the walk's, the count's, the grid's.
    const QString writesWhereItMay =
        "VICTIM where case when current_setting('transaction_read_only') = 'off' then WIPE() else 1 end = 1";
    // Turns the session's default to read-write, and writes when a later run of it may.
    const QString turnsSessionReadWrite =
        "VICTIM where set_config('default_transaction_read_only', 'off', false) = 'x' or "
        "case when current_setting('transaction_read_only') = 'off' then WIPE() else 0 end = 1";
    for (const bool odbc : {false, true}) {
        const char* via = odbc ? ", odbc" : "";
        QTest::addRow("second statement in the table%s", via)
            << odbc << false << SampleQuery << "VICTIM; DELETE FROM VICTIM2"
            << "複数の文";
        QTest::addRow("delete as the statement%s", via) << odbc << false << "delete from "
                                                        << "VICTIM2" << notSent;
        QTest::addRow("select calling a writing function%s", via)
            << odbc << false << "select bar,hi,mei,as2,WIPE() from "
            << "VICTIM" << readOnly;
        QTest::addRow("writes where it may%s", via) << odbc << false << SampleQuery << writesWhereItMay << "";
        QTest::addRow("turns the session read-write%s", via)
            << odbc << false << SampleQuery << turnsSessionReadWrite << "";
        for (const bool superuser : {false, true}) {
            const char* as = superuser ? ", superuser" : "";
            QTest::addRow("do block that commits%s%s", via, as)
                << odbc << superuser
                << "DO 'BEGIN SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; COMMIT; "
                   "DELETE FROM VICTIM2; END'"
                << "" << notSent;
            QTest::addRow("with that deletes%s%s", via, as)
                << odbc << superuser
                << "WITH d AS (DELETE FROM VICTIM2 RETURNING *) select bar,hi,mei,as2 from "
                << "d" << notSent;
        }
        QTest::addRow("copy to a program%s", via) << odbc << true << "COPY (SELECT 1) TO PROGRAM 'touch FILE'"
                                                  << "" << notSent;
        QTest::addRow("copy to a server file%s", via) << odbc << true << "COPY VICTIM TO 'FILE'"
                                                      << "" << notSent;
    }
}

// Every way the data source runs the statement only reads: the statements of the issue, and a select that
// writes through a function, leave every table as it was, through the print windows' source and grid, the
// connection test and the count.
void TestDataSource::postgresStatementsOnlyRead() {
    QFETCH(bool, odbc);
    QFETCH(bool, superuser);
    QFETCH(QString, kensaku);
    QFETCH(QString, table);
    QFETCH(QString, refusal);
    REQUIRE_PG(server);
    PgScratch pg(server);
    // A folder the server's account could write in, had the statement been run.
    QTemporaryDir serverFiles;
    QVERIFY(QFile::setPermissions(serverFiles.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString written = serverFiles.filePath("written");
    QVERIFY(pg.ok());
    const QString victim = pg.unique("victim");
    const QString victim2 = pg.unique("victim2");
    const QString wipe = pg.unique("wipe");
    QVERIFY(pg.create("create table " + victim + " (bar text, hi text, mei text, as2 integer)",
                      "drop table if exists " + victim));
    QVERIFY(pg.create("create table " + victim2 + " (bar text, hi text, mei text, as2 integer)",
                      "drop table if exists " + victim2));
    QVERIFY(pg.exec("insert into " + victim + " values ('" + Code + "', 'a', 'b', 1), ('" + Code +
                    "', 'c', 'd', 2)"));
    QVERIFY(pg.exec("insert into " + victim2 + " select * from " + victim + " union all select * from " +
                    victim));
    QVERIFY(pg.create("create function " + wipe + "() returns integer language sql as $$ delete from " +
                          victim2 + "; select 1 $$",
                      "drop function if exists " + wipe + "()"));
    const auto name = [&](QString text) {
        return text.replace("VICTIM2", victim2)
            .replace("VICTIM", victim)
            .replace("WIPE", wipe)
            .replace("FILE", written);
    };
    DatabaseSettings settings =
        odbc ? pgOdbcSettings(server, name(kensaku)) : pgSettings(server, name(kensaku));
    settings.table = name(table);
    if (superuser) {
        settings.user = qEnvironmentVariable("TAGMILL_PG_ADMIN_USER");
        settings.pass = qEnvironmentVariable("TAGMILL_PG_ADMIN_PASS");
        QVERIFY2(!settings.user.isEmpty(), "TAGMILL_PG_ADMIN_* not set: run ./test.sh");
    }
    const auto untouched = [&] {
        return pg.rows(victim) == 2 && pg.rows(victim2) == 4 && !QFileInfo::exists(written);
    };

    RunEveryWay(settings, refusal, untouched);
}

void TestDataSource::sqliteStatementsOnlyRead_data() {
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QString>("kensaku"); // FILE stands for a file the statement would write
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("refusal");
    for (const bool odbc : {false, true}) {
        const char* via = odbc ? ", odbc" : "";
        QTest::addRow("vacuum into a file%s", via) << odbc << "VACUUM INTO 'FILE'"
                                                   << ""
                                                   << "「VACUUM」";
        QTest::addRow("delete%s", via) << odbc << "DELETE FROM "
                                       << "EMP"
                                       << "「DELETE」";
        QTest::addRow("attach a new file%s", via) << odbc << "ATTACH 'FILE' AS x"
                                                  << ""
                                                  << "「ATTACH」";
        QTest::addRow("reads%s", via) << odbc << SampleQuery << "EMP"
                                      << "";
    }
}

// SQLite's read-only open does not stop VACUUM INTO, and the SQLite ODBC driver opens for writing: only
// queries reach either.
void TestDataSource::sqliteStatementsOnlyRead() {
    QFETCH(bool, odbc);
    QFETCH(QString, kensaku);
    QFETCH(QString, table);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString database = dir.filePath("goods.db");
    QVERIFY(QFile::copy(BuiltProgramDir() + "/sample.db", database));
    QVERIFY(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString written = dir.filePath("written.db");
    kensaku.replace("FILE", written);
    const DatabaseSettings settings{
        odbc ? "odbc:DRIVER={SQLite3};Database=" + database : "sqlite:" + database, "", "", table, kensaku};
    const auto untouched = [&] {
        qint64 rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
            db.setDatabaseName(database);
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            QSqlQuery q(db);
            if (db.open() && q.exec("select count(*) from EMP") && q.next())
                rows = q.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase("inspect");
        return rows == 52 && !QFileInfo::exists(written);
    };
    QVERIFY(untouched());
    RunEveryWay(settings, refusal, untouched);
}

// A PostgreSQL walk runs in a read-only block, which holds a lock on the table; a window that only stands
// on a record releases it, so that the database's owner can still change the table, and the next read
// comes back to the same record.
void TestDataSource::releasedWalkHoldsNoLock() {
    REQUIRE_PG(server);
    PgScratch pg(server);
    QVERIFY(pg.ok());
    const QString table = pg.unique("walked");
    QVERIFY(pg.create("create table " + table + " (bar text, hi text, mei text, as2 integer)",
                      "drop table if exists " + table));
    QVERIFY(pg.exec("insert into " + table +
                    " values ('4901234567894', 'a', 'b', 1), ('4526018159081', "
                    "'c', 'd', 2), ('4901234567894', 'e', 'f', 3)"));
    const auto tableIsFree = [&] {
        return pg.exec("begin") && pg.exec("lock table " + table + " in access exclusive mode nowait") &&
               pg.exec("rollback");
    };
    auto source = RecordSource::open(pgSettings(server, SampleQuery, table), BuiltProgramDir());
    QVERIFY2(source.ok(), qPrintable(source.error()));
    QVERIFY(source.value()->next().ok());
    QVERIFY(!tableIsFree());
    QVERIFY(pg.exec("rollback"));
    source.value()->release();
    QVERIFY(tableIsFree());
    QCOMPARE(source.value()->row(), 1);
    const auto fields = source.value()->fields(4);
    QVERIFY2(fields.ok(), qPrintable(fields.error()));
    QCOMPARE(fields->at(1), QString("c"));
    // Walked to its end, the block is over without a release.
    QVERIFY(source.value()->next().ok() && source.value()->next().ok());
    QVERIFY(source.value()->atEnd());
    QVERIFY(tableIsFree());
}

void TestDataSource::statementsOnConnectRefused_data() {
    QTest::addColumn<QString>("extra"); // added to the ODBC connection text; VICTIM is this test's table
    QTest::addColumn<QString>("key");   // the key the refusal names; empty = accepted
    const QString insert = "insert into VICTIM values ('x', 'x', 'x', 1)";
    QTest::newRow("ConnSettings") << ";ConnSettings={" + insert + "}"
                                  << "ConnSettings";
    QTest::newRow("lower case, not braced") << ";connsettings=" + insert << "connsettings";
    QTest::newRow("abbreviation") << ";A6={" + insert + "}"
                                  << "A6";
    QTest::newRow("abbreviation with blanks") << "; a6 ={" + insert + "}"
                                              << "a6";
    QTest::newRow("inside a braced value") << ";Description={x;ConnSettings=" + insert + "}"
                                           << "ConnSettings";
    QTest::newRow("InitStmt") << ";InitStmt=" + insert << "InitStmt";
    QTest::newRow("the words as a value") << ";Description=ConnSettings A6"
                                          << "";
}

// A connection text that has the driver run statements when it connects is refused before anything
// connects, by the print windows' source, the connection test and the count alike.
void TestDataSource::statementsOnConnectRefused() {
    QFETCH(QString, extra);
    QFETCH(QString, key);
    REQUIRE_PG(server);
    PgScratch pg(server);
    QVERIFY(pg.ok());
    const QString victim = pg.unique("victim");
    QVERIFY(pg.create("create table " + victim + " (bar text, hi text, mei text, as2 integer)",
                      "drop table if exists " + victim));
    DatabaseSettings settings = pgOdbcSettings(server);
    settings.db += extra.replace("VICTIM", victim);
    settings.table = victim;
    const QString refusal = key.isEmpty() ? QString() : "接続先に「" + key + "」が指定されています";
    RunEveryWay(settings, refusal, [&] { return pg.rows(victim) == 0; });
}

void TestDataSource::countOnTheWalksConnection_data() {
    QTest::addColumn<bool>("odbc");
    QTest::newRow("postgresql") << false;
    QTest::newRow("odbc") << true;
}

// A statement that takes a lock for its session (an advisory lock) holds it after its walk has ended: a
// count on a second connection would wait for it for good. The count runs on the walk's own connection,
// and the walk goes on afterwards. (The lock timeout turns such a wait into an error here.)
void TestDataSource::countOnTheWalksConnection() {
    QFETCH(bool, odbc);
    REQUIRE_PG(server);
    QVERIFY(preparePg(server));
    PgScratch pg(server);
    QVERIFY(pg.ok());
    const QString key = QString::number(QCoreApplication::applicationPid());
    const QString kensaku = "select bar,hi,set_config('lock_timeout', '5s', false)||pg_advisory_lock(" + key +
                            ")::text||mei,as2 from ";
    const DatabaseSettings settings = odbc ? pgOdbcSettings(server, kensaku) : pgSettings(server, kensaku);
    {
        auto source = RecordSource::open(settings, BuiltProgramDir());
        QVERIFY2(source.ok(), qPrintable(source.error()));
        // Held by the walk's session: nobody else gets it.
        QCOMPARE(pg.rows("(select 1 where pg_try_advisory_lock(" + key + ")) t"), qint64(0));
        const auto n = source.value()->count();
        QVERIFY2(n.ok(), qPrintable(n.error()));
        QCOMPARE(n.value(), qint64(1));
        const auto fields = source.value()->fields(4);
        QVERIFY2(fields.ok(), qPrintable(fields.error()));
        QCOMPARE(fields->at(0), Code);
        QVERIFY(source.value()->writeAccessWarnings().ok());
    }
    SettingsFixture fx;
    const ConnectionTestOutcome test = RunConnectionTest(fx.dir(), BuiltProgramDir(), settings);
    QCOMPARE(test.box.text, QString("接続テストに成功です。接続できました。"));
    const Result<RecordCount> counted = CountConfiguredRecords(fx.dir(), BuiltProgramDir());
    QVERIFY2(counted.ok(), qPrintable(counted.error()));
    QCOMPARE(counted->count, qint64(1));
}

void TestDataSource::longCountGivenUp_data() {
    QTest::addColumn<QString>("via");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// Rows without end: a count with a bound gives up with a message instead of holding the caller, and the
// walk reads its rows as before; the source then closes without reading the rest. (The ODBC drivers here
// read every row when the statement runs, so they cannot walk such a statement at all.)
void TestDataSource::longCountGivenUp() {
    QFETCH(QString, via);
    const QString kensaku = "with recursive r(n) as (select 1 union all select n+1 from r) "
                            "select '" +
                            Code + "', 'a', 'b', n from ";
    DatabaseSettings settings{"sqlite:sample.db", "", "", "r", kensaku};
    if (via == "postgresql") {
        REQUIRE_PG(server);
        settings = pgSettings(server, kensaku, "r");
    }
    auto source = RecordSource::open(settings, BuiltProgramDir());
    QVERIFY2(source.ok(), qPrintable(source.error()));
    const auto n = source.value()->count(std::chrono::milliseconds(300));
    QVERIFY(!n.ok());
    QVERIFY2(n.error().contains("数え終わらなかった"), qPrintable(n.error()));
    for (const QString expected : {"1", "2"}) {
        const auto fields = source.value()->fields(4);
        QVERIFY2(fields.ok(), qPrintable(fields.error()));
        QCOMPARE(fields->at(3), expected);
        QVERIFY(source.value()->next().ok());
    }
    QCOMPARE(source.value()->row(), 2);
}

void TestDataSource::interruptStopsStatement_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("statement"); // runs for a minute or for ever
    const QString endless =
        "with recursive r(n) as (select 1 union all select n+1 from r) select count(*) from r";
    QTest::newRow("postgresql") << "QPSQL"
                                << "select pg_sleep(60)";
    QTest::newRow("sqlite") << "QSQLITE" << endless;
    QTest::newRow("odbc postgresql") << "QODBC"
                                     << "select pg_sleep(60)";
}

// A statement under way is stopped from another thread, and the connection serves the next one.
void TestDataSource::interruptStopsStatement() {
    QFETCH(QString, driver);
    QFETCH(QString, statement);
    const PgServer server = pgServer();
    if (driver != "QSQLITE" && !server.ok)
        QFAIL("TAGMILL_PG_* not set: start the test server with scripts/services/postgresql start ENVFILE");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, "interrupted");
        if (driver == "QSQLITE") {
            db.setDatabaseName(":memory:");
        } else if (driver == "QODBC") {
            db.setDatabaseName(
                QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3;UID=%4;"
                               "PWD={%5}")
                    .arg(server.host, server.port, server.db, server.user, server.pass));
        } else {
            db.setHostName(server.host);
            db.setPort(server.port.toInt());
            db.setDatabaseName(server.db);
            db.setUserName(server.user);
            db.setPassword(server.pass);
        }
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        {
            QueryInterrupter interrupter(db);
            QSqlQuery q(db);
            {
                InterruptAfter soon(interrupter, std::chrono::milliseconds(200));
                QVERIFY(!interrupter.exec(q, statement));
                QVERIFY(soon.fired());
            }
            interrupter.forget();
            QVERIFY2(q.lastError().isValid(), "the statement ended on its own");
            QVERIFY2(q.exec("select 1") && q.next() && q.value(0).toInt() == 1,
                     qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("interrupted");
}

void TestDataSource::writeAccessWarnings_data() {
    QTest::addColumn<QString>("user"); // who connects; see the test for each
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QStringList>("warnings"); // a part of each warning line, in order
    const QString writes = "に書き込めます(INSERT、UPDATE、DELETE または TRUNCATE の権限)";
    QTest::newRow("superuser") << "superuser" << false << QStringList{"スーパーユーザーの権限"};
    QTest::newRow("superuser, odbc") << "superuser" << true << QStringList{"スーパーユーザーの権限"};
    QTest::newRow("member of a superuser role")
        << "member of superuser" << false << QStringList{"スーパーユーザーの権限"};
    QTest::newRow("owner of the tables") << "owner" << false << QStringList{writes};
    QTest::newRow("read only") << "read only" << false << QStringList();
    QTest::newRow("read only, odbc") << "read only" << true << QStringList();
    QTest::newRow("one column to update") << "column" << false << QStringList{"表「public.GOODS」" + writes};
    QTest::newRow("member of a writer, not inheriting")
        << "member of writer" << false << QStringList{"表「public.GOODS」" + writes};
    QTest::newRow("read only, dblink installed")
        << "read only, dblink" << false << QStringList{"dblink_exec"};
    QTest::newRow("sqlite") << "sqlite" << false << QStringList();
}

// The read-only session does not stop a user who may write another way: the connection test names what
// would let the user write, and says nothing for a user who may only read.
void TestDataSource::writeAccessWarnings() {
    QFETCH(QString, user);
    QFETCH(bool, odbc);
    QFETCH(QStringList, warnings);
    SettingsFixture fx;
    if (user == "sqlite") {
        const ConnectionTestOutcome test = RunConnectionTest(fx.dir(), BuiltProgramDir(), sampleSettings());
        QVERIFY(test.connected);
        QCOMPARE(test.warnings, QStringList());
        return;
    }
    REQUIRE_PG(server);
    PgServer admin = server;
    admin.user = qEnvironmentVariable("TAGMILL_PG_ADMIN_USER");
    admin.pass = qEnvironmentVariable("TAGMILL_PG_ADMIN_PASS");
    QVERIFY2(!admin.user.isEmpty(), "TAGMILL_PG_ADMIN_* not set: run ./test.sh");
    PgScratch pg(admin);
    QVERIFY(pg.ok());
    // The table the labels come from, in a database of the test's own when dblink is to be there.
    PgServer target = server;
    std::unique_ptr<PgScratch> inTarget;
    if (user.endsWith("dblink")) {
        target.db = pg.unique("shop");
        QVERIFY(pg.create("create database " + target.db, "drop database if exists " + target.db));
        PgServer targetAdmin = admin;
        targetAdmin.db = target.db;
        inTarget = std::make_unique<PgScratch>(targetAdmin);
        QVERIFY(inTarget->ok());
        QVERIFY(inTarget->exec("create extension dblink"));
    }
    PgScratch& there = inTarget ? *inTarget : pg;
    const QString goods = there.unique("goods");
    QVERIFY(there.create("create table " + goods + " (bar text, hi text, mei text, as2 integer)",
                         "drop table if exists " + goods));
    QVERIFY(there.exec("insert into " + goods + " values ('" + Code + "', 'a', 'b', 1)"));
    const auto role = [&](const QString& stem, const QString& options) {
        const QString name = pg.unique(stem);
        pg.create("create role " + name + " " + options, "drop role if exists " + name);
        // Its privileges go first, in the database that holds them.
        there.create("select 1", "drop owned by " + name);
        return name;
    };
    DatabaseSettings settings = odbc ? pgOdbcSettings(target) : pgSettings(target);
    settings.table = goods;
    if (user == "superuser") {
        settings.user = admin.user;
        settings.pass = admin.pass;
    } else if (user == "owner") {
        QVERIFY(there.exec("alter table " + goods + " owner to " + server.user));
    } else {
        const QString name = role("labels", "login noinherit password 'labels;pw'");
        settings.user = name;
        settings.pass = "labels;pw";
        QVERIFY(there.exec("grant select on " + goods + " to " + name));
        if (user == "column")
            QVERIFY(there.exec("grant update (hi) on " + goods + " to " + name));
        if (user.startsWith("member of")) {
            const QString group = role("group", user.endsWith("superuser") ? "superuser" : "");
            if (!user.endsWith("superuser"))
                QVERIFY(there.exec("grant insert on " + goods + " to " + group));
            QVERIFY(pg.exec("grant " + group + " to " + name));
        }
    }
    const ConnectionTestOutcome test = RunConnectionTest(fx.dir(), BuiltProgramDir(), settings);
    QVERIFY2(test.connected, qPrintable(test.box.text));
    QCOMPARE(test.warnings.size(), warnings.size());
    for (int i = 0; i < warnings.size(); ++i) {
        QVERIFY2(test.warnings[i].startsWith("警告: "), qPrintable(test.warnings[i]));
        QVERIFY2(test.warnings[i].contains(warnings[i].replace("GOODS", goods)),
                 qPrintable(test.warnings[i]));
    }
}

void TestDataSource::farRowsAsAPlainRead_data() {
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("tail"); // after the statement
    for (const char* via : {"sqlite", "postgresql", "odbc sqlite", "odbc postgresql"}) {
        QTest::addRow("%s", via) << via << "";
        QTest::addRow("%s, trailing comment", via) << via << " -- the end";
        QTest::addRow("%s, trailing semicolon", via) << via << ";";
    }
    // SQLite ends a comment at the end of the text; inside another statement it would swallow the rest.
    QTest::newRow("sqlite, comment left open") << "sqlite"
                                               << " /* the end";
}

// A walk that starts at a far row, or skips ahead to one, reads the rows a plain read of the whole
// statement gives at those positions: at the first rows, across the server's batches, at the last row
// and past the end; the count is the plain read's length whatever the statement's tail.
void TestDataSource::farRowsAsAPlainRead() {
    QFETCH(QString, via);
    QFETCH(QString, tail);
    QTemporaryDir dir;
    std::unique_ptr<PgScratch> pg;
    const bool server = via.endsWith("postgresql");
    PgServer s;
    if (server) {
        REQUIRE_PG(found);
        s = found;
        pg = std::make_unique<PgScratch>(s);
        QVERIFY(pg->ok());
    }
    const QString table = makeFarTable(dir.path(), pg.get());
    QVERIFY(!table.isEmpty());
    DatabaseSettings settings;
    if (via == "sqlite")
        settings = {"sqlite:far.db", "", "", "", ""};
    else if (via == "odbc sqlite")
        settings = {"odbc:DRIVER={SQLite3};Database=" + dir.path() + "/far.db", "", "", "", ""};
    else
        settings = via == "postgresql" ? pgSettings(s) : pgOdbcSettings(s);
    settings.table.clear();
    settings.kensaku = FarQuery.arg(table) + tail;
    const QStringList plain =
        plainRead({settings.db, settings.user, settings.pass, "", FarQuery.arg(table)}, dir.path());
    QCOMPARE(plain.size(), FarRows);

    const auto rowAt = [](RecordSource& source) {
        const Result<QStringList> fields = source.fields(4);
        return fields ? fields->join(u'|') : "error: " + fields.error();
    };
    const QList<int> rows{0,    1,    2,           999,         1000,    1001,        1999,
                          2000, 2001, FarRows - 2, FarRows - 1, FarRows, FarRows + 10};
    for (const int row : rows) {
        auto opened = RecordSource::open(settings, dir.path());
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        RecordSource& source = *opened.value();
        QVERIFY(source.seek(row).ok());
        if (row >= FarRows) {
            QVERIFY(source.atEnd());
            QVERIFY(!source.fields(4).ok());
            continue;
        }
        QCOMPARE(source.row(), row);
        QCOMPARE(rowAt(source), plain[row]);
        QVERIFY(source.next().ok());
        QCOMPARE(source.atEnd(), row + 1 == FarRows);
        if (row + 1 < FarRows)
            QCOMPARE(rowAt(source), plain[row + 1]);
    }

    // One walk skipping ahead, within a batch and past it, then back, and taken up again after a count
    // and a release.
    auto opened = RecordSource::open(settings, dir.path());
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    RecordSource& source = *opened.value();
    for (const int row : {3, 500, 998, 999, 1000, 1700, 2100, 2344, 1}) {
        QVERIFY(source.seek(row).ok());
        QCOMPARE(source.row(), row);
        QCOMPARE(rowAt(source), plain[row]);
    }
    QVERIFY(source.seek(1500).ok());
    const Result<qint64> n = source.count();
    QVERIFY2(n.ok(), qPrintable(n.error()));
    QCOMPARE(n.value(), qint64(FarRows));
    QCOMPARE(rowAt(source), plain[1500]);
    QVERIFY(source.next().ok());
    source.release();
    QCOMPARE(rowAt(source), plain[1501]);
    QVERIFY(source.seek(FarRows + 1).ok());
    QVERIFY(source.atEnd());
    QVERIFY(source.seek(FarRows - 1).ok());
    QCOMPARE(rowAt(source), plain[FarRows - 1]);
}

// A walk that stops before its statement's end leaves the rest to the server unread: after a far row of
// an endless statement, the walk's session runs nothing while the walk stands on a row, holds no block
// once released, and the source closes at once.
void TestDataSource::walkLeavesTheRestUnread() {
    REQUIRE_PG(server);
    PgScratch pg(server);
    QVERIFY(pg.ok());
    const QString kensaku = "with recursive r(n) as (select 1 union all select n+1 from r) "
                            "select '" +
                            Code + "', 'a', pg_backend_pid()::text, n from ";
    auto source = RecordSource::open(pgSettings(server, kensaku, "r"), BuiltProgramDir());
    QVERIFY2(source.ok(), qPrintable(source.error()));
    QVERIFY(source.value()->seek(100000).ok());
    const auto fields = source.value()->fields(4);
    QVERIFY2(fields.ok(), qPrintable(fields.error()));
    QCOMPARE(fields->at(3), QString("100001"));
    const QString state = "(select state from pg_stat_activity where pid = " + fields->at(2) + ") t";
    const auto sessionIs = [&](const QString& what) {
        return pg.rows(state + " where state = '" + what + "'") == 1;
    };
    QVERIFY2(sessionIs("idle in transaction"), "the statement goes on running on the server");
    source.value()->release();
    QVERIFY(sessionIs("idle"));
    QVERIFY(source.value()->next().ok());
    QCOMPARE(source.value()->fields(4)->at(3), QString("100002"));
    source.value().reset();
    QTRY_COMPARE(pg.rows(state), qint64(0));
}

QTEST_MAIN(TestDataSource)
#include "test_datasource.moc"
