// The command line as a user runs it: the built tagmill program, started with no display, against the
// sample SQLite database, the PostgreSQL test server and the CUPS PDF queue. PDFs are read back with
// poppler and their barcodes decoded with zbar.
#include "cli/cli_options.h"
#include "cli/option_table.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "support/cups_queue.h"
#include "support/fixtures.h"
#include "support/full_disk.h"
#include "support/print_run_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CliRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// The environment of a scheduled job on a machine without a display: no DISPLAY, no Wayland, no Qt
// platform chosen.
// Each run has a run journal of its own, so that a run one case leaves unfinished is not told to the next.
QProcessEnvironment NoDisplay() {
    static QTemporaryDir journals;
    static int runs = 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert("XDG_STATE_HOME", journals.filePath(QString::number(++runs)));
    return env;
}

void Start(QProcess& p, const QStringList& args, const QProcessEnvironment& env) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAGMILL_EXECUTABLE), args);
}

CliRun Finish(QProcess& p) {
    CliRun r;
    if (!p.waitForFinished(300000))
        p.kill();
    p.waitForFinished();
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

CliRun Tagmill(const QStringList& args, const QProcessEnvironment& env = NoDisplay()) {
    QProcess p;
    Start(p, args, env);
    return Finish(p);
}

// A command run in `folder` with no display; `print` writes labels.pdf there.
// `wrapper` (a program and its arguments) runs the command when given.
CliRun TagmillIn(const QString& folder, const QString& command, const QString& settings,
                 const QStringList& wrapper = {}) {
    QProcess p;
    p.setWorkingDirectory(folder);
    QStringList args{command, "--settings", settings};
    if (command == "print")
        args << "--pdf"
             << "labels.pdf";
    if (wrapper.isEmpty()) {
        Start(p, args, NoDisplay());
    } else {
        p.setProcessEnvironment(NoDisplay());
        p.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(TAGMILL_EXECUTABLE)} + args);
    }
    return Finish(p);
}

// Pages of a PDF as poppler reads it; -1 when it is not a valid PDF.
int PageCount(const QString& pdf) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const QRegularExpressionMatch m = pages.match(RunTool(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString DecodePage(const QString& pdf, int page) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page"));
    const QString n = QString::number(page);
    RunTool(QStringLiteral("pdftoppm"), {"-r", "300", "-f", n, "-l", n, "-png", "-singlefile", pdf, png});
    return RunTool(QStringLiteral("zbarimg"), {"--raw", "-q", png + ".png"}).trimmed();
}

QString PageText(const QString& pdf, int page) {
    const QString n = QString::number(page);
    return RunTool(QStringLiteral("pdftotext"), {"-f", n, "-l", n, pdf, "-"})
        .normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

// A valid 13-digit code no earlier run has used, so that spooled files can be told apart by name.
QString UniqueJan() {
    QString body = QStringLiteral("2");
    for (int i = 0; i < 11; ++i)
        body += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += body[i].digitValue() * (i % 2 ? 3 : 1);
    return body + QString::number((10 - sum % 10) % 10);
}

QSqlDatabase OpenTestServer(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(qEnvironmentVariable("TAGMILL_PG_HOST"));
    db.setPort(qEnvironmentVariable("TAGMILL_PG_PORT").toInt());
    db.setDatabaseName(qEnvironmentVariable("TAGMILL_PG_DB"));
    db.setUserName(qEnvironmentVariable("TAGMILL_PG_USER"));
    db.setPassword(qEnvironmentVariable("TAGMILL_PG_PASS"));
    db.open();
    return db;
}

DatabaseSettings ServerSettings(const QString& table, const QString& password) {
    return {QStringLiteral("postgresql://%1:%2/%3")
                .arg(qEnvironmentVariable("TAGMILL_PG_HOST"), qEnvironmentVariable("TAGMILL_PG_PORT"),
                     qEnvironmentVariable("TAGMILL_PG_DB")),
            qEnvironmentVariable("TAGMILL_PG_USER"), password, table,
            QStringLiteral("select bar,hi,mei,as2 from ")};
}

DatabaseSettings SqliteSettings(const QString& path) {
    return {QStringLiteral("sqlite:") + path,
            {},
            {},
            QStringLiteral("EMP"),
            QStringLiteral("select bar,hi,mei,as2 from ")};
}

const QStringList NoArgs;

// The roff headings of the manual page's option list of one command: "--from N", "--one-job".
QStringList ManualOptions(const QString& page, const QString& command) {
    static const QRegularExpression heading(QStringLiteral("^\\.BI? (\\S+)(?: \" (.+)\")?$"));
    const QStringList lines = page.split(u'\n');
    QStringList options;
    qsizetype i = lines.indexOf(QStringLiteral(".SS ") + command);
    if (i < 0)
        return options;
    for (++i; i < lines.size() && !lines[i].startsWith(QLatin1String(".S")); ++i) {
        if (lines[i] != QLatin1String(".TP") || i + 1 >= lines.size())
            continue;
        const QRegularExpressionMatch m = heading.match(lines[i + 1]);
        const QString name = m.captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        options << (m.hasCaptured(2) ? name + u' ' + m.captured(2) : name);
    }
    return options;
}

bool IsRefusal(const QString& error) {
    return error.contains(QStringLiteral("不明なオプション")) ||
           error.contains(QStringLiteral("使えません")) || error.contains(QStringLiteral("使えます"));
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printPdf_data();
    void printPdf();
    void labelShowsSettingsAndRecord();
    void priceTooLargeStopsRun();
    void pdfPagesAtFastestLevel();
    void badCodePassedOver_data();
    void badCodePassedOver();
    void interruptKeepsValidPdf();
    void printToQueue_data();
    void printToQueue();
    void oneJobRefused();
    void countAndCheck_data();
    void countAndCheck();
    void databaseLockOfItsOwn_data();
    void databaseLockOfItsOwn();
    void signalStopsDatabase_data();
    void signalStopsDatabase();
    void runEndsBeforeEndlessRows_data();
    void runEndsBeforeEndlessRows();
    void checkSaysWhoCanWrite_data();
    void checkSaysWhoCanWrite();
    void refusedSettings_data();
    void refusedSettings();
    void writingStatementsRefused_data();
    void writingStatementsRefused();
    void badUsage_data();
    void badUsage();
    void pdfTargetNotAFile_data();
    void pdfTargetNotAFile();
    void pdfLeftoversAndOtherWriter();
    void pdfOnFullDisk();
    void freshAccount();
    void progressOnDumbTerminal_data();
    void progressOnDumbTerminal();
    void priceWithoutLocale_data();
    void priceWithoutLocale();
    void helpAndVersion();
    void optionsListedAndAccepted_data();
    void optionsListedAndAccepted();
    void noDisplayNeeded_data();
    void noDisplayNeeded();
    void pdfOntoExistingFile_data();
    void pdfOntoExistingFile();
    void pdfOverFileSizeLimit();
    void oneJobOverFileSizeLimit();
    void adjustmentsOutOfRange_data();
    void adjustmentsOutOfRange();
    void paperTooSmall_data();
    void paperTooSmall();
    void unreadableSettingsRefused_data();
    void unreadableSettingsRefused();

private:
    // A settings folder with the default files and the given database settings.
    QString settingsWith(const DatabaseSettings& database);
    QString sampleSettings() { return settingsWith(m_sampleDatabase); }
    QStringList waitForSpooled(const QString& code, int count);

    std::vector<std::unique_ptr<SettingsFixture>> m_settings;
    DatabaseSettings m_sampleDatabase;
    QStringList m_sampleCodes;
    QString m_table;
    QStringList m_serverCodes;
};

void TestCli::initTestCase() {
    if (qEnvironmentVariable("TAGMILL_PG_HOST").isEmpty() ||
        qEnvironmentVariable("TAGMILL_CUPS_PRINTER").isEmpty())
        QFAIL(
            "TAGMILL_PG_* or TAGMILL_CUPS_* not set: run ./test.sh, which starts the database server and the "
            "print queue");
    QVERIFY(QFileInfo(QStringLiteral(TAGMILL_EXECUTABLE)).isExecutable());

    // The shipped sample, reached as the default settings reach it: relative to the program's folder.
    m_sampleDatabase = SqliteSettings(QStringLiteral("sample.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sample"));
        db.setDatabaseName(BuiltProgramDir() + QStringLiteral("/sample.db"));
        QVERIFY(db.open());
        QSqlQuery q(QStringLiteral("select bar from EMP"), db);
        while (q.next())
            m_sampleCodes << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sample"));
    QVERIFY(m_sampleCodes.size() > 10);

    // 320 rows on the server: past the 300-label cap of a print window.
    m_table = QStringLiteral("tagmill_cli_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        QSqlDatabase db = OpenTestServer(QStringLiteral("setup"));
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(q.exec(
            QStringLiteral("CREATE TABLE %1 (n int, bar text, hi text, mei text, as2 int)").arg(m_table)));
        QVERIFY(db.transaction());
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(m_table)));
        for (int i = 1; i <= 320; ++i) {
            m_serverCodes << SampleJan(1000 + i);
            q.addBindValue(i);
            q.addBindValue(m_serverCodes.last());
            q.addBindValue(QStringLiteral("品目%1").arg(i));
            q.addBindValue(QStringLiteral("名称%1").arg(i));
            q.addBindValue(100 + i);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
}

void TestCli::cleanupTestCase() {
    {
        QSqlDatabase db = OpenTestServer(QStringLiteral("cleanup"));
        QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(m_table));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cleanup"));
}

QString TestCli::settingsWith(const DatabaseSettings& database) {
    m_settings.push_back(std::make_unique<SettingsFixture>());
    const QString dir = m_settings.back()->dir();
    if (!WriteDatabaseSettings(dir, database).ok())
        qFatal("cannot write the database settings of a fixture");
    return dir;
}

void TestCli::printPdf_data() {
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("first"); // 1-based rows of the first and last page
    QTest::addColumn<int>("last");  // 0: the last row of the table

    QTest::newRow("sqlite all") << false << NoArgs << 1 << 0;
    QTest::newRow("sqlite from to") << false << QStringList{"--from", "3", "--to", "7"} << 3 << 7;
    QTest::newRow("sqlite limit") << false << QStringList{"--limit", "4"} << 1 << 4;
    // Rows skipped by --from do not count against the limit.
    QTest::newRow("sqlite from and limit") << false << QStringList{"--from=20", "--limit=2"} << 20 << 21;
    QTest::newRow("sqlite to past end") << false << QStringList{"--from", "50", "--to", "9999"} << 50 << 0;
    QTest::newRow("sqlite quiet") << false << QStringList{"--quiet", "--to", "2"} << 1 << 2;
    QTest::newRow("server default cap") << true << NoArgs << 1 << 300;
    QTest::newRow("server no cap") << true << QStringList{"--limit", "0"} << 1 << 0;
    QTest::newRow("server from to") << true << QStringList{"--from", "301", "--to", "310"} << 301 << 310;
}

void TestCli::printPdf() {
    QFETCH(bool, server);
    QFETCH(QStringList, args);
    QFETCH(int, first);
    QFETCH(int, last);
    const QStringList& codes = server ? m_serverCodes : m_sampleCodes;
    if (last == 0)
        last = int(codes.size());
    const QString settings =
        server ? settingsWith(ServerSettings(m_table, qEnvironmentVariable("TAGMILL_PG_PASS")))
               : sampleSettings();
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("labels.pdf"));

    const CliRun r = Tagmill(QStringList{"print", "--settings", settings, "--pdf", pdf} + args);
    // A cap that left rows unprinted has its own status and says where to go on.
    const bool capped = last < codes.size() && !args.contains("--to") && !args.contains("--to=");
    QVERIFY2(!r.crashed && r.exitCode == (capped ? 3 : 0), qPrintable(r.err));
    QCOMPARE(PageCount(pdf), last - first + 1);
    QCOMPARE(DecodePage(pdf, 1), codes[first - 1]);
    QCOMPARE(DecodePage(pdf, last - first + 1), codes[last - 1]);
    // Nothing but the PDF is left in its folder.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labels.pdf"});
    // Standard error is no terminal here: no progress, only messages.
    QVERIFY(!r.err.contains(u'\r'));
    if (args.contains("--quiet")) {
        QCOMPARE(r.err, QString());
    } else {
        QVERIFY2(r.err.trimmed().split(u'\n').last().startsWith(
                     QStringLiteral("印刷終了。%1枚を %2 に書き出しました。").arg(last - first + 1).arg(pdf)),
                 qPrintable(r.err));
    }
    QCOMPARE(r.err.contains(QStringLiteral("--from %1 で続きを印刷できます").arg(last + 1)), capped);
}

void TestCli::labelShowsSettingsAndRecord() {
    const QString settings = sampleSettings();
    QVERIFY(WriteOutputSettings(settings, {"見出しテスト", "下段テスト", "9", "0"}).ok());
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("one.pdf"));
    const CliRun r = Tagmill({"print", "--settings", settings, "--pdf", pdf, "--to", "1"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString text = PageText(pdf, 1);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("first"));
    db.setDatabaseName(BuiltProgramDir() + QStringLiteral("/sample.db"));
    QVERIFY(db.open());
    QSqlQuery q(QStringLiteral("select hi, mei, as2 from EMP"), db);
    QVERIFY(q.next());
    for (const QString& expected : {QStringLiteral("見出しテスト"), QStringLiteral("下段テスト"),
                                    q.value(0).toString(), q.value(1).toString(), q.value(2).toString()})
        QVERIFY2(text.contains(expected.normalized(QString::NormalizationForm_KC).remove(u' ')),
                 qPrintable(expected + " / " + text));
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("first"));
}

// The command line asks zlib for level 1 for the PDF's pages: faster, a tenth larger.
void TestCli::pdfPagesAtFastestLevel() {
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("fast.pdf"));
    const CliRun r = Tagmill({"print", "--settings", sampleSettings(), "--pdf", pdf, "--to", "3"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QList<int> levels = ZlibLevelBytes(pdf);
    QVERIFY(levels.size() >= 3);
    QCOMPARE(levels, QList<int>(levels.size(), 0x01));
}

void TestCli::badCodePassedOver_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("first"); // the first row printed
    QTest::newRow("from the start") << NoArgs << 1;
    QTest::newRow("from row 3") << QStringList{"--from", "3"} << 3;
    QTest::newRow("bad row first") << QStringList{"--from", "5"} << 6;
}

// A code that cannot be a barcode gets no label: one line names its row, the run goes on to the end and
// exits 1 so that a script knows a label is missing.
void TestCli::badCodePassedOver() {
    QFETCH(QStringList, args);
    QFETCH(int, first);
    QTemporaryDir dir;
    QList<SampleRow> rows = SampleRows(8);
    // Row 5 carries a wrong check digit.
    rows[4].code[12] = QChar(u'0' + (rows[4].code[12].digitValue() + 1) % 10);
    WriteSampleDatabase(dir.filePath(QStringLiteral("goods.db")), rows);
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));

    const CliRun r =
        Tagmill(QStringList{"print", "--settings", settingsWith(SqliteSettings(dir.filePath("goods.db"))),
                            "--pdf", pdf} +
                args);
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = r.err.trimmed().split(u'\n');
    QCOMPARE(lines.filter(QStringLiteral("行目を飛ばしました")).size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("5行目を飛ばしました")) &&
                 lines.first().contains(rows[4].code),
             qPrintable(r.err));
    QStringList expected;
    for (int row = first; row <= 8; ++row)
        if (row != 5)
            expected << rows[row - 1].code;
    QVERIFY2(lines.last().startsWith(QStringLiteral("印刷終了。%1枚").arg(expected.size())),
             qPrintable(r.err));
    QCOMPARE(PageCount(pdf), int(expected.size()));
    for (int page = 1; page <= expected.size(); ++page)
        QCOMPARE(DecodePage(pdf, page), expected[page - 1]);
    QCOMPARE(QDir(dir.path()).entryList({"*.part", ".*.part"}, QDir::Files | QDir::Hidden), QStringList());
}

// A price a label cannot show exactly is a record error: the run stops on it, naming the row and value,
// rather than printing another number.
void TestCli::priceTooLargeStopsRun() {
    QTemporaryDir dir;
    QList<SampleRow> rows = SampleRows(4);
    rows[2].price = QStringLiteral("9223372036854775807");
    WriteSampleDatabase(dir.filePath(QStringLiteral("goods.db")), rows);
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    const CliRun r = Tagmill(
        {"print", "--settings", settingsWith(SqliteSettings(dir.filePath("goods.db"))), "--pdf", pdf});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("3行目で印刷を中止しました")) &&
                 r.err.contains(QStringLiteral("9223372036854775807")) &&
                 r.err.contains(QStringLiteral("--from 3 で続きを印刷できます")),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("9,223")), qPrintable(r.err));
    QCOMPARE(PageCount(pdf), 2);
}

void TestCli::interruptKeepsValidPdf() {
    QTemporaryDir dir;
    const QList<SampleRow> rows = SampleRows(20000);
    WriteSampleDatabase(dir.filePath(QStringLiteral("goods.db")), rows);
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    QProcess p;
    Start(p,
          {"print", "--settings", settingsWith(SqliteSettings(dir.filePath("goods.db"))), "--pdf", pdf,
           "--limit", "0"},
          NoDisplay());
    QVERIFY(p.waitForStarted());
    // Mid-run: once the pages being written have grown past a few labels.
    QElapsedTimer waited;
    waited.start();
    bool writing = false;
    while (!writing && p.state() == QProcess::Running && waited.elapsed() < 120000) {
        for (const QFileInfo& f :
             QDir(dir.path()).entryInfoList({".labels.pdf.*.part"}, QDir::Files | QDir::Hidden))
            writing = writing || f.size() > 64 * 1024;
        if (!writing)
            QTest::qWait(5);
    }
    QVERIFY2(writing, "the run ended before it could be interrupted");
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    const CliRun r = Finish(p);

    QCOMPARE(r.exitCode, 130);
    const int pages = PageCount(pdf);
    QVERIFY2(pages > 0 && pages < rows.size(), qPrintable(QString::number(pages)));
    QCOMPARE(DecodePage(pdf, 1), rows[0].code);
    QCOMPARE(DecodePage(pdf, pages), rows[pages - 1].code);
    QVERIFY2(r.err.contains(QStringLiteral("中断しました。")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("--from %1 で続きを印刷できます").arg(pages + 1)),
             qPrintable(r.err));
    QCOMPARE(QDir(dir.path()).entryList({".*.part"}, QDir::Files | QDir::Hidden), QStringList());
}

// Waits for the spooler's complete PDFs whose names carry the code (jobs are named after their codes).
QStringList TestCli::waitForSpooled(const QString& code, int count) {
    const QString spool = qEnvironmentVariable("TAGMILL_CUPS_PDF_DIR");
    QStringList found;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        found.clear();
        QDirIterator it(spool, {"*.pdf"}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName().contains(code))
                found << path;
        }
        // The spooler writes a file in place: it is there before it is whole.
        if (found.size() >= count &&
            std::all_of(found.begin(), found.end(), [](const QString& f) { return PageCount(f) > 0; }))
            break;
        QTest::qWait(200);
    }
    return found;
}

void TestCli::printToQueue_data() {
    QTest::addColumn<bool>("oneJob");
    QTest::newRow("one job per label") << false;
    QTest::newRow("one job") << true;
}

void TestCli::printToQueue() {
    QFETCH(bool, oneJob);
    QTemporaryDir dir;
    QList<SampleRow> rows = SampleRows(3);
    for (SampleRow& row : rows)
        row.code = UniqueJan();
    WriteSampleDatabase(dir.filePath(QStringLiteral("goods.db")), rows);
    QStringList args{"print", "--settings", settingsWith(SqliteSettings(dir.filePath("goods.db"))),
                     "--printer", qEnvironmentVariable("TAGMILL_CUPS_PRINTER")};
    if (oneJob)
        args << "--one-job";
    const CliRun r = Tagmill(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    if (oneJob) {
        // One job, named after its first label, with a page per label.
        const QStringList spooled = waitForSpooled(rows[0].code, 1);
        QCOMPARE(spooled.size(), 1);
        QCOMPARE(PageCount(spooled[0]), 3);
        QCOMPARE(DecodePage(spooled[0], 1), rows[0].code);
        QCOMPARE(DecodePage(spooled[0], 3), rows[2].code);
        QVERIFY(QFile::remove(spooled[0]));
        return;
    }
    for (const SampleRow& row : rows) {
        const QStringList spooled = waitForSpooled(row.code, 1);
        QCOMPARE(spooled.size(), 1);
        QCOMPARE(PageCount(spooled[0]), 1);
        QCOMPARE(DecodePage(spooled[0], 1), row.code);
        QVERIFY(QFile::remove(spooled[0]));
    }
}

// A single job the scheduler refuses held every label of the run: the message names the rows that were
// not printed and the --from that prints them again.
void TestCli::oneJobRefused() {
    const QString queue =
        QStringLiteral("tagmill_cli_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString device = RunTool("lpstat", {"-v", qEnvironmentVariable("TAGMILL_CUPS_PRINTER")})
                               .section(QStringLiteral(": "), 1)
                               .trimmed();
    QVERIFY2(!device.isEmpty(), "no device of the test queue");
    QVERIFY(RunCupsCommand("lpadmin", {"-p", queue, "-E", "-v", device}));
    const auto removeQueue = qScopeGuard([&] { RunCupsCommand("lpadmin", {"-x", queue}); });
    QVERIFY(RunCupsCommand("cupsreject", {queue}));
    const CliRun r = Tagmill({"print", "--settings", sampleSettings(), "--printer", queue, "--one-job",
                              "--from", "4", "--to", "6"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("4行目から6行目までのラベルは印刷していません")) &&
                 r.err.contains(QStringLiteral("--from 4 で印刷し直してください")) && r.err.count(u'\n') == 1,
             qPrintable(r.err));
}

void TestCli::countAndCheck_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("source"); // sample, server, wrong password, missing file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // a part of the message

    const QString passed = QStringLiteral("接続テストに成功です。接続できました。\n");
    QTest::newRow("count sample") << "count"
                                  << "sample" << 0 << "52\n"
                                  << "";
    QTest::newRow("count server") << "count"
                                  << "server" << 0 << "320\n"
                                  << "";
    QTest::newRow("count wrong password")
        << "count"
        << "wrong password" << 2 << ""
        << "DBの設定が不正です。設定し直して下さい[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]より設定できます。";
    QTest::newRow("count missing file") << "count"
                                        << "missing file" << 2 << ""
                                        << "データベースファイルが見つかりません";
    QTest::newRow("check sample") << "check"
                                  << "sample" << 0 << passed << "";
    // The test's user owns its tables: the check passes and says so.
    QTest::newRow("check server") << "check"
                                  << "server" << 0 << passed
                                  << "書き込めます(INSERT、UPDATE、DELETE または TRUNCATE";
    QTest::newRow("check wrong password") << "check"
                                          << "wrong password" << 1 << ""
                                          << "設定エラー: ";
    QTest::newRow("check missing file") << "check"
                                        << "missing file" << 1 << ""
                                        << "設定エラー: データベースファイルが見つかりません";
    // Settings that cannot be read are the same fault for every command.
    for (const char* command : {"count", "check", "print"})
        QTest::addRow("%s unreadable settings", command) << command << "unreadable settings" << 2 << ""
                                                         << "vururoridav2.txt";
}

void TestCli::countAndCheck() {
    QFETCH(QString, command);
    QFETCH(QString, source);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    DatabaseSettings database = m_sampleDatabase;
    if (source == "server")
        database = ServerSettings(m_table, qEnvironmentVariable("TAGMILL_PG_PASS"));
    else if (source == "wrong password")
        database = ServerSettings(m_table, QStringLiteral("not-the-password"));
    else if (source == "missing file")
        database = SqliteSettings(QStringLiteral("/nonexistent/goods.db"));
    if (source == "sample" && command == "count")
        QCOMPARE(out, QString::number(m_sampleCodes.size()) + "\n");

    const QString settings = settingsWith(database);
    if (source == "unreadable settings") {
        QFile::remove(settings + "/vururoridav2.txt");
        QVERIFY(QDir(settings).mkdir("vururoridav2.txt"));
    }
    QTemporaryDir work;
    const CliRun r = TagmillIn(work.path(), command, settings);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err) && r.err.count(u'\n') == 1, qPrintable(r.err));
    if (source == "wrong password") // the server's own words
        QVERIFY2(r.err.contains("password"), qPrintable(r.err));
    // The check tests the stored settings; unlike the window's test it writes nothing back.
    if (source != "unreadable settings")
        QCOMPARE(ReadDatabaseSettings(settings).value(), database);
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {
// A command run on a terminal of its own (script gives it one), so that print counts for its progress
// line; the shell hands its process id over before it becomes tagmill, for a signal to reach it.
void StartOnTerminal(QProcess& p, const QStringList& args, const QString& pidFile) {
    QStringList quoted;
    for (const QString& arg : QStringList{QStringLiteral(TAGMILL_EXECUTABLE)} + args)
        quoted << u'\'' + QString(arg).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    p.setProcessEnvironment(NoDisplay());
    p.start("script",
            {"-qec", QStringLiteral("echo $$ > '%1'; exec %2").arg(pidFile, quoted.join(u' ')), "/dev/null"});
}

// Active statements on the test server whose text holds `marker` (and `also`), the asking one left out.
// The walk reads its rows through a cursor, whose FETCH does not show the statement: a FETCH of the
// program counts as the statement (the tests run one command on the server at a time).
int RunningOnServer(const QString& marker, const QString& also = QString()) {
    int n = -1;
    {
        QSqlDatabase db = OpenTestServer(QStringLiteral("activity"));
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> "
                                  "pg_backend_pid() AND (position('%1' in query) > 0 OR (application_name = "
                                  "'tagmill' AND query LIKE 'FETCH %')) AND position('%2' in query) > 0")
                       .arg(marker, also)) &&
            q.next())
            n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("activity"));
    return n;
}

// Waits up to `ms` for the condition.
bool WaitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}
} // namespace

void TestCli::databaseLockOfItsOwn_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("count") << "count";
    QTest::newRow("check") << "check";
    QTest::newRow("print on a terminal, which counts first") << "print";
}

// A statement that takes a lock for its session (an advisory lock) keeps it on the connection that ran
// it: the commands count on that same connection and end. (The lock timeout turns a wait on a second
// connection into an error here, rather than a run that never ends.)
void TestCli::databaseLockOfItsOwn() {
    QFETCH(QString, command);
    DatabaseSettings database = ServerSettings(m_table, qEnvironmentVariable("TAGMILL_PG_PASS"));
    database.kensaku =
        QStringLiteral("select bar,hi,set_config('lock_timeout', '5s', false)||pg_advisory_lock(%1)"
                       "::text||mei,as2 from ")
            .arg(QCoreApplication::applicationPid());
    const QString settings = settingsWith(database);
    QTemporaryDir work;
    if (command != "print") {
        const CliRun r = TagmillIn(work.path(), command, settings);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, command == "count" ? QStringLiteral("320\n")
                                           : QStringLiteral("接続テストに成功です。接続できました。\n"));
        return;
    }
    QProcess p;
    StartOnTerminal(p,
                    {"print", "--settings", settings, "--pdf", work.filePath("labels.pdf"), "--limit", "3"},
                    work.filePath("pid"));
    const CliRun r = Finish(p);
    QVERIFY2(r.exitCode == 3, qPrintable(r.out));
    // The count arrived: the progress line has its total.
    QVERIFY2(r.out.contains(QStringLiteral("3/3枚")), qPrintable(r.out));
    QCOMPARE(PageCount(work.filePath("labels.pdf")), 3);
}

void TestCli::signalStopsDatabase_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("source");    // server, odbc or sqlite
    QTest::addColumn<QString>("statement"); // sleeps: each row takes ten minutes; endless: rows without end
    QTest::addColumn<QString>("said");
    const QString nothingSaved = QStringLiteral("中断しました。PDFファイルは作成していません。");
    QTest::newRow("print, SIGTERM while the statement sleeps") << "print" << false << SIGTERM << "server"
                                                               << "sleeps" << nothingSaved;
    QTest::newRow("print through odbc, SIGTERM while the statement sleeps")
        << "print" << false << SIGTERM << "odbc"
        << "sleeps" << nothingSaved;
    QTest::newRow("print on a terminal, Ctrl-C while it counts endless rows")
        << "print" << true << SIGINT << "server"
        << "endless" << nothingSaved;
    QTest::newRow("print on a terminal, Ctrl-C while it counts endless rows, sqlite")
        << "print" << true << SIGINT << "sqlite"
        << "endless" << nothingSaved;
    QTest::newRow("count, Ctrl-C while it counts endless rows")
        << "count" << false << SIGINT << "server"
        << "endless" << QStringLiteral("件数を数える途中で中断しました。");
    QTest::newRow("check, SIGTERM while the statement sleeps")
        << "check" << false << SIGTERM << "server"
        << "sleeps" << QStringLiteral("接続テストを中断しました。");
}

namespace {

// Settings whose statement runs long on `source` (server, odbc or sqlite): it "sleeps" (each row takes ten
// minutes) or is "endless" (rows without end). `marker` names it on the server.
DatabaseSettings SlowStatement(const QString& source, const QString& statement, const QString& marker,
                               const QString& table, const QString& serverCode, const QString& sampleCode) {
    DatabaseSettings database = ServerSettings(table, qEnvironmentVariable("TAGMILL_PG_PASS"));
    if (statement == "sleeps") {
        database.kensaku =
            QStringLiteral("select bar,hi,pg_sleep(600)::text||mei as %1,as2 from ").arg(marker);
    } else {
        database.kensaku = QStringLiteral("with recursive r(n) as (select 1 union all select n+1 from r) "
                                          "select '%1' as %2,'a','b',n from ")
                               .arg(serverCode, marker);
        database.table = QStringLiteral("r");
    }
    if (source == "odbc")
        database.db =
            QStringLiteral("odbc:DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3")
                .arg(qEnvironmentVariable("TAGMILL_PG_HOST"), qEnvironmentVariable("TAGMILL_PG_PORT"),
                     qEnvironmentVariable("TAGMILL_PG_DB"));
    else if (source == "sqlite")
        database = SqliteSettings(BuiltProgramDir() + "/sample.db");
    if (source == "sqlite") {
        database.kensaku = QStringLiteral("with recursive r(n) as (select 1 union all select n+1 from r) "
                                          "select '%1','a','b',n from ")
                               .arg(sampleCode);
        database.table = QStringLiteral("r");
    }
    return database;
}

} // namespace

// A signal while the database runs a statement stops the statement on the server, and the command ends
// at once with the signal's status: nothing printed, no PDF and no temporary file left, and no statement
// of the run still running on the server.
void TestCli::signalStopsDatabase() {
    QFETCH(QString, command);
    QFETCH(bool, terminal);
    QFETCH(int, signal);
    QFETCH(QString, source);
    QFETCH(QString, statement);
    QFETCH(QString, said);
    // Names the run's statements on the server.
    const QString marker = QStringLiteral("tagmill_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const DatabaseSettings database =
        SlowStatement(source, statement, marker, m_table, m_serverCodes.first(), m_sampleCodes.first());
    const QString settings = settingsWith(database);
    QTemporaryDir work;
    QStringList args{command, "--settings", settings};
    if (command == "print")
        args << "--pdf" << work.filePath("labels.pdf");
    QProcess p;
    if (terminal) {
        StartOnTerminal(p, args, work.filePath("pid"));
    } else {
        p.setWorkingDirectory(work.path());
        Start(p, args, NoDisplay());
    }
    QVERIFY(p.waitForStarted());
    // Signalled while the statement runs (endless rows: while they are counted), as the server shows it; for
    // SQLite a moment after the start.
    const QString counting = statement == "endless" ? QStringLiteral("COUNT(*)") : QString();
    if (source == "sqlite")
        QTest::qWait(1000);
    else
        QVERIFY2(WaitFor([&] { return RunningOnServer(marker, counting) > 0; }, 60000),
                 "the statement never ran");
    qint64 pid = p.processId();
    if (terminal) {
        QFile pidFile(work.filePath("pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        pid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(pidFile.remove());
    }
    QCOMPARE(::kill(pid_t(pid), signal), 0);
    // It ends by itself, well before the statement would (a bound for a hang, not a measure of speed).
    QVERIFY2(p.waitForFinished(10000), "still running after the signal");
    const CliRun r = Finish(p);
    QCOMPARE(r.exitCode, 128 + signal);
    const QString messages = terminal ? r.out : r.err;
    QVERIFY2(messages.contains(said), qPrintable(messages));
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    if (source != "sqlite")
        QVERIFY2(WaitFor([&] { return RunningOnServer(marker) == 0; }, 5000),
                 "the statement goes on running");
}

void TestCli::runEndsBeforeEndlessRows_data() {
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>(
        "first"); // the row of the first label; the last is the row of the first + pages - 1
    QTest::addColumn<int>("pages");
    for (const bool server : {false, true}) {
        const char* where = server ? "server" : "sqlite";
        QTest::addRow("%s, limit", where) << server << QStringList{"--limit", "5"} << 3 << 1 << 5;
        QTest::addRow("%s, from to", where)
            << server << QStringList{"--from", "1", "--to", "10"} << 0 << 1 << 10;
        QTest::addRow("%s, far rows", where)
            << server << QStringList{"--from", "200001", "--to", "200003"} << 0 << 200001 << 3;
    }
}

// A run over rows without end ends where its range or cap does, leaving the rest of the rows unread,
// and prints exactly the rows asked for.
void TestCli::runEndsBeforeEndlessRows() {
    QFETCH(bool, server);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(int, first);
    QFETCH(int, pages);
    DatabaseSettings database = server ? ServerSettings(m_table, qEnvironmentVariable("TAGMILL_PG_PASS"))
                                       : SqliteSettings(BuiltProgramDir() + "/sample.db");
    database.kensaku = QStringLiteral("with recursive r(n) as (select 1 union all select n+1 from r) "
                                      "select '%1','No.' || n,'b',n from ")
                           .arg(server ? m_serverCodes.first() : m_sampleCodes.first());
    database.table = QStringLiteral("r");
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("labels.pdf"));
    const CliRun r = Tagmill(QStringList{"print", "--settings", settingsWith(database), "--pdf", pdf} + args);
    QVERIFY2(!r.crashed && r.exitCode == status, qPrintable(r.err));
    QCOMPARE(PageCount(pdf), pages);
    // Each label's name is its row: the pages are the rows asked for.
    for (const int page : {1, pages})
        QVERIFY2(PageText(pdf, page).contains(QStringLiteral("No.%1").arg(first + page - 1)),
                 qPrintable(PageText(pdf, page)));
}

void TestCli::checkSaysWhoCanWrite_data() {
    QTest::addColumn<bool>("superuser");
    QTest::addColumn<QString>("err");
    QTest::newRow("superuser")
        << true << "警告: データベースのユーザー「%1」はスーパーユーザーの権限を持っています。";
    QTest::newRow("a user who may only read the table") << false << "";
}

// The connection test says plainly when the database user could write in spite of the read-only
// session, and still passes.
void TestCli::checkSaysWhoCanWrite() {
    QFETCH(bool, superuser);
    QFETCH(QString, err);
    DatabaseSettings database = ServerSettings(m_table, qEnvironmentVariable("TAGMILL_PG_PASS"));
    const QString reader = QStringLiteral("reader_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const auto asAdmin = [](const QStringList& statements) {
        bool done = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
            db.setHostName(qEnvironmentVariable("TAGMILL_PG_HOST"));
            db.setPort(qEnvironmentVariable("TAGMILL_PG_PORT").toInt());
            db.setDatabaseName(qEnvironmentVariable("TAGMILL_PG_DB"));
            db.setUserName(qEnvironmentVariable("TAGMILL_PG_ADMIN_USER"));
            db.setPassword(qEnvironmentVariable("TAGMILL_PG_ADMIN_PASS"));
            db.open();
            QSqlQuery q(db);
            for (const QString& statement : statements)
                done = db.isOpen() && q.exec(statement) && done;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return done;
    };
    if (superuser) {
        database.user = qEnvironmentVariable("TAGMILL_PG_ADMIN_USER");
        database.pass = qEnvironmentVariable("TAGMILL_PG_ADMIN_PASS");
        QVERIFY2(!database.user.isEmpty(), "TAGMILL_PG_ADMIN_* not set: run ./test.sh");
    } else {
        QVERIFY(asAdmin({QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'reads;only'").arg(reader),
                         QStringLiteral("GRANT SELECT ON %1 TO %2").arg(m_table, reader)}));
        database.user = reader;
        database.pass = QStringLiteral("reads;only");
    }
    const auto dropReader = qScopeGuard([&] {
        if (!superuser)
            asAdmin(
                {QStringLiteral("DROP OWNED BY %1").arg(reader), QStringLiteral("DROP ROLE %1").arg(reader)});
    });
    QTemporaryDir work;
    const CliRun r = TagmillIn(work.path(), "check", settingsWith(database));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("接続テストに成功です。接続できました。\n"));
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.startsWith(err.arg(database.user)) && r.err.count(u'\n') == 1, qPrintable(r.err));
}

void TestCli::refusedSettings_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("slip layout") << "slip" << NoArgs << "C5255 家具統一伝票";
    QTest::newRow("printer chosen per run") << "variable printer" << NoArgs << "--printer";
    QTest::newRow("offset not a number") << "bad offset" << QStringList{"--pdf", "x.pdf"} << "SIZE1";
    QTest::newRow("database unreachable")
        << "no database" << QStringList{"--pdf", "x.pdf"} << "設定エラー。データベースに接続できません。";
    QTest::newRow("settings folder missing")
        << "no folder" << QStringList{"--pdf", "x.pdf"} << "がありません";
}

void TestCli::refusedSettings() {
    QFETCH(QString, problem);
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QString settings = sampleSettings();
    if (problem == "slip")
        QVERIFY(WriteOutputSettings(settings, {"自社", OutputSettings::SlipLayoutMarker, "9", "0"}).ok());
    else if (problem == "variable printer")
        QVERIFY(WriteOutputSettings(settings, {"a", "b", "999", "1"}).ok());
    else if (problem == "bad offset") {
        PrintPositionRecord record = ReadPrintPositionRecord(settings).value();
        record.fields[PrintPositionRecord::Size1Index] = QStringLiteral("abc");
        QVERIFY(WritePrintPositionRecord(settings, record).ok());
    } else if (problem == "no database")
        settings = settingsWith(SqliteSettings(QStringLiteral("/nonexistent/goods.db")));
    else if (problem == "no folder")
        settings += QStringLiteral("/missing");
    QTemporaryDir out;
    QProcess p;
    p.setWorkingDirectory(out.path());
    Start(p, QStringList{"print", "--settings", settings} + args, NoDisplay());
    const CliRun r = Finish(p);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err) && r.err.count(u'\n') == 1, qPrintable(r.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::writingStatementsRefused_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("sqlite");
    QTest::addColumn<QString>("kensaku"); // VICTIM stands for a table of the test's own, FILE for a file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    const QString doBlock = "DO 'BEGIN SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; COMMIT; "
                            "DELETE FROM VICTIM; END'";
    for (const QString command : {"count", "check", "print"}) {
        const int exitCode = command == "check" ? 1 : 2;
        const QByteArray c = command.toUtf8();
        QTest::addRow("%s, do block", c.constData()) << command << false << doBlock << exitCode << "「DO」";
        QTest::addRow("%s, delete in a with", c.constData())
            << command << false << "WITH d AS (DELETE FROM VICTIM RETURNING *) SELECT bar,hi,mei,as2 FROM d"
            << exitCode << "「DELETE」";
        QTest::addRow("%s, vacuum into", c.constData())
            << command << true << "VACUUM INTO 'FILE'" << exitCode << "「VACUUM」";
    }
}

// Each command refuses a statement that is not a query before sending it: the table keeps its rows and no
// file is written.
void TestCli::writingStatementsRefused() {
    QFETCH(QString, command);
    QFETCH(bool, sqlite);
    QFETCH(QString, kensaku);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    const QString victim = QStringLiteral("victim_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QTemporaryDir files;
    const QString written = files.filePath("written.db");
    {
        QSqlDatabase db = OpenTestServer(QStringLiteral("victim"));
        QVERIFY(
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2").arg(victim, m_table)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("victim"));
    const auto rows = [&] {
        qint64 n = -1;
        {
            QSqlDatabase db = OpenTestServer(QStringLiteral("victim"));
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(victim)) && q.next())
                n = q.value(0).toLongLong();
            if (n == 320)
                q.exec(QStringLiteral("DROP TABLE %1").arg(victim));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("victim"));
        return n;
    };

    DatabaseSettings database =
        sqlite ? m_sampleDatabase : ServerSettings({}, qEnvironmentVariable("TAGMILL_PG_PASS"));
    database.table.clear();
    database.kensaku = kensaku.replace("VICTIM", victim).replace("FILE", written);
    QTemporaryDir out;
    const CliRun r = TagmillIn(out.path(), command, settingsWith(database));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(err) && r.err.count(u'\n') == 1, qPrintable(r.err));
    QCOMPARE(rows(), qint64(320));
    QVERIFY(!QFileInfo::exists(written));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::badUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // The value and the hint are two sentences, never run together.
    QTest::newRow("unknown command") << QStringList{"prnt"} << "不明なコマンドです:「prnt」。使い方は";
    QTest::newRow("help as a word") << QStringList{"help"} << "不明なコマンドです:「help」。使い方は";
    QTest::newRow("unknown option") << QStringList{"print", "--colour"}
                                    << "不明なオプションです:「--colour」。";
    // Options without a command never open the windows.
    QTest::newRow("short option alone") << QStringList{"-v"} << "不明なオプションです:「-v」。";
    QTest::newRow("long option alone") << QStringList{"--bogus"} << "不明なオプションです:「--bogus」。";
    QTest::newRow("help with a value") << QStringList{"--help=x"} << "不明なオプションです:「--help=x」。";
    // Numbers beyond what an option takes are told apart from text that is no number.
    QTest::newRow("row beyond range") << QStringList{"print", "--from", "9223372036854775807"}
                                      << "--from の「9223372036854775807」は大きすぎます。2147483647以下";
    QTest::newRow("row beyond 64 bits") << QStringList{"print", "--to", "99999999999999999999"}
                                        << "--to の「99999999999999999999」は大きすぎます。";
    QTest::newRow("limit beyond 64 bits") << QStringList{"print", "--limit=9223372036854775808"}
                                          << "--limit の「9223372036854775808」は大きすぎます。";
    QTest::newRow("pdf is a device") << QStringList{"print", "--pdf", "/dev/null"}
                                     << "通常のファイルではない";
    QTest::newRow("row zero") << QStringList{"print", "--from", "0"} << "--from の「0」は1以上の行番号";
    QTest::newRow("row not a number") << QStringList{"print", "--to", "ten"} << "--to の「ten」";
    QTest::newRow("to before from") << QStringList{"print", "--from", "5", "--to", "4"}
                                    << "--to(4)は --from(5)以上";
    QTest::newRow("negative limit") << QStringList{"print", "--limit", "-1"} << "--limit の「-1」は0以上";
    QTest::newRow("value missing") << QStringList{"print", "--pdf"} << "--pdf の後に値を指定してください。";
    QTest::newRow("print option on count")
        << QStringList{"count", "--limit", "3"} << "--limit は print でだけ使えます。";
    QTest::newRow("stray argument") << QStringList{"check", "now"} << "余分な引数があります:「now」";
    QTest::newRow("one job into a pdf") << QStringList{"print", "--pdf", "x.pdf", "--one-job"} << "--one-job";
    QTest::newRow("resume from a row")
        << QStringList{"print", "--from", "3", "--resume"} << "--from、--to と同時には使えません。";
    QTest::newRow("resume into a pdf")
        << QStringList{"print", "--resume", "--pdf", "x.pdf"} << "--pdf とは同時に使えません。";

    QTest::newRow("reprint rows backwards")
        << QStringList{"reprint", "1", "--rows", "5-3"} << "--rows の「5-3」は";

    QTest::newRow("unknown printer") << QStringList{"print", "--printer", "no-such-queue"}
                                     << "「no-such-queue」";
    QTest::newRow("pdf folder missing") << QStringList{"print", "--pdf", "/nonexistent/x.pdf"}
                                        << "PDFファイル「/nonexistent/x.pdf」を作成できません";
    QTest::newRow("pdf is a folder") << QStringList{"print", "--pdf", "."} << "フォルダーです";
}

void TestCli::badUsage() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QTemporaryDir out;
    QProcess p;
    p.setWorkingDirectory(out.path());
    Start(p, args + QStringList{"--settings", sampleSettings()}, NoDisplay());
    const CliRun r = Finish(p);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(err) && r.err.count(u'\n') == 1, qPrintable(r.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::pdfTargetNotAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("dangling link") << "dangling link";
    QTest::newRow("link to a device") << "link to a device";
    QTest::newRow("link to a fifo") << "link to a fifo";
}

// Only a regular file is ever replaced by the PDF: whatever else stands at the target stays as it is.
void TestCli::pdfTargetNotAFile() {
    QFETCH(QString, kind);
    QTemporaryDir out;
    const QString target = out.filePath("labels.pdf");
    const QString fifo = out.filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(kind == "fifo" ? target : fifo).constData(), 0600), 0);
    if (kind == "dangling link")
        QVERIFY(QFile::link(out.filePath("nowhere.pdf"), target));
    else if (kind == "link to a device")
        QVERIFY(QFile::link("/dev/null", target));
    else if (kind == "link to a fifo")
        QVERIFY(QFile::link(fifo, target));
    const QStringList before =
        QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const CliRun r = Tagmill({"print", "--settings", sampleSettings(), "--pdf", target, "--to", "2"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.count(u'\n') == 1 && r.err.contains(target), qPrintable(r.err));
    QCOMPARE(
        QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        before);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &st), 0);
    QVERIFY(!S_ISREG(st.st_mode));
    QVERIFY(!QFileInfo::exists(out.filePath("nowhere.pdf")));
}

// What a killed run left beside the target is removed by the next run to it; a run still writing the same
// target (its temporary file locked) makes a second run refuse, and the first run's file stays.
void TestCli::pdfLeftoversAndOtherWriter() {
    QTemporaryDir out;
    const QString target = out.filePath("labels.pdf");
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    const auto make = [&](const QString& name) {
        QFile f(out.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("%PDF-1.4 cut short") > 0 && f.flush());
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    };
    const QStringList leftovers{".labels.pdf.aB3xQz.part", ".labels.pdf.000000.part",
                                ".labels.pdf.bakup1.part"};
    // Names of the user's or of another target: kept.
    const QStringList kept{".labels.pdf.part", "labels.pdf.aB3xQz.part", ".labels.pdf.aB3xQz7.part",
                           ".other.pdf.aB3xQz.part", ".labels.pdf.backup.part"};
    for (const QString& name : leftovers + kept)
        make(name);
    CliRun r = Tagmill({"print", "--settings", sampleSettings(), "--pdf", target, "--to", "2", "--quiet"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(PageCount(target), 2);
    QStringList expected = kept + QStringList{"labels.pdf"};
    expected.sort();
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

    // Another run's temporary file, held locked as a writing run holds it.
    const QString live = out.filePath(".labels.pdf.Live01.part");
    const int fd = ::open(QFile::encodeName(live).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    QFile liveFile(live);
    QVERIFY(liveFile.open(QIODevice::ReadWrite));
    QVERIFY(liveFile.setFileTime(old, QFileDevice::FileModificationTime));
    r = Tagmill({"print", "--settings", sampleSettings(), "--pdf", target, "--to", "5"});
    ::close(fd);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("書き込み中") && r.err.contains(target) && r.err.count(u'\n') == 1,
             qPrintable(r.err));
    QVERIFY(QFileInfo::exists(live));
    QCOMPARE(PageCount(target), 2);
}

// A PDF that cannot be written says so, names the file and the system's reason, and offers no --from:
// nothing was saved and the old file is kept whole.
void TestCli::pdfOnFullDisk() {
    FullDisk disk;
    QVERIFY(disk.isValid());
    const QString target = disk.path() + "/labels.pdf";
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("old file") == 8);
    }
    const QString settings = sampleSettings();
    QVERIFY(disk.fill());
    const CliRun r = Tagmill({"print", "--settings", settings, "--pdf", target, "--limit", "0"});
    disk.release();
    QVERIFY2(!r.crashed && r.exitCode == 2, qPrintable(r.err));
    QVERIFY2(r.err.contains(target) && r.err.contains(disk.reason()), qPrintable(r.err));
    QVERIFY2(!r.err.contains("--from") && !r.err.contains("プリンター"), qPrintable(r.err));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old file"));
    QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll("filler");
    QCOMPARE(left, QStringList{"labels.pdf"});
}

// A fresh account: the default settings folder is made from the default files, as the first start of
// the windows makes it, and one line says so; a folder the user named is never made.
void TestCli::freshAccount() {
    QTemporaryDir home;
    QProcessEnvironment env = NoDisplay();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    const QString folder = home.filePath("config/tdx_ini3");
    CliRun r = Tagmill({"count"}, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QString::number(m_sampleCodes.size()) + "\n");
    QVERIFY2(r.err.contains(folder) && r.err.count(u'\n') == 1, qPrintable(r.err));
    for (const char* name : {"vururoridav.txt", "vururoridav2.txt", "vururoridav4.txt", "vururoridav5.txt"})
        QVERIFY2(QFileInfo(folder + "/" + name).isFile(), name);
    // The second time it is simply there.
    r = Tagmill({"check"}, env);
    QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), qPrintable(r.err));

    const QString named = home.filePath("named");
    for (const char* command : {"count", "check", "print"}) {
        r = Tagmill({command, "--settings", named}, env);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(named) && r.err.count(u'\n') == 1, qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(named));
    }
}

void TestCli::progressOnDumbTerminal_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("redrawn");
    QTest::newRow("dumb") << "dumb" << false;
    QTest::newRow("xterm") << "xterm" << true;
}

// On a terminal (script gives the run one) the progress line is redrawn in place, except where TERM says
// the terminal cannot: there it comes as plain lines.
void TestCli::progressOnDumbTerminal() {
    QFETCH(QString, term);
    QFETCH(bool, redrawn);
    QTemporaryDir out;
    const QString pdf = out.filePath("labels.pdf");
    QProcessEnvironment env = NoDisplay();
    env.insert("TERM", term);
    const QString command = QStringLiteral("'%1' print --settings '%2' --pdf '%3' --limit 0")
                                .arg(QStringLiteral(TAGMILL_EXECUTABLE), sampleSettings(), pdf);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("script", {"-qec", command, "/dev/null"});
    const CliRun r = Finish(p);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QRegularExpression line(
        QStringLiteral("(^|\n)\\d+/%1枚 [^\r\x1b]*\r?\n").arg(m_sampleCodes.size()));
    QVERIFY2(r.out.contains(QStringLiteral("/%1枚").arg(m_sampleCodes.size())), qPrintable(r.out));
    QCOMPARE(r.out.contains(QStringLiteral("\x1b[K")), redrawn);
    // Where it cannot be redrawn, each progress is a plain line of its own.
    QCOMPARE(r.out.contains(line), !redrawn);
}

void TestCli::priceWithoutLocale_data() {
    QTest::addColumn<QString>("lang"); // empty: LANG unset
    QTest::newRow("C.UTF-8") << "C.UTF-8";
    QTest::newRow("unset") << "";
    QTest::newRow("POSIX") << "POSIX";
}

// Under cron or a service unit the locale is C: the price still carries the yen sign.
void TestCli::priceWithoutLocale() {
    QFETCH(QString, lang);
    QProcessEnvironment env = NoDisplay();
    for (const char* name : {"LANG", "LC_ALL", "LC_MONETARY", "LC_NUMERIC", "LANGUAGE"})
        env.remove(name);
    if (!lang.isEmpty())
        env.insert("LANG", lang);
    QTemporaryDir out;
    const QString pdf = out.filePath("one.pdf");
    const CliRun r = Tagmill({"print", "--settings", sampleSettings(), "--pdf", pdf, "--to", "1"}, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("price"));
    db.setDatabaseName(BuiltProgramDir() + QStringLiteral("/sample.db"));
    QVERIFY(db.open());
    QSqlQuery q(QStringLiteral("select as2 from EMP"), db);
    QVERIFY(q.next());
    const QString price =
        QLocale(QLocale::Japanese, QLocale::Japan).toCurrencyString(q.value(0).toLongLong());
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("price"));
    const QString text = PageText(pdf, 1);
    QVERIFY2(text.contains(price.normalized(QString::NormalizationForm_KC)),
             qPrintable(price + " / " + text));
}

void TestCli::helpAndVersion() {
    const CliRun help = Tagmill({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char* item : {"print", "count", "check", "--from", "--to", "--limit", "--pdf", "--printer",
                             "--one-job", "--settings", "--quiet", "--help", "--version", "130"})
        QVERIFY2(help.out.contains(QString::fromLatin1(item)), item);
    for (const char* section : {"名前", "書式", "説明", "オプション", "終了ステータス"})
        QVERIFY2(help.out.contains(QString::fromUtf8(section)), section);

    for (const char* command : {"print", "count", "check"}) {
        const CliRun own = Tagmill({command, "--help"});
        QCOMPARE(own.exitCode, 0);
        QCOMPARE(own.err, QString());
        QVERIFY2(own.out.contains(QStringLiteral("tagmill %1 [").arg(command)), qPrintable(own.out));
        QVERIFY2(own.out.contains("終了ステータス"), qPrintable(own.out));
    }
    QVERIFY(Tagmill({"print", "--help"}).out.contains("\n    3 "));
    QVERIFY(help.out.contains("\n    3 "));

    const CliRun version = Tagmill({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("tagmill " TAGMILL_VERSION "\n"));
}

void TestCli::optionsListedAndAccepted_data() {
    QTest::addColumn<int>("command");
    // history and reprint are given a run, which they need before anything else is wrong.
    QTest::addColumn<QStringList>("before");
    for (const CliCommand command : OptionCommands) {
        const bool takesRun = command == CliCommand::History || command == CliCommand::Reprint;
        QTest::newRow(qPrintable(CommandName(command)))
            << int(command)
            << QStringList{CommandName(command)} + (takesRun ? QStringList{"1"} : QStringList{});
    }
}

// Every option of a command's table is on its --help, on the program's --help and on the manual page, and
// the manual page lists no other; the parser takes exactly these, and refuses the options of the other
// commands naming a command that does take them.
void TestCli::optionsListedAndAccepted() {
    QFETCH(int, command);
    QFETCH(QStringList, before);
    const auto cmd = CliCommand(command);
    const CliRun own = Tagmill({before.first(), "--help"});
    QCOMPARE(own.exitCode, 0);
    const QString overall = Tagmill({"--help"}).out;
    QFile manual(QStringLiteral(TAGMILL_BINARY_DIR "/packaging/tagmill.1"));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    QStringList expectedManual;
    QSet<QString> allNames{QStringLiteral("--bogus"), QStringLiteral("-x")};
    for (const CliOptionSpec& o : CliOptionTable()) {
        allNames << QString::fromLatin1(o.name);
        if (o.command != cmd)
            continue;
        const QString name = QString::fromLatin1(o.name);
        const QString shown = o.value ? name + u' ' + QString::fromUtf8(o.value) : name;
        QVERIFY2(own.out.contains(QStringLiteral("\n    ") + shown), qPrintable(shown + u'\n' + own.out));
        QVERIFY2(overall.contains(name), qPrintable(name));
        expectedManual << (o.manualValue ? name + u' ' + QString::fromUtf8(o.manualValue).remove(u'\\')
                                         : name);
    }
    QStringList listed = ManualOptions(QString::fromUtf8(manual.readAll()), before.first());
    listed.replaceInStrings(QStringLiteral("\\"), QString());
    QCOMPARE(listed, expectedManual);

    for (const QString& name : allNames) {
        const CliOptionSpec* spec = FindCliOption(cmd, name);
        const Result<CliOptions> alone = ParseCliOptions(before + QStringList{name});
        if (!spec) {
            QVERIFY2(!alone && IsRefusal(alone.error()), qPrintable(name));
            if (!name.startsWith(QLatin1String("--")) || name == QLatin1String("--bogus"))
                QVERIFY2(alone.error().startsWith(QStringLiteral("不明なオプションです:「%1」。").arg(name)),
                         qPrintable(alone.error()));
            static const QRegularExpression only(QStringLiteral("^\\S+ は (\\S+) でだけ使えます。"));
            if (const QRegularExpressionMatch m = only.match(alone.error()); m.hasMatch()) {
                bool named = false;
                for (const CliCommand other : OptionCommands)
                    named = named || (CommandName(other) == m.captured(1) && FindCliOption(other, name));
                QVERIFY2(named, qPrintable(alone.error()));
            }
        } else if (spec->value) {
            QVERIFY(!alone);
            QVERIFY2(alone.error().startsWith(name + QStringLiteral(" の後に値を指定してください。")),
                     qPrintable(alone.error()));
        } else {
            QVERIFY2(alone, qPrintable(name + u' ' + alone.error()));
            const Result<CliOptions> valued =
                ParseCliOptions(before + QStringList{name + QStringLiteral("=1")});
            QVERIFY(!valued);
            QVERIFY2(valued.error().startsWith(name + QStringLiteral(" は値をとりません。")),
                     qPrintable(valued.error()));
        }
    }
}

void TestCli::noDisplayNeeded_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("no display at all") << QString();
    // A display variable left over from a closed session must not matter either.
    QTest::newRow("stale display") << QStringLiteral(":97");
}

void TestCli::noDisplayNeeded() {
    QFETCH(QString, display);
    QProcessEnvironment env = NoDisplay();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("labels.pdf"));
    const CliRun r =
        Tagmill({"print", "--settings", sampleSettings(), "--pdf", pdf, "--to", "2", "--quiet"}, env);
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(r.err));
    // Not even the toolkit's note about a missing runtime folder reaches the user.
    QCOMPARE(r.err, QString());
    QCOMPARE(PageCount(pdf), 2);
}

namespace {
constexpr uid_t NobodyId = 65534; // nobody and nogroup on Debian

// A group for a test file other than the user's own: nogroup as root, else another group the user is in;
// nothing where the user is in no other group.
std::optional<gid_t> OtherGroup() {
    if (::geteuid() == 0)
        return gid_t(NobodyId);
    std::vector<gid_t> groups(std::size_t(std::max(0, ::getgroups(0, nullptr))));
    const int n = std::min(::getgroups(int(groups.size()), groups.data()), int(groups.size()));
    for (int i = 0; i < n; ++i)
        if (groups[std::size_t(i)] != ::getegid())
            return groups[std::size_t(i)];
    return std::nullopt;
}

struct stat StatOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// An old file at `path`: its bytes, then owner, group and mode as given (uid/gid -1: as created). A file
// given to another user is given away through password-less sudo when the tests do not run as root.
bool MakeOldFile(const QString& path, const QByteArray& bytes, mode_t mode, uid_t owner, gid_t group) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    const QByteArray native = QFile::encodeName(path);
    if (::geteuid() == 0 || owner == uid_t(-1))
        return ::chown(native.constData(), owner, group) == 0 && ::chmod(native.constData(), mode) == 0;
    const QString to = QStringLiteral("%1:%2").arg(owner).arg(group == gid_t(-1) ? ::getegid() : group);
    return ::chmod(native.constData(), mode) == 0 &&
           QProcess::execute("sudo", {"-n", "chown", to, path}) == 0;
}
} // namespace

void TestCli::pdfOntoExistingFile_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("another"); // owned by another user
    QTest::addColumn<bool>("refused");
    QTest::newRow("private") << 0600 << false << false;
    QTest::newRow("shared with the group") << 0664 << false << false;
    QTest::newRow("another's, writable by all") << 0666 << true << false;
    QTest::newRow("read-only") << 0444 << false << true;
    // Root may write any file; another's file that is not writable for others is still not replaced.
    QTest::newRow("another's, not writable by others") << 0664 << true << true;
}

// A PDF run onto an existing file replaces its content only: who owns it and who may read it stay as the
// user set them. A file the user may not write is refused before anything is written: it stays as it was
// and no temporary file is left beside it.
void TestCli::pdfOntoExistingFile() {
    QFETCH(int, mode);
    QFETCH(bool, another);
    QFETCH(bool, refused);
    QTemporaryDir out;
    // The folder is the user's: another user's file in it is still removed with it.
    const QString target = out.filePath("labels.pdf");
    const std::optional<gid_t> group =
        another && refused ? std::optional<gid_t>(gid_t(NobodyId)) : OtherGroup();
    QVERIFY(MakeOldFile(target, "old file", mode_t(mode), another ? NobodyId : uid_t(-1),
                        group.value_or(gid_t(-1))));
    const struct stat before = StatOf(target);
    const CliRun r =
        Tagmill({"print", "--settings", sampleSettings(), "--pdf", target, "--to", "2", "--quiet"});
    if (refused) {
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.count(u'\n') == 1 && r.err.contains(target) && r.err.contains(qt_error_string(EACCES)),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains("--from"), qPrintable(r.err));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old file"));
    } else {
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(PageCount(target), 2);
        if (!group)
            qInfo("the user is in no other group: the group was the user's own");
    }
    const struct stat after = StatOf(target);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    // Only root may give the new file to another user; anyone else's replaced file becomes theirs.
    QCOMPARE(after.st_uid, refused || ::geteuid() == 0 ? before.st_uid : ::geteuid());
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labels.pdf"});
}

// Under a file size limit (ulimit -f) the write that passes it fails instead of ending the program: the
// run reports it as a full disk, and the old file stays whole with nothing left beside it.
void TestCli::pdfOverFileSizeLimit() {
    QTemporaryDir out;
    const QString target = out.filePath("labels.pdf");
    QVERIFY(MakeOldFile(target, "old file", 0644, uid_t(-1), gid_t(-1)));
    const QString settings = sampleSettings();
    QProcess p;
    p.setProcessEnvironment(NoDisplay());
    // 100 of the shell's blocks (512 or 1024 bytes) hold fewer than the sample's labels.
    p.start("sh", {"-c", "ulimit -f 100 && exec \"$0\" \"$@\"", QStringLiteral(TAGMILL_EXECUTABLE), "print",
                   "--settings", settings, "--pdf", target, "--limit", "0"});
    const CliRun r = Finish(p);
    QVERIFY2(!r.crashed && r.exitCode == 2, qPrintable(QStringLiteral("%1 %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.contains(target) && r.err.contains(qt_error_string(EFBIG)), qPrintable(r.err));
    QVERIFY2(!r.err.contains("--from"), qPrintable(r.err));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old file"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labels.pdf"});
}

// A single job is spooled to a temporary file as it is made: under a file size limit the write that passes
// it fails instead of ending the program, the run names the file and the system's reason, nothing reaches
// the queue and the temporary file is gone. The queue takes whole pages of raster, so its first label
// passes the limit long before the run journal's few pages do.
void TestCli::oneJobOverFileSizeLimit() {
    const QString queue =
        QStringLiteral("tagmill_cli_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QVERIFY(RunCupsCommand("lpadmin", {"-p", queue, "-E", "-v", "socket://127.0.0.1:9", "-m",
                                       "drv:///sample.drv/laserjet.ppd"}));
    const auto removeQueue = qScopeGuard([&] {
        RunCupsCommand("cancel", {"-a", queue});
        RunCupsCommand("lpadmin", {"-x", queue});
    });
    QVERIFY(RunCupsCommand("cupsdisable", {queue}));
    QTemporaryDir spool;
    QProcessEnvironment env = NoDisplay();
    env.insert("TMPDIR", spool.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("sh", {"-c", "ulimit -f 2000 && exec \"$0\" \"$@\"", QStringLiteral(TAGMILL_EXECUTABLE), "print",
                   "--settings", sampleSettings(), "--printer", queue, "--one-job", "--limit", "0"});
    const CliRun r = Finish(p);
    QVERIFY2(!r.crashed && r.exitCode == 1, qPrintable(QStringLiteral("%1 %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.contains("印刷ジョブを一時ファイル「" + spool.path()) &&
                 r.err.contains(qt_error_string(EFBIG)),
             qPrintable(r.err));
    QCOMPARE(QDir(spool.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QCOMPARE(RunTool("lpstat", {"-o", queue}).trimmed(), QString());
}

void TestCli::adjustmentsOutOfRange_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("err");
    const QString range = QStringLiteral("」は -20 から 20 までの範囲にありません。");
    const int x = PrintPositionRecord::Size1Index;
    const int y = PrintPositionRecord::Size2Index;
    const int a = PrintPositionRecord::Size3Index;
    QTest::newRow("SIZE1 just past the slider") << x << "20.5"
                                                << "（SIZE1）「20.5" + range;
    QTest::newRow("SIZE1 smallest int") << x << "-2147483648"
                                        << "（SIZE1）「-2147483648" + range;
    QTest::newRow("SIZE2 exponent form") << y << "1e6"
                                         << "（SIZE2）「1e6" + range;
    // Beyond a double: out of range like any other number, shown cut to keep the message one line.
    QTest::newRow("SIZE2 huge") << y << QString(400, u'9') << "（SIZE2）「" + QString(40, u'9') + "…" + range;
    QTest::newRow("SIZE2 huge exponent") << y << "-1e999"
                                         << "（SIZE2）「-1e999" + range;
    QTest::newRow("SIZE3 texts over the barcode") << a << "25"
                                                  << "（SIZE3）「25" + range;
    QTest::newRow("SIZE3 1000") << a << "1000"
                                << "（SIZE3）「1000" + range;
    QTest::newRow("SIZE3 exponent form") << a << "1e6"
                                         << "（SIZE3）「1e6" + range;
    QTest::newRow("SIZE3 smallest int") << a << "-2147483648"
                                        << "（SIZE3）「-2147483648」では文字が小さすぎて";
}

// An adjustment the position window could not have set is a settings error before the first label, at
// any size: nothing is drawn, nothing written, and no --from offered.
void TestCli::adjustmentsOutOfRange() {
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, err);
    const QString settings = sampleSettings();
    PrintPositionRecord record = ReadPrintPositionRecord(settings).value();
    record.fields[field] = value;
    QVERIFY(WritePrintPositionRecord(settings, record).ok());
    QTemporaryDir out;
    QProcess p;
    p.setWorkingDirectory(out.path());
    Start(p, {"print", "--settings", settings, "--pdf", "x.pdf"}, NoDisplay());
    const CliRun r = Finish(p);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.count(u'\n') == 1 && r.err.contains(err) && !r.err.contains("--from"), qPrintable(r.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::paperTooSmall_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("pdf") << QStringList{"--pdf", "x.pdf"};
    QTest::newRow("queue") << QStringList{"--printer", qEnvironmentVariable("TAGMILL_CUPS_PRINTER")};
}

// A paper that cannot hold a label's barcode is a usage error before the first label, whatever the
// adjustments.
void TestCli::paperTooSmall() {
    QFETCH(QStringList, args);
    QTemporaryDir out;
    QProcess p;
    p.setWorkingDirectory(out.path());
    Start(p, QStringList{"print", "--settings", sampleSettings(), "--paper", "5x5mm"} + args, NoDisplay());
    const CliRun r = Finish(p);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.count(u'\n') == 1 && r.err.contains("用紙「5x5mm」はラベルには小さすぎます") &&
                 !r.err.contains("--from"),
             qPrintable(r.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::unreadableSettingsRefused_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("problem");
    for (const char* command : {"print", "count", "check"})
        QTest::addRow("%s, folder not searchable", command) << command << "folder";
    QTest::newRow("print, output record shorter than its header") << "print"
                                                                  << "short record";
}

// A settings folder the user may not read is told apart from a missing one, and an output record that
// lost values is refused naming the file: status 2, and nothing written.
void TestCli::unreadableSettingsRefused() {
    QFETCH(QString, command);
    QFETCH(QString, problem);
    const QString settings = sampleSettings();
    QString err;
    if (problem == "folder") {
        QCOMPARE(::chmod(QFile::encodeName(settings).constData(), 0), 0);
        err =
            QStringLiteral("設定フォルダー %1 を読み込めません。(%2)").arg(settings, qt_error_string(EACCES));
    } else {
        QFile f(settings + "/" + SettingsFiles::Output);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n\"a\",\"b\"\r\n") > 0);
        err = SettingsFiles::Output + QStringLiteral(" のレコードは 2 項目しかありません");
    }
    const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(settings).constData(), 0700); });
    QTemporaryDir out;
    // Root reads any folder: without the capabilities that let it, it meets the mode as a user does.
    const CliRun r =
        TagmillIn(out.path(), command, settings,
                  ::geteuid() == 0 ? QStringList{"setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                                   : QStringList{});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
