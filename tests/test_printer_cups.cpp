// Printer control against the real CUPS queue started by scripts/services/cups.
#include "adapters/cups/cups_flow.h"
#include "adapters/cups/cups_job.h"
#include "adapters/cups/queue_facts.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_print_setup_dialog.h"
#include "adapters/qt/qt_printer_system.h"
#include "common/units.h"
#include "printer/paper_list.h"
#include "printer/printer_setup.h"
#include "printing/printer_texts.h"
#include "support/cups_queue.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUuid>

class TestPrinterCups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void installedAndCurrent();
    void paperListOfTheQueue();
    void userSizeSurvivesDialog();
    void selectionRoundTrip();
    void dialogAnswersWithSelection();
    void refusedValues_data();
    void refusedValues();
    void printsOnChosenPaper_data();
    void printsOnChosenPaper();
    void oneJobOnQueue();
    void unreachableScheduler();
    void jobStatesAndCancel();
    void schedulerSilentAfterDocument();
    void restartedSchedulerLostJobs();
    void killedSchedulerLeavesDoubt();

private:
    // The spooler's PDFs of documents titled `title`, once `count` have come out and `queue` has finished
    // writing them.
    QStringList waitForPdfs(const QString& queue, const QString& title, int count);

    // Fake services around the real printer system of this test.
    Platform platform() {
        Platform p = fakes.platform();
        p.printers = systemPrinters;
        return p;
    }
    QString queue;
    QString pdfDir;
    FakePlatform fakes;
    // The printer every print goes to, as the platform holds it, and the printer system over it.
    std::shared_ptr<QPrinter> systemPrinter;
    std::shared_ptr<QtPrinterSystem> systemPrinters;
};

void TestPrinterCups::initTestCase() {
    queue = qEnvironmentVariable("TAGMILL_CUPS_PRINTER");
    pdfDir = qEnvironmentVariable("TAGMILL_CUPS_PDF_DIR");
    if (queue.isEmpty() || pdfDir.isEmpty())
        QFAIL("TAGMILL_CUPS_PRINTER and TAGMILL_CUPS_PDF_DIR are not set: run ./test.sh, or "
              "scripts/services/cups start ENVFILE and source ENVFILE");
}

void TestPrinterCups::init() {
    fakes = FakePlatform();
    systemPrinter = std::make_shared<QPrinter>(QPrinter::HighResolution);
    systemPrinters = std::make_shared<QtPrinterSystem>(systemPrinter);
    QtPrinterSystem printers(*systemPrinter);
    const qsizetype index = printers.installedPrinters().indexOf(queue);
    QVERIFY2(index >= 0, qPrintable("queue not installed: " + queue));
    QVERIFY(printers.makeCurrent(static_cast<int>(index)));
    QVERIFY(printers.setProperty(PrinterProperty::PaperSize, 9));
    QVERIFY(printers.setProperty(PrinterProperty::Orientation, 1));
    systemPrinter->setCopyCount(1);
}

namespace {
QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

QStringList TestPrinterCups::waitForPdfs(const QString& queue, const QString& title, int count) {
    QStringList pdfs;
    QElapsedTimer timer;
    timer.start();
    while (pdfs.size() < count && timer.elapsed() < 30000) {
        pdfs.clear();
        QDirIterator it(pdfDir, {"*.pdf"}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(title))
                pdfs << path;
        }
        if (pdfs.size() < count)
            QTest::qWait(200);
    }
    WaitUntilDrained(queue);
    pdfs.sort();
    return pdfs;
}

void TestPrinterCups::installedAndCurrent() {
    QtPrinterSystem printers(*systemPrinter);
    QCOMPARE(printers.currentPrinter(), queue);
    QVERIFY(!printers.driverName().value_or(QString()).isEmpty());
    // Names are matched ignoring case; the queue is current afterwards.
    QVERIFY(SelectPrinter(platform(), queue.toLower(), 11, 2, 0));
    QCOMPARE(printers.property(PrinterProperty::PaperSize), 11);
    QCOMPARE(printers.property(PrinterProperty::Orientation), 2);
    SavePrinterSettings(platform());
    QCOMPARE(systemPrinters->savedSettings(), (PrinterSettingsRecord{queue, 11, 2, 0}));
    QVERIFY(SelectPrinter(platform(), queue, 9, 1, 0));
    QVERIFY(RestorePrinterSettings(platform()));
    QCOMPARE(printers.property(PrinterProperty::PaperSize), 11);
    QVERIFY(!SelectPrinter(platform(), "", 9, 1, 0));
    QCOMPARE(printers.currentPrinter(), queue);
}

void TestPrinterCups::paperListOfTheQueue() {
    QtPrinterSystem printers(*systemPrinter);
    const PaperLists lists = BuildPaperLists(printers);
    QVERIFY(lists.lines.contains("9\t210 x 297"));
    QVERIFY(lists.lines.contains("11\t148 x 210"));
    QCOMPARE(lists.lines.size(), lists.codes.size());
    int previous = 0;
    for (qsizetype i = 0; i < lists.lines.size(); ++i) {
        QVERIFY(lists.lines[i].startsWith(lists.codes[i] + "\t"));
        QVERIFY(lists.codes[i].toInt() >= previous);
        previous = lists.codes[i].toInt();
        // The queue's papers without a standard code are listed by its own names.
        if (previous == PaperCodes::UserDefined) {
            QCOMPARE(lists.lines[i].count('\t'), 2);
            continue;
        }
        QVERIFY(lists.codes[i] != lists.codes.value(i + 1));
        // Every listed code is one the queue really takes.
        QtPrinterSystem probe(*systemPrinter);
        QVERIFY2(probe.setProperty(PrinterProperty::PaperSize, previous), qPrintable(lists.lines[i]));
    }
    QVERIFY(SelectPrinter(platform(), queue, 9, 1, 0));
    BuildPaperLists(printers);
    QCOMPARE(printers.property(PrinterProperty::PaperSize), 9);
}

namespace {
// The size a selection's paper name stands for, as the queue reads it; invalid when it names none.
QSize PaperMillimetres(const QString& name) {
    const std::optional<QueuePaper> paper = PaperNamed(name);
    return paper ? paper->millimetres.toSize() : QSize();
}
} // namespace

void TestPrinterCups::userSizeSurvivesDialog() {
    QtPrinterSystem printers(*systemPrinter);
    QVERIFY(printers.setUserPageSizeTwips(
        QSizeF(TenthsOfMillimetreToTwips(1000), TenthsOfMillimetreToTwips(500))));
    QCOMPARE(PaperMillimetres(printers.selection().paper), QSize(100, 50));

    const PrintSetupOutcome outcome = ShowPrintSetupDialog(platform(), PrintDialogFlags::RunSetup);
    QVERIFY(outcome.confirmed);
    QCOMPARE(fakes.printSetupDialog->calls.size(), 1);
    QCOMPARE(fakes.printSetupDialog->calls[0].selection.queue, queue);
    const QSizeF mm = systemPrinter->pageLayout().pageSize().size(QPageSize::Millimeter);
    QCOMPARE(qRound(mm.width()), 100);
    QCOMPARE(qRound(mm.height()), 50);
    QVERIFY(outcome.messages.isEmpty());
    QVERIFY(fakes.messages->boxes.isEmpty());
}

// What the dialog answers is applied to the real queue through the same path as the command line's
// options, and read back as the same selection.
void TestPrinterCups::selectionRoundTrip() {
    QtPrinterSystem printers(*systemPrinter);
    const PrinterSelection start = printers.selection();
    QCOMPARE(start.queue, queue);
    QVERIFY(PaperMillimetres(start.paper).isValid());
    QVERIFY(start.resolution > 0);
    QVERIFY(printers.select({{}, "iso_a5_148x210mm", 0, 2, 2}));
    const PrinterSelection chosen = printers.selection();
    QCOMPARE(chosen.queue, queue);
    QCOMPARE(PaperMillimetres(chosen.paper), QSize(148, 210));
    QCOMPARE(chosen.copies, 2);
    QCOMPARE(chosen.orientation, 2);
    QCOMPARE(systemPrinter->pageLayout().orientation(), QPageLayout::Landscape);
    // A paper the queue cannot name is refused, and the rest of the choice stays.
    QVERIFY(!printers.select({{}, "no such paper", 0, 0, 1}));
    QCOMPARE(PaperMillimetres(printers.selection().paper), QSize(148, 210));
    QCOMPARE(printers.selection().orientation, 1);
    QVERIFY(printers.select(start));
    QCOMPARE(printers.selection().paper, start.paper);
}

// Qt's own dialog opens on the selection it is given and, confirmed, answers with what it shows.
void TestPrinterCups::dialogAnswersWithSelection() {
    // Answers the dialog as a person would, once it is on screen.
    const auto answer = [](bool confirm, QString* shownPrinter) {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, confirm, shownPrinter] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            if (shownPrinter)
                *shownPrinter = dialog->printer()->printerName();
            confirm ? dialog->accept() : dialog->reject();
        });
        poll->start();
    };
    PrinterSelection selection{queue, "iso_a5_148x210mm", 0, 0, 2};
    QString shownPrinter;
    answer(true, &shownPrinter);
    QtPrintSetupDialog setup;
    QVERIFY(setup.exec(PrintDialogFlags::RunSetup, selection));
    QCOMPARE(shownPrinter, queue);
    QCOMPARE(selection.queue, queue);
    // The dialog shows, and so answers with, the queue's default paper.
    const QSizeF shownPaper = QPrinterInfo::printerInfo(queue).defaultPageSize().size(QPageSize::Millimeter);
    QCOMPARE(PaperMillimetres(selection.paper), shownPaper.toSize());
    QCOMPARE(selection.orientation, 2);
    QVERIFY(selection.resolution > 0);

    // Cancelled, the selection stays as it was.
    const PrinterSelection before = selection;
    answer(false, nullptr);
    QVERIFY(!setup.exec(PrintDialogFlags::RunSetup, selection));
    QCOMPARE(selection, before);
}

void TestPrinterCups::refusedValues_data() {
    QTest::addColumn<int>("property");
    QTest::addColumn<int>("value");
    QTest::newRow("unknown paper code") << int(PrinterProperty::PaperSize) << 999;
    QTest::newRow("user size by bare code") << int(PrinterProperty::PaperSize) << 256;
    QTest::newRow("bin") << int(PrinterProperty::PaperBin) << 7;
    QTest::newRow("orientation 3") << int(PrinterProperty::Orientation) << 3;
    QTest::newRow("duplex on a simplex queue") << int(PrinterProperty::Duplex) << 2;
    QTest::newRow("resolution not offered") << int(PrinterProperty::PrintQuality) << 123;
    QTest::newRow("scale") << int(PrinterProperty::Scale) << 50;
}

void TestPrinterCups::refusedValues() {
    QFETCH(int, property);
    QFETCH(int, value);
    QtPrinterSystem printers(*systemPrinter);
    QVERIFY(!printers.setProperty(PrinterProperty(property), value));
    QCOMPARE(printers.property(PrinterProperty::PaperSize), 9);
}

// What a print run does after the dialog: labels drawn on the print surface over the system print object
// go to the queue as jobs of their own; the spooler's PDF carries the chosen paper, and the chosen copies.
void TestPrinterCups::printsOnChosenPaper_data() {
    QTest::addColumn<int>("paper"); // 0: a user size of 100 x 50 mm
    QTest::addColumn<int>("copies");
    QTest::addColumn<double>("width"); // points
    QTest::addColumn<double>("height");
    QTest::newRow("user size") << 0 << 1 << 283.46 << 141.73;
    QTest::newRow("A5, two copies") << 11 << 2 << 419.53 << 595.28;
}

void TestPrinterCups::printsOnChosenPaper() {
    QFETCH(int, paper);
    QFETCH(int, copies);
    QFETCH(double, width);
    QFETCH(double, height);
    // A queue of the test's own, so that its PDFs are known to be complete once it is idle.
    PrivateQueue own(*systemPrinter, queue);
    QVERIFY(own.created);
    QtPrinterSystem printers(*systemPrinter);
    if (paper == 0)
        QVERIFY(printers.setUserPageSizeTwips(
            QSizeF(TenthsOfMillimetreToTwips(1000), TenthsOfMillimetreToTwips(500))));
    else
        QVERIFY(printers.setProperty(PrinterProperty::PaperSize, paper));
    QPrinter& printer = *systemPrinter;
    printer.setCopyCount(copies);
    const QString title = "tagmill-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    printer.setDocName(title);
    {
        QtPrintOutput surface(printer);
        surface.setCurrentX(5);
        surface.setCurrentY(5);
        surface.printText(title);
        surface.drawLine(2, 2, 40, 2);
        const Status sent = surface.endDocument();
        QVERIFY2(sent.ok(), qPrintable(sent.error()));
    }
    const QStringList pdfs = waitForPdfs(own.name, title, 1);
    QCOMPARE(pdfs.size(), 1);
    const QString out = Output("pdfinfo", {pdfs[0]});
    QFile::remove(pdfs[0]);
    static const QRegularExpression pageSize(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)");
    const QRegularExpressionMatch m = pageSize.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    QVERIFY2(qAbs(m.captured(1).toDouble() - width) < 1.5, qPrintable(out));
    QVERIFY2(qAbs(m.captured(2).toDouble() - height) < 1.5, qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(copies))), qPrintable(out));
}

// Many labels as pages of a single job on the queue: sent by finish(); a job never finished is dropped when
// the surface goes, and nothing of it reaches the queue.
void TestPrinterCups::oneJobOnQueue() {
    PrivateQueue own(*systemPrinter, queue);
    QVERIFY(own.created);
    QPrinter& printer = *systemPrinter;
    const QString title = "tagmill-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    printer.setDocName(title);
    for (const bool finish : {false, true}) {
        QtPrintOutput surface(printer, QtPrintOutput::Jobs::OneJob);
        for (int label = 0; label < 3; ++label) {
            surface.printText(QString::number(label));
            QVERIFY(surface.endDocument().ok());
        }
        if (finish) {
            const Status sent = surface.finish();
            QVERIFY2(sent.ok(), qPrintable(sent.error()));
        }
    }
    const QStringList pdfs = waitForPdfs(own.name, title, 1);
    QCOMPARE(pdfs.size(), 1);
    for (const QString& pdf : pdfs) {
        const QString out = Output("pdfinfo", {pdf});
        QFile::remove(pdf);
        QVERIFY2(out.contains(QRegularExpression("Pages:\\s+3\\n")), qPrintable(out));
    }
}

// No scheduler to reach: the label fails with a message naming the printer, and is not counted.
void TestPrinterCups::unreachableScheduler() {
    QTemporaryDir dir;
    SchedulerOverride none(dir.filePath("no-scheduler.sock"));
    QtPrintOutput surface(*systemPrinter);
    surface.printText("label");
    const Status sent = surface.endDocument();
    none.restore();
    QVERIFY(!sent.ok());
    QVERIFY2(sent.error().contains("印刷スケジューラーに接続できないため、プリンター「" + queue +
                                   "」に印刷できません"),
             qPrintable(sent.error()));
    QVERIFY2(sent.error().contains("このラベルは印刷されていません"), qPrintable(sent.error()));
    QVERIFY(!surface.documentOpen());
}

// What the flow of a run asks of the scheduler, on a paused queue: the state of each job by its number
// (waiting, or unknown once cancelled, never there or now another job's), the printer's condition in the
// user's words, and the cancel of a job left behind; a scheduler that cannot be reached answers nothing and
// cancels nothing.
void TestPrinterCups::jobStatesAndCancel() {
    SinkQueue sink;
    QVERIFY2(sink.created, qPrintable("could not add the queue " + sink.name));
    QVERIFY(sink.pause());
    std::vector<CupsJobRef> jobs;
    for (int i = 0; i < 2; ++i) {
        const CupsJobResult r = SubmitCupsJob({sink.name, "flow", {}, "label"}, std::chrono::seconds(10), {});
        QVERIFY2(r.accepted(), qPrintable(r.reason));
        QVERIFY(r.job.uuid.startsWith("urn:uuid:"));
        QVERIFY(r.waitsAtPausedPrinter);
        jobs.push_back(r.job);
    }
    const CupsJobRef never{99999999, {}};
    // The first job's number, as a scheduler that lost the job would give it to another one.
    const CupsJobRef reissued{jobs[0].id, "urn:uuid:00000000-0000-0000-0000-000000000000"};
    CupsQueueState state =
        QueryCupsQueue(sink.name, {jobs[0], jobs[1], never, reissued}, std::chrono::seconds(10), {});
    QVERIFY(state.answered);
    QCOMPARE(PrinterConditionText(state.paused, state.reasons, state.message), QString("一時停止中"));
    QVERIFY(state.paused);
    QVERIFY(state.waiting == jobs);
    QVERIFY(state.started.empty());
    QVERIFY((state.unknown == std::vector<CupsJobRef>{never, reissued}));

    const std::vector<int> ids{jobs[0].id, jobs[1].id};
    QCOMPARE(CancelCupsJobs(sink.name, {ids[0], never.id}, std::chrono::seconds(10)), std::vector<int>{});
    state = QueryCupsQueue(sink.name, jobs, std::chrono::seconds(10), {});
    QVERIFY(state.answered);
    QVERIFY(state.waiting == std::vector<CupsJobRef>{jobs[1]});
    QVERIFY(state.unknown == std::vector<CupsJobRef>{jobs[0]});
    // Cancelled while it waited: the printer never had any of it.
    QVERIFY(state.neverStarted == std::vector<CupsJobRef>{jobs[0]});

    QTemporaryDir dir;
    SchedulerOverride none(dir.filePath("no-scheduler.sock"));
    const std::vector<int> left = CancelCupsJobs(sink.name, {ids[1]}, std::chrono::seconds(2));
    state = QueryCupsQueue(sink.name, jobs, std::chrono::seconds(2), {});
    // The test's own scheduler again, for the check below.
    none.restore();
    QCOMPARE(left, std::vector<int>{ids[1]});
    QVERIFY(!state.answered);
    QCOMPARE(sink.waitingJobs(), 1);
}

// The scheduler takes a label's document and stops answering before it says it has it (hung, or gone):
// the label is never counted as accepted, whether the user cancels the wait or its time runs out. It may
// still print, and its job, which could not be cancelled, is left for the run to cancel later.
void TestPrinterCups::schedulerSilentAfterDocument() {
    SilentScheduler scheduler;
    QVERIFY(scheduler.listening());
    SchedulerOverride silent(scheduler.socketPath());
    const CupsJobRequest request{"Label", "silent", {}, QByteArray(20000, 'x')};
    QElapsedTimer clock;
    clock.start();
    const CupsJobResult cancelled =
        SubmitCupsJob(request, std::chrono::seconds(3), [&] { return clock.elapsed() > 1000; });
    const CupsJobResult timedOut = SubmitCupsJob(request, std::chrono::seconds(2), {});
    silent.restore();
    QCOMPARE(scheduler.created(), 2);
    QCOMPARE(int(cancelled.outcome), int(CupsJobResult::Outcome::Cancelled));
    QCOMPARE(int(timedOut.outcome), int(CupsJobResult::Outcome::TimedOut));
    for (const CupsJobResult& r : {cancelled, timedOut}) {
        QVERIFY(!r.accepted());
        QVERIFY(r.maybePrinted);
        QCOMPARE(r.jobLeft, SilentScheduler::JobId);
    }
}

// The scheduler restarts between two labels of a run: it has lost the jobs it had not yet written down, and
// hands their numbers to the next jobs, another program's and the run's own. Asked once after the run, the
// flow names exactly the labels lost, and not the label the new scheduler holds under a reissued number.
void TestPrinterCups::restartedSchedulerLostJobs() {
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    SinkQueue sink(scheduler.server());
    SinkQueue other(scheduler.server());
    QVERIFY(sink.created && other.created);
    QVERIFY(sink.pause() && other.pause());
    // Written down now, so that the queues themselves survive the kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    SchedulerOverride restarting(scheduler.server());
    CupsJobFlow flow;
    const auto send = [&flow](const QString& queue) {
        return flow.send({queue, "flow", {}, "label"}, std::chrono::seconds(10), {}, {});
    };
    for (int i = 0; i < 3; ++i)
        QVERIFY(send(sink.name).accepted());
    QVERIFY(scheduler.kill());
    QVERIFY(scheduler.start());
    for (int i = 0; i < 2; ++i)
        QVERIFY(SubmitCupsJob({other.name, "other", {}, "other"}, std::chrono::seconds(10), {}).accepted());
    const CupsJobResult fourth = send(sink.name);
    QVERIFY(fourth.accepted());
    // The third label's number, given again.
    QCOMPARE(fourth.job.id, 3);
    flow.review(std::chrono::seconds(10));
    QCOMPARE(flow.lostLabels(), (std::vector<int>{1, 2, 3}));
    QCOMPARE(flow.accepted(), 4);
    QCOMPARE(sink.waitingJobs(), 1);
}

// The scheduler is killed while the printer prints the first of a run's labels. Asked at the end of the run,
// a dead scheduler leaves every waiting label unconfirmed, never taken as printed; once it is back without
// them, labels it may have passed to the printer before it died are named possibly printed, never unprinted.
void TestPrinterCups::killedSchedulerLeavesDoubt() {
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    SinkQueue sink(scheduler.server());
    QVERIFY(sink.created);
    sink.setPrintTime(5000);
    // Written down now, so that the queue itself survives the kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    SchedulerOverride killed(scheduler.server());
    CupsJobFlow gone;
    CupsJobFlow back;
    for (CupsJobFlow* flow : {&gone, &gone, &back, &back}) {
        const CupsJobResult r =
            flow->send({sink.name, "flow", {}, "label"}, std::chrono::seconds(10), {}, {});
        QVERIFY2(r.accepted(), qPrintable(r.reason));
        QVERIFY(!r.waitsAtPausedPrinter);
    }
    QElapsedTimer clock;
    clock.start();
    while (sink.received() < 1 && clock.elapsed() < 30000)
        QTest::qWait(20);
    QCOMPARE(sink.received(), 1);
    QVERIFY(scheduler.kill());

    QVERIFY(!gone.review(std::chrono::seconds(2)));
    gone.recheck(std::chrono::seconds(1));
    QCOMPARE(gone.unconfirmedLabels(), (std::vector<int>{1, 2}));
    QVERIFY(gone.lostLabels().empty() && gone.possiblyPrintedLabels().empty());

    QVERIFY(scheduler.start());
    QVERIFY(back.review(std::chrono::seconds(10)));
    QCOMPARE(back.possiblyPrintedLabels(), (std::vector<int>{1, 2}));
    QVERIFY(back.lostLabels().empty() && back.unconfirmedLabels().empty());
}

QTEST_MAIN(TestPrinterCups)
#include "test_printer_cups.moc"
