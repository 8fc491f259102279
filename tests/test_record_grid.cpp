// The print windows' record grid over a table of 5,000 rows on SQLite and on the test PostgreSQL server:
// what it shows at any row is what a plain read of the statement gives there, and it holds a few pages
// whatever has been scrolled through.
#include "datasource/record_source.h"
#include "printing/record_grid.h"
#include "settings/records.h"
#include "support/fixtures.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {
constexpr int Rows = 5000;
const QString Statement = QStringLiteral("select bar,hi,mei,as2 from ");

using Values = QList<QList<QVariant>>;

// One table of `Rows` records, made, read plainly and changed on the test's own connection: the row
// number from 1 as text and as an integer price, and the name NULL on the last row of every page.
class GridTable {
public:
    // `wide`: each row carries 640 more bytes (PostgreSQL), so that a few tens of thousands make a large
    // table.
    explicit GridTable(const QString& driver, int rows = Rows, bool wide = false)
        : m_postgres(driver == "postgresql"), m_connection(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_postgres ? "QPSQL" : "QSQLITE", m_connection);
        if (m_postgres) {
            m_table = "grid_" + QUuid::createUuid().toString(QUuid::Id128);
            db.setHostName(qEnvironmentVariable("TAGMILL_PG_HOST"));
            db.setPort(qEnvironmentVariable("TAGMILL_PG_PORT").toInt());
            db.setDatabaseName(qEnvironmentVariable("TAGMILL_PG_DB"));
            db.setUserName(qEnvironmentVariable("TAGMILL_PG_USER"));
            db.setPassword(qEnvironmentVariable("TAGMILL_PG_PASS"));
            m_ok =
                !db.hostName().isEmpty() && db.open() && exec("set client_min_messages = warning") &&
                exec(QString("create table %1 as select lpad(i::text, 13, '0') as bar, 'item ' || i as hi, "
                             "case when i % %2 = 0 then null else 'name ' || i end as mei, 100 + i as as2%4 "
                             "from generate_series(1, %3) as i")
                         .arg(m_table)
                         .arg(RecordGrid::PageRows)
                         .arg(rows)
                         .arg(wide ? ", repeat(md5(i::text), 20) as pad" : ""));
        } else {
            m_table = "EMP";
            // A writer that finds the file locked is told so at once.
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
            db.setDatabaseName(m_dir.filePath("grid.db"));
            m_ok =
                m_dir.isValid() && db.open() &&
                exec("create table EMP (bar text, hi text, mei text, as2 integer)") &&
                exec(QString("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                             "insert into EMP select printf('%013d', i), 'item ' || i, "
                             "case when i % %2 = 0 then null else 'name ' || i end, 100 + i from n")
                         .arg(rows)
                         .arg(RecordGrid::PageRows)) &&
                exec("create table side (x integer)");
        }
    }
    ~GridTable() {
        if (m_postgres && m_ok)
            exec("drop table if exists " + m_table);
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    GridTable(const GridTable&) = delete;
    GridTable& operator=(const GridTable&) = delete;

    bool ok() const { return m_ok; }
    QString table() const { return m_table; }
    DatabaseSettings settings() const {
        if (!m_postgres)
            return {"sqlite:" + m_dir.filePath("grid.db"), "", "", m_table, Statement};
        return {QString("postgresql://%1:%2/%3")
                    .arg(qEnvironmentVariable("TAGMILL_PG_HOST"), qEnvironmentVariable("TAGMILL_PG_PORT"),
                         qEnvironmentVariable("TAGMILL_PG_DB")),
                qEnvironmentVariable("TAGMILL_PG_USER"), qEnvironmentVariable("TAGMILL_PG_PASS"), m_table,
                Statement};
    }
    bool exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (q.exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    // The statement's rows as a plain forward read gives them.
    Values plainRead() {
        Values rows;
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        if (!q.exec(Statement + m_table))
            return rows;
        while (q.next())
            rows << QList<QVariant>{q.value(0), q.value(1), q.value(2), q.value(3)};
        return rows;
    }
    // Whether a writer gets the table now: a reader's open transaction (a lock on the table, a lock on
    // the SQLite file) would stop it.
    bool writable() {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        if (m_postgres) {
            const bool locked =
                q.exec("begin") && q.exec("lock table " + m_table + " in access exclusive mode nowait");
            q.exec("rollback");
            return locked;
        }
        const bool written =
            q.exec("begin immediate") && q.exec("insert into side values (1)") && q.exec("commit");
        if (!written)
            q.exec("rollback");
        return written;
    }

private:
    bool m_postgres;
    QString m_connection;
    QString m_table;
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// How the grid's row differs from the plain read's; empty when it shows the same values, of the same
// types, NULL as nothing.
QString Difference(const RecordGrid& grid, const Values& plain, int row) {
    for (int c = 0; c < 4; ++c) {
        const QVariant shown = grid.data(grid.index(row, c));
        const QVariant& read = plain.value(row).value(c);
        const bool same =
            read.isNull() ? !shown.isValid() : shown.metaType() == read.metaType() && shown == read;
        if (!same)
            return QString("row %1, column %2: shown %3 (%4), read %5 (%6)")
                .arg(row)
                .arg(c)
                .arg(shown.toString(), shown.typeName(), read.toString(), read.typeName());
    }
    return {};
}

void DriverRows() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// The table, its plain read and a grid over it, or a failure to make them.
struct GridFixture {
    explicit GridFixture(const QString& driver) : table(driver) {
        if (!table.ok())
            return;
        plain = table.plainRead();
        Result<std::unique_ptr<RecordSource>> opened =
            RecordSource::open(table.settings(), BuiltProgramDir());
        if (!opened) {
            error = opened.error();
            return;
        }
        source = std::move(opened.value());
        Result<std::unique_ptr<RecordGrid>> made = RecordGrid::open(*source);
        if (!made) {
            error = made.error();
            return;
        }
        grid = std::move(made.value());
        // As the print windows do: the source's walk holds nothing while the grid is shown.
        source->release();
    }
    bool ok() const { return grid && plain.size() == Rows; }

    GridTable table;
    Values plain;
    QString error;
    std::unique_ptr<RecordSource> source;
    std::unique_ptr<RecordGrid> grid;
};
} // namespace

#define GRID_FIXTURE(fx)                                                                                     \
    QFETCH(QString, driver);                                                                                 \
    GridFixture fx(driver);                                                                                  \
    QVERIFY2(fx.table.ok(), "the table could not be made (PostgreSQL: run ./test.sh for TAGMILL_PG_*)");     \
    QVERIFY2(fx.ok(), qPrintable(fx.error))

class TestRecordGrid : public QObject {
    Q_OBJECT
private slots:
    void showsWhatAPlainReadGives_data() { DriverRows(); }
    void showsWhatAPlainReadGives();
    void scrollingThroughHoldsFewPages_data() { DriverRows(); }
    void scrollingThroughHoldsFewPages();
    void idleGridLeavesTheTableFree_data() { DriverRows(); }
    void idleGridLeavesTheTableFree();
    void rowsDeletedAfterTheCountStayEmpty_data() { DriverRows(); }
    void rowsDeletedAfterTheCountStayEmpty();
    void failedReadsLeaveCellsEmpty_data() { DriverRows(); }
    void failedReadsLeaveCellsEmpty();
    void largeTableKeepsRowNumbers();
};

// The count, the statement's column names, rows numbered from 1, and the cells of the first row, the
// rows at a page's edges and the last, visited as a user jumps: to the end, back to the start, between.
void TestRecordGrid::showsWhatAPlainReadGives() {
    GRID_FIXTURE(fx);
    const RecordGrid& grid = *fx.grid;
    QCOMPARE(grid.rowCount(), Rows);
    QCOMPARE(grid.columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < grid.columnCount(); ++c)
        headers << grid.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"bar", "hi", "mei", "as2"}));
    QCOMPARE(grid.headerData(0, Qt::Vertical).toInt(), 1);
    QCOMPARE(grid.headerData(Rows - 1, Qt::Vertical).toInt(), Rows);
    QVERIFY(fx.grid->ensureRow(0) && fx.grid->ensureRow(Rows - 1));
    QVERIFY(!fx.grid->ensureRow(Rows) && !fx.grid->ensureRow(-1));
    const int page = RecordGrid::PageRows;
    for (int row : {Rows - 1, 0, page - 1, page, page + 1, Rows / 2, Rows - page - 1, Rows - page, Rows - 2})
        QVERIFY2(Difference(grid, fx.plain, row).isEmpty(), qPrintable(Difference(grid, fx.plain, row)));
    // The page edge's name is the table's NULL.
    QVERIFY(!grid.data(grid.index(page - 1, 2)).isValid());
    QVERIFY(!grid.data(grid.index(Rows, 0)).isValid());
}

// Every row, down to the end and back up to the start, as the plain read has it, while the rows held
// stay within a few pages.
void TestRecordGrid::scrollingThroughHoldsFewPages() {
    GRID_FIXTURE(fx);
    const int bound = RecordGrid::PageRows * RecordGrid::HeldPages;
    QVERIFY(bound < Rows);
    int most = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < Rows; ++i) {
            const int row = pass == 0 ? i : Rows - 1 - i;
            const QString difference = Difference(*fx.grid, fx.plain, row);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            most = std::max(most, fx.grid->heldRows());
        }
    }
    QVERIFY2(most <= bound, qPrintable(QString::number(most)));
    QVERIFY(fx.grid->heldRows() > 0);
}

// A grid left standing on a far page holds no lock or transaction: a writer gets the table.
void TestRecordGrid::idleGridLeavesTheTableFree() {
    GRID_FIXTURE(fx);
    QVERIFY(Difference(*fx.grid, fx.plain, Rows / 2 + 7).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(fx.table.writable(), 10000);
    QVERIFY(Difference(*fx.grid, fx.plain, Rows / 2 + 8).isEmpty());
}

// Rows deleted between the count and the read: the page comes back short and its last cells stay empty.
void TestRecordGrid::rowsDeletedAfterTheCountStayEmpty() {
    GRID_FIXTURE(fx);
    const int kept = Rows - RecordGrid::PageRows / 2;
    QVERIFY(fx.table.exec(QString("delete from %1 where as2 > %2").arg(fx.table.table()).arg(100 + kept)));
    QCOMPARE(fx.grid->rowCount(), Rows);
    QVERIFY(Difference(*fx.grid, fx.plain, kept - 1).isEmpty());
    for (int row : {kept, Rows - 1})
        for (int c = 0; c < 4; ++c)
            QVERIFY(!fx.grid->data(fx.grid->index(row, c)).isValid());
}

// Reads that fail while scrolling (the table is gone) leave their cells empty and say so in one line.
void TestRecordGrid::failedReadsLeaveCellsEmpty() {
    GRID_FIXTURE(fx);
    QVERIFY(fx.table.exec("drop table " + fx.table.table()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^一覧のレコードを読み込めませんでした: "));
    QTest::failOnWarning(QRegularExpression("."));
    for (int row : {Rows / 2, Rows - 1, RecordGrid::PageRows * 3})
        for (int c = 0; c < 4; ++c)
            QVERIFY(!fx.grid->data(fx.grid->index(row, c)).isValid());
    // What was read at open still shows.
    QVERIFY(Difference(*fx.grid, fx.plain, 0).isEmpty());
}

// A PostgreSQL table larger than a quarter of the server's buffers, which another session scanned part-way:
// the server would start the next plain scan where that one stopped. The grid and a run still find each
// record at its own row.
void TestRecordGrid::largeTableKeepsRowNumbers() {
    const int rows = 60000;
    GridTable table("postgresql", rows, true);
    QVERIFY2(table.ok(), "the table could not be made (run ./test.sh for TAGMILL_PG_*)");
    const QString first = QStringLiteral("0000000000001");
    QVERIFY(table.exec("begin") &&
            table.exec("declare part_way no scroll cursor for select * from " + table.table()) &&
            table.exec("move 45000 in part_way") && table.exec("close part_way") && table.exec("commit"));
    // The fault this guards against: a plain read on another connection now starts mid-table.
    QVERIFY(table.plainRead().value(0).value(0).toString() != first);

    Result<std::unique_ptr<RecordSource>> source = RecordSource::open(table.settings(), BuiltProgramDir());
    QVERIFY2(source, qPrintable(source.error()));
    Result<std::unique_ptr<RecordGrid>> grid = RecordGrid::open(*source.value());
    QVERIFY2(grid, qPrintable(grid.error()));
    source.value()->release();
    // Rows off the pages' edges: a page's last row has a NULL name, which a run refuses.
    for (const int row : {1, rows / 2 + 1, rows - 1}) {
        const QString expected = QString::number(row).rightJustified(13, u'0');
        QVERIFY(grid.value()->ensureRow(row - 1));
        QCOMPARE(grid.value()->data(grid.value()->index(row - 1, 0)).toString(), expected);
        QVERIFY(source.value()->seek(row - 1));
        const Result<QStringList> fields = source.value()->fields(4);
        QVERIFY2(fields, qPrintable(fields.error()));
        QCOMPARE(fields.value().value(0), expected);
        source.value()->release();
    }
}

QTEST_GUILESS_MAIN(TestRecordGrid)
#include "test_record_grid.moc"
