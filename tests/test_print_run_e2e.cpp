// End to end: records from SQLite and PostgreSQL printed by the print windows on the real CUPS PDF queue;
// every label is its own spool job whose barcode scans to its record's code.
#include "adapters/cups/cups_flow.h"
#include "adapters/cups/cups_job.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "adapters/qt/unfinished_runs.h"
#include "common/fonts.h"
#include "journal/journal.h"
#include "printing/run_preparation.h"
#include "settings/records.h"
#include "support/cups_queue.h"
#include "support/fixtures.h"
#include "support/label_dots.h"
#include "support/label_queues.h"
#include "support/print_run_fixture.h"
#include "support/recording_surface.h"
#include "support/zpl_listener.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printing/print_run_texts.h"
#include "ui/printing/unfinished_run_offer.h"
#include "ui/registry/window_registry.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <csignal>
#include <optional>
#include <set>
#include <unistd.h>

namespace {

int JobNumber(const QString& path) {
    static const QRegularExpression job(QStringLiteral("job_(\\d+)"));
    return job.match(path).captured(1).toInt();
}

// Opens the continuous window, presses its start button and gives the remaining count it shows at the
// end of the run (a null string when the window could not load); the window is gone on return.
QString RunContinuousWindowOnce(const AppContext& context) {
    WindowRegistry registry(context);
    RegisterWindows(registry);
    AppWindow* w = registry.load("F_CustInput");
    if (!w)
        return {};
    w->findChild<QPushButton*>("Command3")->click();
    const QString shown = w->findChild<QLabel*>("Label_PP")->text();
    return shown.isNull() ? QStringLiteral("") : shown;
}

// What the progress window's line says now; empty while it is not open.
QString ProgressLine() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmprinting")
            if (auto* text = w->findChild<QLineEdit*>("txtprogress"))
                return text->text();
    return {};
}

// The windows over a new SQLite table of `rows` records, printing through `printer` on `queue`; the printer
// goes back to `sharedQueue` when this goes.
struct WindowsPrintingTo {
    WindowsPrintingTo(QPrinter& printer, const QString& queue, QString sharedQueue, int rows)
        : printer(printer), sharedQueue(std::move(sharedQueue)) {
        WriteSampleDatabase(dir.filePath("goods.db"), SampleRows(rows));
        written = WriteDatabaseSettings(app.settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "",
                                                             "EMP", "select bar,hi,mei,as2 from "})
                      .ok();
        context = app.context();
        printer.setPrinterName(queue);
        QPrinter* target = &printer;
        context.platform.printSurface = [target] { return std::make_unique<QtPrintOutput>(*target); };
    }
    ~WindowsPrintingTo() { printer.setPrinterName(sharedQueue); }
    WindowsPrintingTo(const WindowsPrintingTo&) = delete;
    WindowsPrintingTo& operator=(const WindowsPrintingTo&) = delete;

    QPrinter& printer;
    const QString sharedQueue;
    QTemporaryDir dir;
    AppFixture app;
    AppContext context;
    bool written = false;
};
} // namespace

class TestPrintRunE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void continuousRunFromSqlite();
    void partialRunFromPostgresql();
    void lostConnectionStopsRun();
    void stoppedQueueKeepsLabels();
    void refusedLabelStopsRun_data();
    void refusedLabelStopsRun();
    void stoppedSchedulerStopsRun_data();
    void stoppedSchedulerStopsRun();
    void commandWaitsForPausedPrinter_data();
    void commandWaitsForPausedPrinter();
    void windowWaitsForPausedPrinter();
    void windowCancelWhileWaiting();
    void killedSchedulerLostLabels_data();
    void killedSchedulerLostLabels();
    void schedulerKilledWhilePrinting();
    void restartedSchedulerReissuedNumbers();
    void hungSchedulerInterrupted();
    void windowOnLabelPrinters_data();
    void windowOnLabelPrinters();
    void windowGoesOnWithKilledRun();

private:
    // Waits for the spooler's PDFs of documents titled `title`, in job order.
    QStringList waitForPdfs(const QString& title, int count);
    // Checks that each spooled PDF's barcode decodes to its record's code.
    void verifyBarcodes(const QStringList& pdfs, const QList<SampleRow>& rows);
    // Checks the texts of each label, one page each, in a PDF written by Qt itself (the spooler's
    // converter re-encodes fonts, so text cannot be read back from its output).
    void verifyTexts(const QString& pdf, const QList<SampleRow>& rows);
    // Runs a print window to its end; labels go to the queue, or into `pdf` when given.
    void runWindow(const QString& window, const DatabaseSettings& db, const QString& from, const QString& to,
                   const QString& pdf = {});
    void runBoth(const QString& window, const DatabaseSettings& db, const QString& from, const QString& to,
                 const QList<SampleRow>& printed);

    QString m_queue;
    QString m_pdfDir;
    QString m_title;
    // The printer the labels go to, as the platform holds it.
    std::unique_ptr<QPrinter> m_printer;
};

void TestPrintRunE2E::initTestCase() {
    InstallFontSubstitutions();
    m_queue = qEnvironmentVariable("TAGMILL_CUPS_PRINTER");
    m_pdfDir = qEnvironmentVariable("TAGMILL_CUPS_PDF_DIR");
    if (m_queue.isEmpty() || m_pdfDir.isEmpty() || qEnvironmentVariable("TAGMILL_PG_HOST").isEmpty())
        QFAIL("TAGMILL_CUPS_* or TAGMILL_PG_* not set: run ./test.sh, which starts the print queue and the "
              "database server");
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setPrinterName(m_queue);
    QCOMPARE(m_printer->printerName(), m_queue);
}

QStringList TestPrintRunE2E::waitForPdfs(const QString& title, int count) {
    QStringList pdfs;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        pdfs.clear();
        QDirIterator it(m_pdfDir, {"*.pdf"}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(title))
                pdfs << path;
        }
        if (pdfs.size() >= count)
            break;
        QTest::qWait(200);
    }
    std::sort(pdfs.begin(), pdfs.end(),
              [](const QString& a, const QString& b) { return JobNumber(a) < JobNumber(b); });
    return pdfs;
}

void TestPrintRunE2E::verifyBarcodes(const QStringList& pdfs, const QList<SampleRow>& rows) {
    QCOMPARE(pdfs.size(), rows.size());
    QTemporaryDir dir;
    for (int i = 0; i < pdfs.size(); ++i) {
        const QString png = dir.filePath(QString::number(i));
        RunTool("pdftoppm", {"-r", "300", "-png", "-singlefile", pdfs[i], png});
        const QString decoded = RunTool("zbarimg", {"--raw", "-q", png + ".png"}).trimmed();
        QFile::remove(pdfs[i]);
        QCOMPARE(decoded, rows[i].code);
    }
}

void TestPrintRunE2E::verifyTexts(const QString& pdf, const QList<SampleRow>& rows) {
    QVERIFY(
        RunTool("pdfinfo", {pdf}).contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(rows.size()))));
    for (int i = 0; i < rows.size(); ++i) {
        const QString page = QString::number(i + 1);
        const QString text = RunTool("pdftotext", {"-f", page, "-l", page, pdf, "-"})
                                 .normalized(QString::NormalizationForm_KC)
                                 .remove(QRegularExpression("\\s"));
        QVERIFY2(text.contains(rows[i].item), qPrintable(text));
        QVERIFY2(text.contains(rows[i].name), qPrintable(text));
        QVERIFY2(text.contains(rows[i].price), qPrintable(text));
    }
}

void TestPrintRunE2E::runBoth(const QString& window, const DatabaseSettings& db, const QString& from,
                              const QString& to, const QList<SampleRow>& printed) {
    runWindow(window, db, from, to);
    verifyBarcodes(waitForPdfs(m_title, printed.size()), printed);
    QTemporaryDir dir;
    runWindow(window, db, from, to, dir.filePath("labels.pdf"));
    verifyTexts(dir.filePath("labels.pdf"), printed);
}

void TestPrintRunE2E::runWindow(const QString& window, const DatabaseSettings& db, const QString& from,
                                const QString& to, const QString& pdf) {
    AppFixture app;
    QVERIFY(WriteDatabaseSettings(app.settings.dir(), db).ok());
    AppContext context = app.context();
    QPrinter pdfPrinter(QPrinter::HighResolution);
    pdfPrinter.setOutputFormat(QPrinter::PdfFormat);
    pdfPrinter.setOutputFileName(pdf);
    if (pdf.isEmpty())
        context.platform.printSurface = [this] { return std::make_unique<QtPrintOutput>(*m_printer); };
    else
        context.platform.printSurface = [&pdfPrinter] {
            return std::make_unique<QtPrintOutput>(pdfPrinter, QtPrintOutput::Jobs::OneJob);
        };
    m_title = "tagmill-e2e-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    m_printer->setDocName(m_title);
    {
        WindowRegistry registry(context);
        RegisterWindows(registry);
        AppWindow* w = registry.load(window);
        QVERIFY(w);
        if (auto* pp1 = w->findChild<QLineEdit*>("TextPP1")) {
            pp1->setText(from);
            w->findChild<QLineEdit*>("TextPP2")->setText(to);
        }
        w->findChild<QPushButton*>("Command3")->click();
        QCOMPARE(app.fakes.messages->boxes.size(), 1);
        QCOMPARE(app.fakes.messages->boxes[0].text, QString("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestPrintRunE2E::continuousRunFromSqlite() {
    QTemporaryDir dir;
    QList<SampleRow> rows = SampleRows(3);
    rows[1].code = rows[1].code.left(12); // a 12-digit code gets its check digit on the label
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    const QList<SampleRow> printed = SampleRows(3);
    runBoth("F_CustInput",
            {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP", "select bar,hi,mei,as2 from "}, {}, {},
            printed);
}

namespace {
// A connection to the test server as the test user, for setting up tables and for the admin's side.
QSqlDatabase OpenTestServer(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(qEnvironmentVariable("TAGMILL_PG_HOST"));
    db.setPort(qEnvironmentVariable("TAGMILL_PG_PORT").toInt());
    db.setDatabaseName(qEnvironmentVariable("TAGMILL_PG_DB"));
    db.setUserName(qEnvironmentVariable("TAGMILL_PG_USER"));
    db.setPassword(qEnvironmentVariable("TAGMILL_PG_PASS"));
    db.open();
    return db;
}

DatabaseSettings TestServerSettings(const QString& table) {
    return {QString("postgresql://%1:%2/%3")
                .arg(qEnvironmentVariable("TAGMILL_PG_HOST"), qEnvironmentVariable("TAGMILL_PG_PORT"),
                     qEnvironmentVariable("TAGMILL_PG_DB")),
            qEnvironmentVariable("TAGMILL_PG_USER"), qEnvironmentVariable("TAGMILL_PG_PASS"), table,
            "select bar,hi,mei,as2 from "};
}

// Ends every other session of the test user, as a server restart or a dropped network would.
class ConnectionKillingSurface : public RecordingSurface {
public:
    ConnectionKillingSurface(std::shared_ptr<PrintLog> log, int afterLabels)
        : RecordingSurface(std::move(log)), m_after(afterLabels) {}
    Status endDocument() override {
        Status s = RecordingSurface::endDocument();
        if (log->documents.size() == m_after) {
            QSqlQuery q(QSqlDatabase::database("e2e-admin"));
            q.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = current_user "
                   "AND pid <> pg_backend_pid()");
        }
        return s;
    }

private:
    qsizetype m_after;
};
} // namespace

// The database goes away between two labels: the run stops with one message, the labels printed stay
// printed and none is printed twice.
void TestPrintRunE2E::lostConnectionStopsRun() {
    const QString table = "many_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    {
        QSqlDatabase admin = OpenTestServer("e2e-admin");
        QVERIFY(admin.isOpen());
        QSqlQuery q(admin);
        // Enough rows that the server still has some to send when the connection drops.
        QVERIFY(q.exec(
            QString("CREATE TABLE %1 AS SELECT lpad(n::text, 12, '0') AS bar, repeat('x', 20000) AS hi, "
                    "'name ' || n AS mei, 100 + n AS as2 FROM generate_series(1, 1000) AS n")
                .arg(table)));
    }
    AppFixture app;
    QVERIFY(WriteDatabaseSettings(app.settings.dir(), TestServerSettings(table)).ok());
    AppContext context = app.context();
    auto log = app.fakes.printLog;
    context.platform.printSurface = [log] { return std::make_unique<ConnectionKillingSurface>(log, 2); };
    {
        WindowRegistry registry(context);
        RegisterWindows(registry);
        AppWindow* w = registry.load("F_CustInput");
        QVERIFY(w);
        w->findChild<QPushButton*>("Command3")->click();
        QVERIFY(registry.isLoaded("F_CustInput"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSqlDatabase::database("e2e-admin").close();
    QSqlDatabase::removeDatabase("e2e-admin");
    // Rows the server had already sent may still print; what could not be read ends the run with one
    // message.
    const auto& boxes = app.fakes.messages->boxes;
    qInfo("labels printed before the run ended: %lld, messages: %lld", qlonglong(log->documents.size()),
          qlonglong(boxes.size()));
    QVERIFY(boxes.size() <= 1);
    if (!boxes.isEmpty())
        QVERIFY2(boxes[0].text.startsWith("印刷設定又はDB設定"), qPrintable(boxes[0].text));
    else
        QCOMPARE(log->documents.size(), 300);
    // The labels printed are the table's first rows, in order, each once.
    QVERIFY(log->documents.size() >= 2 && log->documents.size() <= 300);
    for (qsizetype i = 0; i < log->documents.size(); ++i) {
        const QString expected = QString::number(i + 1).rightJustified(12, '0');
        bool found = false;
        for (const RecordedCall& call : log->documents[i])
            found = found || (call.kind == RecordedCall::Picture && call.text == expected);
        QVERIFY2(found, qPrintable(expected));
    }
}

void TestPrintRunE2E::partialRunFromPostgresql() {
    const QString table = "goods_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QList<SampleRow> rows = SampleRows(6);
    const QString name = "e2e-setup";
    {
        QSqlDatabase db = OpenTestServer(name);
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        QVERIFY(q.exec(
            QString("CREATE TABLE %1 (id serial, bar text, hi text, mei text, as2 integer)").arg(table)));
        for (const SampleRow& r : rows) {
            q.prepare(QString("INSERT INTO %1 (bar, hi, mei, as2) VALUES (?, ?, ?, ?)").arg(table));
            q.addBindValue(r.code);
            q.addBindValue(r.item);
            q.addBindValue(r.name);
            q.addBindValue(r.price.toInt());
            QVERIFY(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(name);
    runBoth("F_CustInput2", TestServerSettings(table), "2", "4", rows.mid(1, 3));
}

namespace {
// Stops the print queue once the given number of labels has been sent.
class QueueStoppingSurface : public QtPrintOutput {
public:
    QueueStoppingSurface(QPrinter& printer, QString queue, int afterLabels)
        : QtPrintOutput(printer), m_queue(std::move(queue)), m_after(afterLabels) {}
    Status endDocument() override {
        // The renderer also ends a label's document when none is open; that sends nothing.
        const bool open = documentOpen();
        Status s = QtPrintOutput::endDocument();
        if (open && s.ok() && ++m_sent == m_after) {
            WaitUntilDrained(m_queue);
            RunCupsCommand("cupsdisable", {m_queue});
        }
        return s;
    }

private:
    QString m_queue;
    int m_after;
    int m_sent = 0;
};
} // namespace

// The queue is stopped in the middle of a run: the spooler keeps the later labels until the queue is
// started again; then every label comes out once, in order.
void TestPrintRunE2E::stoppedQueueKeepsLabels() {
    QTemporaryDir dir;
    const QList<SampleRow> rows = SampleRows(5);
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    AppFixture app;
    QVERIFY(WriteDatabaseSettings(app.settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP",
                                                       "select bar,hi,mei,as2 from "})
                .ok());
    AppContext context = app.context();
    const QString queue = m_queue;
    QPrinter* printer = m_printer.get();
    context.platform.printSurface = [printer, queue] {
        return std::make_unique<QueueStoppingSurface>(*printer, queue, 2);
    };
    m_title = "tagmill-stop-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    m_printer->setDocName(m_title);
    {
        WindowRegistry registry(context);
        RegisterWindows(registry);
        AppWindow* w = registry.load("F_CustInput");
        QVERIFY(w);
        w->findChild<QPushButton*>("Command3")->click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString held = RunTool("lpstat", {"-o", m_queue});
    QVERIFY(RunCupsCommand("cupsenable", {m_queue}));
    QCOMPARE(app.fakes.messages->boxes.size(), 1);
    QCOMPARE(app.fakes.messages->boxes[0].text, QString("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"));
    // Labels 3 to 5 at least waited in the stopped queue.
    QVERIFY2(held.trimmed().split('\n').size() >= 3, qPrintable(held));
    verifyBarcodes(waitForPdfs(m_title, 5), rows);
}

namespace {
// Stops the test's print scheduler (the private cupsd the service script started, whose pid file it names)
// and lets it go on again when it goes, whatever the test's outcome.
class SchedulerPause {
public:
    SchedulerPause() {
        QFile file(qEnvironmentVariable("TAGMILL_CUPS_PID_FILE"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
        // Only ever that scheduler: the pid must still belong to a cupsd.
        QFile comm(QString("/proc/%1/comm").arg(pid));
        if (pid <= 1 || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "cupsd")
            return;
        if (SignalAsRoot(pid, SIGSTOP))
            m_pid = pid;
    }
    ~SchedulerPause() {
        if (m_pid > 0)
            SignalAsRoot(m_pid, SIGCONT);
    }
    SchedulerPause(const SchedulerPause&) = delete;
    SchedulerPause& operator=(const SchedulerPause&) = delete;
    bool stopped() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
};

// The real surface on the given printer; once `after` labels were accepted, runs the action that
// breaks the printer, and `beforeNext` just before the next label is sent. Counts the labels the surface
// reported as printed.
class BreakingSurface : public QtPrintOutput {
public:
    BreakingSurface(QPrinter& printer, std::shared_ptr<int> accepted, int after, std::function<void()> action,
                    std::function<void(QtPrintOutput&)> beforeNext)
        : QtPrintOutput(printer), m_accepted(std::move(accepted)), m_after(after),
          m_action(std::move(action)), m_beforeNext(std::move(beforeNext)) {}
    Status endDocument() override {
        const bool open = documentOpen();
        if (open && *m_accepted == m_after && m_beforeNext)
            m_beforeNext(*this);
        Status s = QtPrintOutput::endDocument();
        if (open && s.ok() && ++*m_accepted == m_after)
            m_action();
        return s;
    }

private:
    std::shared_ptr<int> m_accepted;
    int m_after;
    std::function<void()> m_action;
    std::function<void(QtPrintOutput&)> m_beforeNext;
};

// Clicks the progress window's cancel button.
void ClickProgressCancel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmprinting")
            if (auto* cancel = w->findChild<QPushButton*>("comcancel1"))
                cancel->click();
}
} // namespace

// The queue stops taking jobs, or is deleted, after two labels: the run stops with one message that names
// the printer and the record, and exactly the labels counted as printed come out.
void TestPrintRunE2E::refusedLabelStopsRun_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("queue rejects jobs") << "cupsreject"
                                        << "は印刷を受け付けていません";
    QTest::newRow("queue deleted") << "lpadmin -x"
                                   << "が見つかりません";
}

void TestPrintRunE2E::refusedLabelStopsRun() {
    QFETCH(QString, command);
    QFETCH(QString, expected);
    PrivateQueue queue(*m_printer, m_queue);
    QVERIFY2(queue.created, qPrintable("could not add the queue " + queue.name));
    QTemporaryDir dir;
    const QList<SampleRow> rows = SampleRows(5);
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    AppFixture app;
    QVERIFY(WriteDatabaseSettings(app.settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP",
                                                       "select bar,hi,mei,as2 from "})
                .ok());
    AppContext context = app.context();
    auto accepted = std::make_shared<int>(0);
    const QString name = queue.name;
    QStringList args = command.split(' ');
    const QString program = args.takeFirst();
    QPrinter* printer = m_printer.get();
    context.platform.printSurface = [=] {
        return std::make_unique<BreakingSurface>(
            *printer, accepted, 2,
            [=] {
                WaitUntilDrained(name);
                RunCupsCommand(program, args + QStringList{name});
            },
            nullptr);
    };
    m_title = "tagmill-refused-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    m_printer->setDocName(m_title);
    const QString remaining = RunContinuousWindowOnce(context);
    QVERIFY(!remaining.isNull()); // the window loaded
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto& boxes = app.fakes.messages->boxes;
    QCOMPARE(boxes.size(), 1);
    const QString text = boxes[0].text;
    QVERIFY2(text.contains("プリンター「" + name + "」" + expected), qPrintable(text));
    QVERIFY2(text.contains("コード「" + rows[2].code + "」"), qPrintable(text));
    QVERIFY2(text.contains("このラベルは印刷されていません"), qPrintable(text));
    // Counted as printed: the labels that arrived, and no others.
    QCOMPARE(*accepted, 2);
    QCOMPARE(remaining, QString::number(MaxLabelsPerRun - 2));
    WaitUntilDrained(name);
    verifyBarcodes(waitForPdfs(m_title, 2), rows.mid(0, 2));
}

// The scheduler stops answering between two labels: the window keeps running while the label waits; the
// wait ends after its bound with a message, or at once on the progress window's cancel, and the label
// is not counted. The two labels before it, which the scheduler never confirmed, are named either way.
void TestPrintRunE2E::stoppedSchedulerStopsRun_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("bounded wait") << false;
    QTest::newRow("cancel during the wait") << true;
}

void TestPrintRunE2E::stoppedSchedulerStopsRun() {
    QFETCH(bool, cancel);
    PrivateQueue queue(*m_printer, m_queue);
    QVERIFY2(queue.created, qPrintable("could not add the queue " + queue.name));
    QTemporaryDir dir;
    const QList<SampleRow> rows = SampleRows(5);
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    AppFixture app;
    QVERIFY(WriteDatabaseSettings(app.settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP",
                                                       "select bar,hi,mei,as2 from "})
                .ok());
    AppContext context = app.context();
    auto accepted = std::make_shared<int>(0);
    auto pause = std::make_shared<std::optional<SchedulerPause>>();
    auto waited = std::make_shared<bool>(false);
    const QString name = queue.name;
    // A cancel test must not end by the bound: it is long there.
    const std::chrono::milliseconds bound = cancel ? std::chrono::minutes(2) : std::chrono::seconds(2);
    QPrinter* printer = m_printer.get();
    context.platform.printSurface = [=] {
        return std::make_unique<BreakingSurface>(
            *printer, accepted, 2,
            [=] {
                WaitUntilDrained(name);
                pause->emplace();
            },
            [=](QtPrintOutput& surface) {
                // The labels before keep the usual bound.
                surface.setSubmitTimeout(bound);
                // Runs on the window thread while the run waits for the stopped scheduler.
                QTimer::singleShot(0, qApp, [=] {
                    *waited = true;
                    if (cancel)
                        ClickProgressCancel();
                });
            });
    };
    m_title = "tagmill-hung-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    m_printer->setDocName(m_title);
    const QString remaining = RunContinuousWindowOnce(context);
    QVERIFY(!remaining.isNull()); // the window loaded
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(pause->has_value() && (*pause)->stopped(), "the scheduler could not be stopped");
    pause->reset();
    QVERIFY(*waited);
    QCOMPARE(*accepted, 2);
    const auto& boxes = app.fakes.messages->boxes;
    QCOMPARE(boxes.size(), 1);
    const QString text = boxes[0].text;
    QVERIFY2(
        text.contains("この印刷で送ったラベルのうち2枚（1枚目から2枚目）は、印刷スケジューラーに確認できない"
                      "ため、印刷されるかどうか分かりません。"),
        qPrintable(text));
    if (cancel) {
        // Ends as a cancel does, the remaining count used up; only what is unknown is told.
        QCOMPARE(boxes[0].title, QString("プリンターエラー"));
        QCOMPARE(remaining, QString("0"));
    } else {
        QVERIFY2(text.contains("プリンター「" + name + "」の印刷スケジューラーが2秒待っても応答しません"),
                 qPrintable(text));
        QVERIFY2(text.contains("コード「" + rows[2].code + "」"), qPrintable(text));
        QVERIFY2(text.contains("このラベルは印刷されていません"), qPrintable(text));
        QCOMPARE(remaining, QString::number(MaxLabelsPerRun - 2));
    }
    // Once the scheduler runs again nothing more comes out: the third label never reached it.
    WaitUntilDrained(name);
    verifyBarcodes(waitForPdfs(m_title, 2), rows.mid(0, 2));
    QCOMPARE(waitForPdfs(m_title, 0).size(), 0);
}

namespace {
// Runs the event loop until `done` or `seconds` have passed.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds) * 1000)
            return false;
        QTest::qWait(100);
    }
    return true;
}
} // namespace

// More labels than the scheduler keeps jobs go to a paused printer from the command line: the run waits
// with at most the flow's bound of labels at the queue and says why, then goes on by itself once the
// printer is resumed (every label arrives), or ends on Ctrl-C with the labels the queue took counted. A
// reprint of a run that printed every row before waits and ends the same way.
void TestPrintRunE2E::commandWaitsForPausedPrinter_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<bool>("overClass"); // to a class of two paused printers
    QTest::addColumn<bool>("reprint");
    QTest::newRow("resumed") << 520 << false << false << false;
    QTest::newRow("interrupted") << 40 << true << false << false;
    // The class's first label cancelled by an administrator while it waits: named lost after the run.
    QTest::newRow("class, resumed, one cancelled") << 70 << false << true << false;
    QTest::newRow("class, interrupted") << 40 << true << true << false;
    QTest::newRow("reprint, interrupted") << 40 << true << false << true;
}

namespace {
// Two paused printers of a test scheduler, alone or as a class, and the records the command prints to
// them, with a journal of its own.
struct PausedPrinters {
    explicit PausedPrinters(int rows) {
        WriteSampleDatabase(dir.filePath("goods.db"), SampleRows(rows));
        written = WriteDatabaseSettings(settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP",
                                                         "select bar,hi,mei,as2 from "})
                      .ok();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        tagmill.setProcessEnvironment(env);
    }
    ~PausedPrinters() {
        if (name == className) {
            RunCupsCommand("cancel", {"-a", className});
            RunCupsCommand("lpadmin", {"-x", className});
        }
    }
    PausedPrinters(const PausedPrinters&) = delete;
    PausedPrinters& operator=(const PausedPrinters&) = delete;

    QStringList print() const {
        return {"print", "--settings", settings.dir(), "--printer", name, "--limit", "0"};
    }
    // The run 1 of the journal that a reprint goes over: every row, to the printer before it is paused.
    bool printFirst(int rows) {
        tagmill.start(TAGMILL_EXECUTABLE, print());
        return tagmill.waitForFinished(180000) && tagmill.exitCode() == 0 &&
               WaitFor([&] { return received() == rows; }, 120);
    }
    bool pause() { return printer.pause() && other.pause(); }
    bool resume() { return printer.resume() && other.resume(); }
    // The command prints to a class of both.
    bool makeClass() {
        name = className;
        for (const QString& member : {printer.name, other.name})
            if (!RunCupsCommand("lpadmin", {"-p", member, "-c", className}))
                return false;
        return RunCupsCommand("cupsenable", {className}) && RunCupsCommand("cupsaccept", {className});
    }
    int waitingJobs() const {
        const QString jobs = RunTool("lpstat", {"-o", name}).trimmed();
        return jobs.isEmpty() ? 0 : int(jobs.count('\n')) + 1;
    }
    int received() const { return printer.received() + other.received(); }

    SinkQueue printer;
    SinkQueue other;
    const QString className = "tagmill_class_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QString name = printer.name;
    QTemporaryDir dir;
    SettingsFixture settings;
    bool written = false;
    QProcess tagmill;
    QString err;
};

// Ctrl-C while the labels wait: the command counts those at the printers, which get them and no more once
// they go on; `before` labels had reached them already.
void InterruptWhileWaiting(PausedPrinters& to, bool reprint, int before) {
    const int waiting = CupsJobFlow::MaxWaiting;
    const QString counted =
        reprint ? QString("中断しました。印刷しなおしたのは%1枚です（印刷番号 2）").arg(waiting)
                : QString("中断しました。それまでの%1枚は印刷済みです。 --from %2 で続き")
                      .arg(waiting)
                      .arg(waiting + 1);
    QVERIFY(::kill(pid_t(to.tagmill.processId()), SIGINT) == 0);
    QVERIFY(to.tagmill.waitForFinished(30000));
    to.err += QString::fromUtf8(to.tagmill.readAllStandardError());
    QCOMPARE(to.tagmill.exitCode(), 130);
    QVERIFY2(to.err.contains(counted), qPrintable(to.err));
    QVERIFY(to.resume());
    QVERIFY(WaitFor([&] { return to.waitingJobs() == 0; }, 60));
    QVERIFY(WaitFor([&] { return to.received() == before + CupsJobFlow::MaxWaiting; }, 30));
    QTest::qWait(500);
    QCOMPARE(to.received(), before + CupsJobFlow::MaxWaiting);
}
} // namespace

// A run to a paused printer, or to a class whose printers are all paused, keeps a bounded number of labels
// waiting; an interrupt counts only those, and the printers get each of them once when they go on.
void TestPrintRunE2E::commandWaitsForPausedPrinter() {
    QFETCH(int, rows);
    QFETCH(bool, interrupt);
    QFETCH(bool, overClass);
    QFETCH(bool, reprint);
    PausedPrinters to(rows);
    QVERIFY2(to.printer.created && to.other.created,
             qPrintable("could not add the queue " + to.printer.name));
    QVERIFY(to.written);
    // What a reprint goes over reached the printer before it was paused.
    const int before = reprint ? rows : 0;
    if (reprint)
        QVERIFY(to.printFirst(rows));
    QVERIFY(to.pause());
    if (overClass)
        QVERIFY(to.makeClass());
    const QString& name = to.name;
    to.tagmill.start(TAGMILL_EXECUTABLE, reprint ? QStringList{"reprint", "1"} : to.print());
    QString& err = to.err;
    const QString waiting = "プリンター「" + name + "」の印刷を待っています（一時停止中";
    const bool waited = WaitFor(
        [&] {
            err += QString::fromUtf8(to.tagmill.readAllStandardError());
            return err.contains(waiting) || to.tagmill.state() == QProcess::NotRunning;
        },
        120);
    QVERIFY2(waited && err.contains(waiting), qPrintable(err));
    QCOMPARE(to.waitingJobs(), CupsJobFlow::MaxWaiting);
    if (interrupt) {
        InterruptWhileWaiting(to, reprint, before);
        return;
    }
    if (overClass) {
        const QString first = RunTool("lpstat", {"-o", name}).section(' ', 0, 0);
        QVERIFY2(first.startsWith(name + "-") && RunCupsCommand("cancel", {first}), qPrintable(first));
    }
    QVERIFY(to.resume());
    QVERIFY(to.tagmill.waitForFinished(300000));
    err += QString::fromUtf8(to.tagmill.readAllStandardError());
    if (overClass) {
        QCOMPARE(to.tagmill.exitCode(), 1);
        QVERIFY2(err.contains(
                     "印刷済みとしたうち1枚は、印刷スケジューラーが受け付けた後に失ったため印刷されていません"
                     "（1行目）。--from 1 --to 1 で印刷しなおせます。"),
                 qPrintable(err));
    } else {
        QCOMPARE(to.tagmill.exitCode(), 0);
    }
    // The count stands beside the labels lost.
    QVERIFY2(err.contains(QString("印刷終了。%1枚を %2 に印刷しました。").arg(rows).arg(name)),
             qPrintable(err));
    const int lost = overClass ? 1 : 0;
    QVERIFY(WaitFor([&] { return to.received() == rows - lost; }, 120));
    QCOMPARE(to.waitingJobs(), 0);
}

// Two openings of the continuous window (its cap each) to a paused printer, more labels than the scheduler
// keeps jobs: each opening waits with the progress window saying why, goes on when the printer is
// resumed, and ends as usual; every label arrives.
void TestPrintRunE2E::windowWaitsForPausedPrinter() {
    SinkQueue queue;
    QVERIFY2(queue.created, qPrintable("could not add the queue " + queue.name));
    WindowsPrintingTo windows(*m_printer, queue.name, m_queue, 2 * MaxLabelsPerRun + 10);
    QVERIFY(windows.written);
    m_printer->setDocName("tagmill-flow-" + QUuid::createUuid().toString(QUuid::Id128).left(10));
    for (int opening = 1; opening <= 2; ++opening) {
        QVERIFY(queue.pause());
        // Inside the run: once the progress window says it waits, the printer is resumed.
        QString shown;
        int queued = -1;
        QTimer watch;
        watch.setInterval(100);
        connect(&watch, &QTimer::timeout, [&] {
            const QString line = ProgressLine();
            if (shown.isEmpty() && line.contains("待っています")) {
                shown = line;
                queued = queue.waitingJobs();
                queue.resume();
            }
        });
        watch.start();
        const QString remaining = RunContinuousWindowOnce(windows.context);
        QVERIFY(!remaining.isNull()); // the window loaded
        watch.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shown, QString("プリンターの印刷を待っています（一時停止中）…"));
        QVERIFY2(queued <= CupsJobFlow::MaxWaiting, qPrintable(QString::number(queued)));
        // No refusal and no other box: the opening ends at its cap, every label taken.
        const auto& boxes = windows.app.fakes.messages->boxes;
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
        QCOMPARE(remaining, QString("0"));
        QVERIFY(WaitFor([&] { return queue.received() == opening * MaxLabelsPerRun; }, 120));
    }
    QCOMPARE(queue.waitingJobs(), 0);
}

// The progress window's cancel while the run waits for a paused printer: the run ends at once, quietly, and
// the printer gets exactly the labels the queue took, once it goes on.
void TestPrintRunE2E::windowCancelWhileWaiting() {
    SinkQueue queue;
    QVERIFY2(queue.created, qPrintable("could not add the queue " + queue.name));
    QVERIFY(queue.pause());
    WindowsPrintingTo windows(*m_printer, queue.name, m_queue, 60);
    QVERIFY(windows.written);
    bool clicked = false;
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, [&] {
        if (!clicked && ProgressLine().contains("待っています")) {
            clicked = true;
            ClickProgressCancel();
        }
    });
    watch.start();
    const QString remaining = RunContinuousWindowOnce(windows.context);
    QVERIFY(!remaining.isNull()); // the window loaded
    watch.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(clicked);
    const auto& boxes = windows.app.fakes.messages->boxes;
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
    QCOMPARE(remaining, QString("0"));
    QCOMPARE(queue.waitingJobs(), CupsJobFlow::MaxWaiting);
    QVERIFY(queue.resume());
    QVERIFY(WaitFor([&] { return queue.received() == CupsJobFlow::MaxWaiting; }, 60));
    QTest::qWait(500);
    QCOMPARE(queue.received(), CupsJobFlow::MaxWaiting);
}

namespace {
// The command line on the given scheduler, printing the rows of a new SQLite table of `rows` records, with a
// journal of its own.
struct CommandOnScheduler {
    CommandOnScheduler(const QString& server, const QString& queue, int rows) {
        WriteSampleDatabase(dir.filePath("goods.db"), SampleRows(rows));
        written = WriteDatabaseSettings(settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP",
                                                         "select bar,hi,mei,as2 from "})
                      .ok();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", server);
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        process.setProcessEnvironment(env);
        process.start(TAGMILL_EXECUTABLE,
                      {"print", "--settings", settings.dir(), "--printer", queue, "--limit", "0"});
    }
    // Once the print ended well, reprints all it printed (the journal's run 1).
    bool reprint() {
        const bool printed =
            finish() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        err.clear();
        process.start(TAGMILL_EXECUTABLE, {"reprint", "1"});
        return printed;
    }
    // The newest run of the journal, as `tagmill history --json` tells it.
    QJsonObject lastRun() const {
        QProcess history;
        history.setProcessEnvironment(process.processEnvironment());
        history.start(TAGMILL_EXECUTABLE, {"history", "--json"});
        if (!history.waitForFinished(60000) || history.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(history.readAllStandardOutput()).array().first().toObject();
    }
    // Reads what the command wrote on standard error until `text` shows or `seconds` have passed.
    bool waitForMessage(const QString& text, int seconds) {
        return WaitFor(
                   [&] {
                       err += QString::fromUtf8(process.readAllStandardError());
                       return err.contains(text) || process.state() == QProcess::NotRunning;
                   },
                   seconds) &&
               err.contains(text);
    }
    // True once the command has ended, also when it ended while the test waited for something else.
    bool finish() {
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(120000);
        err += QString::fromUtf8(process.readAllStandardError());
        return ended;
    }

    QTemporaryDir dir;
    SettingsFixture settings;
    bool written = false;
    QProcess process;
    QString err;
};
} // namespace

void TestPrintRunE2E::killedSchedulerLostLabels_data() {
    QTest::addColumn<bool>("reprint"); // the command reprints a run that printed every row before
    QTest::newRow("print") << false;
    QTest::newRow("reprint") << true;
}

// The scheduler is killed while labels it accepted still wait at a paused printer, and comes back: the
// command asks again for the jobs it sent, stops, and writes down those the scheduler lost as not printed;
// a print tells them with the --from that prints them again, a reprint where to look them up.
void TestPrintRunE2E::killedSchedulerLostLabels() {
    QFETCH(bool, reprint);
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    auto queue = std::make_unique<SinkQueue>(scheduler.server());
    QVERIFY(queue->created);
    std::optional<CommandOnScheduler> command;
    if (reprint) {
        command.emplace(scheduler.server(), queue->name, 40);
        QVERIFY(command->written && command->finish() && command->process.exitCode() == 0);
        QVERIFY(WaitFor([&] { return queue->received() == 40; }, 120));
    }
    QVERIFY(queue->pause());
    // Written down now, so that the queue itself survives the kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    if (reprint)
        QVERIFY(command->reprint());
    else
        command.emplace(scheduler.server(), queue->name, 40);
    QVERIFY(command->written);
    QVERIFY2(command->waitForMessage("の印刷を待っています", 120), qPrintable(command->err));
    QCOMPARE(queue->waitingJobs(), CupsJobFlow::MaxWaiting);
    QVERIFY(scheduler.kill());
    // The command finds the scheduler gone, then asks again while it starts.
    QTest::qWait(1500);
    QVERIFY(scheduler.start());
    QVERIFY2(command->finish(), qPrintable(command->err));
    const QString& err = command->err;
    QVERIFY2(command->process.exitStatus() == QProcess::NormalExit && command->process.exitCode() == 1,
             qPrintable(err));
    const QStringList told =
        reprint ? QStringList{"31行目のラベルで印刷しなおしを中止しました",
                              "印刷しなおしたラベルのうち、印刷スケジューラーが失ったか"}
                : QStringList{"31行目で印刷を中止しました",
                              QString("印刷済みとしたうち%1枚は、印刷スケジューラーが受け付けた後に失ったため"
                                      "印刷されていません（1-%1行目）。--from 1 --to %1 で印刷しなおせます。")
                                  .arg(CupsJobFlow::MaxWaiting)};
    for (const QString& text : told)
        QVERIFY2(err.contains(text), qPrintable(err));
    const QJsonObject run = command->lastRun();
    QCOMPARE(run.value("origin").toString(), QString(reprint ? "reprint" : "command"));
    QCOMPARE(run.value("how").toString(), QString("failed"));
    QCOMPARE(run.value("labels").toObject().value("lost").toInt(), CupsJobFlow::MaxWaiting);
    QCOMPARE(queue->waitingJobs(), 0);
    queue.reset();
}

// A printer that takes 0.3 s a label; the scheduler is killed as the 30th label arrives, and comes back
// without the jobs it held. The command never ends in success with labels missing, every row the printer
// did not get is named (stopped at, lost, perhaps printed or unconfirmed), and no row the printer got is
// called unprinted.
void TestPrintRunE2E::schedulerKilledWhilePrinting() {
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    auto queue = std::make_unique<SinkQueue>(scheduler.server());
    QVERIFY(queue->created);
    queue->setPrintTime(300);
    // Written down now, so that the queue itself survives the kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    const int rows = 60;
    CommandOnScheduler command(scheduler.server(), queue->name, rows);
    QVERIFY(command.written);
    QVERIFY2(
        WaitFor([&] { return queue->received() >= 30 || command.process.state() == QProcess::NotRunning; },
                120) &&
            queue->received() >= 30,
        qPrintable(command.err + command.process.readAllStandardError()));
    QVERIFY(scheduler.kill());
    QTest::qWait(1000);
    QVERIFY(scheduler.start());
    QVERIFY2(command.finish(), qPrintable(command.err));
    // The label the printer was printing when the scheduler died may still come in.
    int received = -1;
    while (received != queue->received()) {
        received = queue->received();
        QTest::qWait(1500);
    }
    const QString& err = command.err;
    QVERIFY2(command.process.exitStatus() == QProcess::NormalExit && command.process.exitCode() == 1,
             qPrintable(err));

    std::set<int> named;
    const auto nameRows = [&named](int first, int last) {
        for (int row = first; row <= last; ++row)
            named.insert(row);
    };
    static const QRegularExpression range("--from (\\d+) --to (\\d+)");
    static const QRegularExpression stopped("(\\d+)行目で印刷を中止しました");
    static const QRegularExpression unconfirmed("(\\d+)行目から(\\d+)行目のラベルが印刷されるかどうか");
    static const QRegularExpression unanswered("(\\d+)行目のラベルはプリンターに送りましたが");
    for (const QString& line : err.split('\n')) {
        for (auto it = range.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int first = m.captured(1).toInt();
            if (line.contains("印刷されていません"))
                QVERIFY2(first > received,
                         qPrintable(QString("%1 received; said: %2").arg(received).arg(err)));
            nameRows(first, m.captured(2).toInt());
        }
        if (const QRegularExpressionMatch m = stopped.match(line); m.hasMatch())
            nameRows(m.captured(1).toInt(), rows);
        if (const QRegularExpressionMatch m = unconfirmed.match(line); m.hasMatch())
            nameRows(m.captured(1).toInt(), m.captured(2).toInt());
        if (const QRegularExpressionMatch m = unanswered.match(line); m.hasMatch())
            nameRows(m.captured(1).toInt(), m.captured(1).toInt());
    }
    for (int row = received + 1; row <= rows; ++row)
        QVERIFY2(named.count(row), qPrintable(QString("row %1 of %2 never reached the printer and was not "
                                                      "named; %3 received; said: %4")
                                                  .arg(row)
                                                  .arg(rows)
                                                  .arg(received)
                                                  .arg(err)));
}

// The scheduler is killed while the command waits with labels at a paused printer and comes back before the
// command asks again; another program's jobs meanwhile get the numbers of the jobs it lost. Those jobs are
// not taken for the command's labels: the labels are reported lost with the --from that prints them again,
// and the run goes on to its end.
void TestPrintRunE2E::restartedSchedulerReissuedNumbers() {
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    auto queue = std::make_unique<SinkQueue>(scheduler.server());
    auto other = std::make_unique<SinkQueue>(scheduler.server());
    QVERIFY(queue->created && other->created);
    QVERIFY(queue->pause() && other->pause());
    // Written down now, so that the queues themselves survive the kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    const int rows = CupsJobFlow::MaxWaiting + 10;
    CommandOnScheduler command(scheduler.server(), queue->name, rows);
    QVERIFY(command.written);
    QVERIFY2(command.waitForMessage("の印刷を待っています", 120), qPrintable(command.err));
    // The command is held until the other program's jobs are there.
    const auto commandPid = pid_t(command.process.processId());
    QVERIFY(::kill(commandPid, SIGSTOP) == 0);
    QVERIFY(scheduler.kill());
    QVERIFY(scheduler.start());
    std::vector<int> reissued;
    {
        SchedulerOverride restarted(scheduler.server());
        for (int i = 0; i < CupsJobFlow::MaxWaiting; ++i) {
            const CupsJobResult r =
                SubmitCupsJob({other->name, "other", {}, "other"}, std::chrono::seconds(10), {});
            reissued.push_back(r.accepted() ? r.job.id : 0);
        }
    }
    QVERIFY(::kill(commandPid, SIGCONT) == 0);
    // The numbers of the command's jobs, which were the scheduler's first.
    QCOMPARE(reissued.front(), 1);
    QCOMPARE(reissued.back(), CupsJobFlow::MaxWaiting);

    QVERIFY2(command.finish(), qPrintable(command.err));
    const QString& err = command.err;
    QVERIFY2(command.process.exitStatus() == QProcess::NormalExit && command.process.exitCode() == 1,
             qPrintable(err));
    QVERIFY2(err.contains(
                 QString("印刷済みとしたうち%1枚は、印刷スケジューラーが受け付けた後に失ったため印刷されて"
                         "いません（1-%1行目）。--from 1 --to %1 で印刷しなおせます。")
                     .arg(CupsJobFlow::MaxWaiting)),
             qPrintable(err));
    // The rest of the run reached the queue.
    QCOMPARE(queue->waitingJobs(), rows - CupsJobFlow::MaxWaiting);
    QCOMPARE(other->waitingJobs(), CupsJobFlow::MaxWaiting);
}

// The scheduler stops answering in the middle of a run and the user interrupts it; then the scheduler
// goes on. Whatever the printer gets in the end, the message told the truth: the labels counted arrive,
// and a label beyond them arrives only when the message named its row as perhaps printed, with both ways
// to go on.
void TestPrintRunE2E::hungSchedulerInterrupted() {
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    SinkQueue queue(scheduler.server());
    QVERIFY(queue.created);
    CommandOnScheduler command(scheduler.server(), queue.name, 400);
    QVERIFY(command.written);
    QVERIFY(WaitFor([&] { return queue.received() >= 20; }, 120));
    QVERIFY(scheduler.pause());
    QTest::qWait(1000);
    QVERIFY(::kill(pid_t(command.process.processId()), SIGINT) == 0);
    const bool ended = command.finish();
    QVERIFY(scheduler.goOn());
    QVERIFY(ended);
    const QString& err = command.err;
    QCOMPARE(command.process.exitCode(), 130);
    static const QRegularExpression counted("それまでの(\\d+)枚は印刷済みです");
    const QRegularExpressionMatch match = counted.match(err);
    QVERIFY2(match.hasMatch(), qPrintable(err));
    const int printed = match.captured(1).toInt();
    // A job whose creation was under way when the scheduler stopped has no document and never prints.
    const bool arrived = WaitFor([&] { return queue.received() >= printed; }, 60);
    QVERIFY2(arrived, qPrintable(QString("%1 of %2 labels arrived; the command said: %3")
                                     .arg(queue.received())
                                     .arg(printed)
                                     .arg(err)));
    QTest::qWait(2000);
    const QString doubt =
        QString("%1行目のラベルはプリンターに送りましたが、応答がなかったため印刷されたかどうか"
                "分かりません。印刷されていれば --from %2、されていなければ --from %1 で")
            .arg(printed + 1)
            .arg(printed + 2);
    if (queue.received() == printed + 1)
        QVERIFY2(err.contains(doubt), qPrintable(err));
    else
        QCOMPARE(queue.received(), printed);
}

void TestPrintRunE2E::windowOnLabelPrinters_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("QL-800 on the P-touch driver") << "ql";
    QTest::newRow("driverless") << "driverless";
    QTest::newRow("class of two") << "class";
    QTest::newRow("sample ZPL driver, 300 dpi") << "zpl300";
}

// The continuous window on each kind of label printer queue, the printer chosen as the printer window
// chooses it: every record's label reaches a printer once, scans, and is the label of the PDF for that
// printer at its dots, texts included.
void TestPrintRunE2E::windowOnLabelPrinters() {
    QFETCH(QString, kind);
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const LabelPrinterOfKind queue(kind, first, second);
    QVERIFY2(queue.created, qPrintable(queue.problem));
    const QString& name = queue.name;
    // A printer of its own, so that the other tests keep the PDF queue's paper.
    QPrinter printer(QPrinter::HighResolution);
    WindowsPrintingTo windows(printer, name, name, 3);
    QVERIFY(windows.written);
    // The QL's die-cut label holds the label whole with its texts a little smaller.
    if (kind == QLatin1String("ql"))
        QVERIFY(WriteAdjustments(windows.context.settingsDir, "0", "0", "-1.5"));
    const Status selected = ApplyPrinterSelection(printer, {name});
    QVERIFY2(selected.ok(), qPrintable(selected.error()));
    QCOMPARE(RunContinuousWindowOnce(windows.context), QStringLiteral("297"));

    QStringList scanned;
    QTemporaryDir dir;
    // The PDF of the same labels for this printer: each printed label is the page it is closest to.
    const QString pdf = dir.filePath("labels.pdf");
    QProcess tagmill;
    tagmill.start(QStringLiteral(TAGMILL_EXECUTABLE),
                  {"print", "--settings", windows.context.settingsDir, "--printer", name, "--pdf", pdf});
    QVERIFY(tagmill.waitForFinished(120000) && tagmill.exitCode() == 0);
    QList<QImage> pages;
    for (int page = 1; page <= 3; ++page)
        pages << PdfPageDots(pdf, page, queue.dpi());
    for (const QImage& label : queue.waitForLabels(3)) {
        DotsMatch best;
        for (const QImage& page : std::as_const(pages)) {
            const DotsMatch match = CompareDots(label, page, queue.sheetOffset(page, label));
            if (match.printed + match.page > best.printed + best.page)
                best = match;
        }
        QVERIFY2(best.close(), qPrintable(best.describe()));
        scanned << Scan(label, dir.filePath(QStringLiteral("label%1.png").arg(scanned.size())))
                       .remove(QStringLiteral("EAN-13:"));
    }
    scanned.sort();
    QStringList expected;
    for (const SampleRow& row : SampleRows(3))
        expected << row.code;
    expected.sort();
    QCOMPARE(scanned, expected);
}

// A command line run on a class of two label printers is killed (SIGKILL) while its labels wait at the
// paused class. At the next start the windows offer it, "はい" opens the partial window, and its print goes
// on under the same run, on the run's printer: every row reaches the printers exactly once, every label's
// job is named after its code, and the journal holds one run that ended, its labels numbered without a gap.
void TestPrintRunE2E::windowGoesOnWithKilledRun() {
    const int count = 45;
    const QList<SampleRow> rows = SampleRows(count);
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const LabelPrinterOfKind queue(QStringLiteral("class"), first, second);
    QVERIFY2(queue.created, qPrintable(queue.problem));
    AppFixture app;
    QTemporaryDir dir;
    WriteSampleDatabase(dir.filePath("goods.db"), rows);
    QVERIFY(WriteDatabaseSettings(app.settings.dir(), {"sqlite:" + dir.filePath("goods.db"), "", "", "EMP",
                                                       "select bar,hi,mei,as2 from "})
                .ok());
    QTemporaryDir state;
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const auto restoreState = qScopeGuard([&] { qputenv("XDG_STATE_HOME", stateBefore); });

    QVERIFY(RunCupsCommand("cupsdisable", {queue.name}));
    {
        QProcess killed;
        killed.start(TAGMILL_EXECUTABLE,
                     {"print", "--settings", app.settings.dir(), "--printer", queue.name});
        QString err;
        const QString waiting = "プリンター「" + queue.name + "」の印刷を待っています";
        QVERIFY2(WaitFor(
                     [&] {
                         err += QString::fromUtf8(killed.readAllStandardError());
                         return err.contains(waiting) || killed.state() == QProcess::NotRunning;
                     },
                     120) &&
                     err.contains(waiting),
                 qPrintable(err));
        QVERIFY(::kill(pid_t(killed.processId()), SIGKILL) == 0);
        QVERIFY(killed.waitForFinished(10000));
    }
    QVERIFY(RunCupsCommand("cupsenable", {queue.name}));

    // The windows on the system's printers, as the application has them; they print elsewhere until the
    // run goes on.
    QPrinter printer(QPrinter::HighResolution);
    AppContext context = app.context();
    context.platform.printers = std::make_shared<QtPrinterSystem>(printer);
    context.platform.printSurface = [&printer] { return std::make_unique<QtPrintOutput>(printer); };
    context.platform.unfinishedRuns = [](Journal& journal) {
        return FindUnfinishedRuns(journal, std::chrono::seconds(10));
    };
    context.platform.nameLabelJob = [&printer](const QString& code) {
        printer.setDocName(LabelJobName(code));
    };
    const auto& boxes = app.fakes.messages->boxes;
    app.fakes.messages->answer = true;
    {
        WindowRegistry registry(context);
        RegisterWindows(registry);
        OfferUnfinishedRuns(registry);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains("前回の印刷（印刷番号 1、") &&
                     boxes[0].text.contains("プリンター「" + queue.name + "」"),
                 qPrintable(boxes[0].text));
        AppWindow* partial = registry.find("F_CustInput2");
        QVERIFY(partial);
        partial->findChild<QPushButton*>("Command3")->click();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, PrintRunTexts::EndMessage);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QString wrong = EachRowOnce(queue, rows, dir.filePath(QStringLiteral("label")));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    Result<OpenedJournal> opened = Journal::open(JournalPath());
    QVERIFY(opened);
    Journal& journal = opened.value().journal;
    const QList<JournalRun> runs = journal.runs().value();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].end.value_or(RunEnd{}).how, RunEndHow::Finished);
    QVERIFY(journal.unfinishedRuns().value().isEmpty());
    const std::optional<std::vector<CupsJobListing>> jobs =
        ListCupsJobs(queue.name, std::chrono::seconds(10));
    QVERIFY(jobs);
    QHash<int, QString> jobNames;
    for (const CupsJobListing& job : *jobs)
        jobNames.insert(job.job.id, job.name);
    QSet<qint64> rowsWritten;
    const QList<JournalLabelRecord> written = journal.labels(runs[0].id).value();
    for (int i = 0; i < int(written.size()); ++i) {
        const JournalLabelRecord& label = written[i];
        QCOMPARE(label.label.number, qint64(i) + 1);
        rowsWritten.insert(label.label.row);
        if (label.jobId)
            QCOMPARE(jobNames.value(*label.jobId), LabelJobName(label.label.code));
    }
    QCOMPARE(rowsWritten.size(), count);
}

QTEST_MAIN(TestPrintRunE2E)
#include "test_print_run_e2e.moc"
