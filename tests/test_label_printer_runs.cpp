// Tagmill's labels on every kind of label printer queue, judged by what the printer receives: a QL-800 on
// the P-touch driver (Ghostscript through foomatic-rip), a driverless queue on the tests' label printer
// application, and a class of two ZPL printers. Every bar lands on whole dots and every label scans.
#include "adapters/cups/queue_facts.h"
#include "adapters/qt/qt_print_output.h"
#include "adapters/qt/qt_printer_system.h"
#include "common/units.h"
#include "printer/paper_list.h"
#include "printing/label_renderer.h"
#include "settings/settings_files.h"
#include "support/brother_raster.h"
#include "support/cups_queue.h"
#include "support/fixtures.h"
#include "support/label_dots.h"
#include "support/label_queues.h"
#include "support/print_run_fixture.h"
#include "support/sample_label.h"
#include "support/zpl_decoder.h"
#include "support/zpl_listener.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace Module1;

Q_DECLARE_METATYPE(PrintAdjustments)

namespace {

const QStringList Codes = {QStringLiteral("4526018159081"), QStringLiteral("4901234567894")};

// Waits (up to 60 s) until the listeners' jobs decode to `count` labels; the labels decoded by then.
template <typename Label>
QList<Label> WaitForLabels(const QList<const ZplListener*>& listeners, int count,
                           const std::function<QList<Label>(const QByteArray&)>& decode) {
    QElapsedTimer timer;
    timer.start();
    QList<Label> labels;
    while (true) {
        labels.clear();
        for (const ZplListener* listener : listeners)
            for (const QByteArray& job : listener->jobs())
                labels += decode(job);
        if (labels.size() >= count || timer.elapsed() > 60000)
            return labels;
        QTest::qWait(100);
    }
}

// The queue chosen with nothing else: its own paper and resolution.
Status Select(QPrinter& printer, const QString& queue, const QString& paper = {}) {
    return ApplyPrinterSelection(printer, {queue, paper});
}

// The sample labels' adjustments.
const PrintAdjustments Adjusted{1, 0.5, 0};

// Prints the sample labels of `codes` through the queue's own path, each label a job.
QString PrintLabels(QPrinter& printer, const QStringList& codes,
                    const PrintAdjustments& adjustments = Adjusted) {
    QtPrintOutput surface(printer, QtPrintOutput::Jobs::PerLabel);
    LabelProgress quiet;
    for (const QString& code : codes) {
        printer.setDocName("Tagmill " + code);
        const Result<LabelOutcome> r = RenderLabel(surface, SampleLabel(code, adjustments), quiet);
        if (!r.ok())
            return r.error();
    }
    return {};
}

// The settings print `rows`, from a SQLite table of the settings' own.
bool UseSampleRecords(const SettingsFixture& settings, const QList<SampleRow>& rows) {
    const QString database = settings.temp.filePath("goods.db");
    WriteSampleDatabase(database, rows);
    return WriteDatabaseSettings(settings.dir(),
                                 {"sqlite:" + database, {}, {}, "EMP", "select bar,hi,mei,as2 from "})
        .ok();
}

// Every bar of the label on whole dots at `dpi`, and the label scans as its code.
void CheckLabel(const QImage& image, const QString& code, double dpi, const QString& file) {
    const QString scanned = Scan(image, file);
    const BarcodeImage barcode = SampleLabel(code, Adjusted).barcode;
    const QString problem = WholeDotBarsProblem(image, barcode, dpi);
    QVERIFY2(problem.isEmpty(), qPrintable(code + ": " + problem));
    QCOMPARE(scanned, QStringLiteral("EAN-13:") + code);
}

} // namespace

class TestLabelPrinterRuns : public QObject {
    Q_OBJECT
private slots:
    void brotherQl_data();
    void brotherQl();
    void driverless();
    void queueClass();
    void classOfUnlikeMembers();
    void paperWindowList_data();
    void paperWindowList();
    void commandLine_data();
    void commandLine();
    void wholeLabel_data();
    void wholeLabel();
    void labelOutsideIsRefused();

private:
    QTemporaryDir m_dir;
};

void TestLabelPrinterRuns::brotherQl_data() {
    QTest::addColumn<QString>("paper");  // empty: the queue's own default
    QTest::addColumn<int>("lengthDots"); // the page's length at 300 dpi, margins fed blank included
    // The die-cut label's 23 mm between the blank ends hold the label with its texts a little smaller.
    QTest::addColumn<PrintAdjustments>("adjustments");
    QTest::newRow("queue's default 62x29mm") << QString() << 342 << PrintAdjustments{1, 0, -1.5};
    QTest::newRow("the driver's name") << "62x29mm" << 342 << PrintAdjustments{1, 0, -1.5};
    QTest::newRow("continuous roll, page as long as asked") << "62x40mm" << 471 << Adjusted;
}

// The queue's default paper is the driver's PWG-named custom size, which once stopped every run; the
// label now arrives on it at the queue's 300 dpi, each bar on whole dots.
void TestLabelPrinterRuns::brotherQl() {
    QFETCH(QString, paper);
    QFETCH(int, lengthDots);
    QFETCH(PrintAdjustments, adjustments);
    ZplListener listener;
    QVERIFY(listener.listening());
    const BrotherQlQueue queue(listener.port());
    QVERIFY2(queue.created, qPrintable(queue.problem));
    QPrinter printer(QPrinter::HighResolution);
    const Status selected = Select(printer, queue.name, paper);
    QVERIFY2(selected.ok(), qPrintable(selected.error()));
    QCOMPARE(printer.resolution(), BrotherQlQueue::Dpi);
    const std::optional<QueueFacts> facts = ReadQueueFacts(queue.name);
    QVERIFY(facts);
    QCOMPARE(int(facts->document), int(QueueDocument::DotsPdf));

    const QString failed = PrintLabels(printer, Codes, adjustments);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QList<BrotherPage> pages = WaitForLabels<BrotherPage>(
        {&listener}, int(Codes.size()), [](const QByteArray& job) { return DecodeBrotherRaster(job); });
    QCOMPARE(pages.size(), Codes.size());
    for (qsizetype i = 0; i < Codes.size(); ++i) {
        QCOMPARE(pages[i].image.height() + 2 * pages[i].marginDots, lengthDots);
        CheckLabel(pages[i].image, Codes[i], BrotherQlQueue::Dpi,
                   m_dir.filePath(QStringLiteral("ql-%1-%2.png").arg(QTest::currentDataTag()).arg(i)));
    }
}

void TestLabelPrinterRuns::driverless() {
    ZplListener listener;
    QVERIFY(listener.listening());
    const DriverlessZplQueue queue(listener.port());
    QVERIFY2(queue.created, qPrintable(queue.problem));
    QPrinter printer(QPrinter::HighResolution);
    const Status selected = Select(printer, queue.name);
    QVERIFY2(selected.ok(), qPrintable(selected.error()));
    QCOMPARE(printer.resolution(), DriverlessZplQueue::Dpi);

    const QString failed = PrintLabels(printer, Codes);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QList<ZplLabel> labels = WaitForLabels<ZplLabel>(
        {&listener}, int(Codes.size()), [](const QByteArray& job) { return DecodeZpl(job); });
    QCOMPARE(labels.size(), Codes.size());
    for (qsizetype i = 0; i < Codes.size(); ++i) {
        // The loaded 2.25 x 1.25 in labels at 203 dpi.
        QCOMPARE(labels[i].printWidth, 456);
        CheckLabel(labels[i].image, Codes[i], DriverlessZplQueue::Dpi,
                   m_dir.filePath(QStringLiteral("driverless-%1.png").arg(i)));
    }
}

// A class has its members' paper and resolution; each label is a job to the class and prints once.
void TestLabelPrinterRuns::queueClass() {
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const ZplQueueClass queues(first.port(), second.port());
    QVERIFY2(queues.created, qPrintable(queues.problem));
    QPrinter printer(QPrinter::HighResolution);
    const Status selected = Select(printer, queues.name);
    QVERIFY2(selected.ok(), qPrintable(selected.error()));
    QCOMPARE(printer.resolution(), ZplQueueClass::Dpi);
    const std::optional<QueueFacts> facts = ReadQueueFacts(queues.name);
    QVERIFY(facts);
    QCOMPARE(facts->members, queues.members);
    QCOMPARE(int(facts->document), int(QueueDocument::CupsRaster));

    const QStringList codes = Codes + Codes;
    const QString failed = PrintLabels(printer, codes);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QList<ZplLabel> labels = WaitForLabels<ZplLabel>(
        {&first, &second}, int(codes.size()), [](const QByteArray& job) { return DecodeZpl(job); });
    QCOMPARE(labels.size(), codes.size());
    QCOMPARE(first.jobs().size() + second.jobs().size(), codes.size());
    QStringList scanned;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // The members' 2.25 x 1.25 in labels, not a sheet of paper.
        QCOMPARE(labels[i].printWidth, 457);
        QCOMPARE(labels[i].image.height(), 254);
        const QString file = m_dir.filePath(QStringLiteral("class-%1.png").arg(i));
        scanned << Scan(labels[i].image, file).remove(QStringLiteral("EAN-13:"));
        CheckLabel(labels[i].image, scanned.last(), ZplQueueClass::Dpi, file);
    }
    scanned.sort();
    QStringList expected = codes;
    expected.sort();
    QCOMPARE(scanned, expected);
}

// Members on different labels cannot take one layout: the run stops before its first label, naming them.
void TestLabelPrinterRuns::classOfUnlikeMembers() {
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const ZplQueueClass queues(first.port(), second.port());
    QVERIFY2(queues.created, qPrintable(queues.problem));
    QVERIFY(RunCupsCommand("lpadmin", {"-p", queues.members.value(1), "-o", "PageSize-default=w288h360"}));

    QPrinter printer(QPrinter::HighResolution);
    const Status selected = Select(printer, queues.name);
    QVERIFY(!selected.ok());
    for (const QString& member : queues.members)
        QVERIFY2(selected.error().contains(member), qPrintable(selected.error()));
    // The windows' printer was chosen before: its first label is refused, and nothing reaches a printer.
    printer.setPrinterName(queues.name);
    const QString failed = PrintLabels(printer, {Codes[0]});
    QVERIFY2(failed.contains(queues.members.value(0)), qPrintable(failed));
    QTest::qWait(500);
    QCOMPARE(first.jobs().size() + second.jobs().size(), 0);
}

void TestLabelPrinterRuns::paperWindowList_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("current"); // the queue's default paper as the list shows it
    QTest::addColumn<QStringList>("others");
    QTest::newRow("QL-800") << "ql"
                            << "256\t62 x 29\t62x29mm"
                            << QStringList{"256\t62 x 100\t62mm", "256\t29 x 90\t29x90mm"};
    QTest::newRow("driverless") << "driverless"
                                << "256\t57 x 32\t2.25x1.25" << QStringList{"256\t102 x 152\t4x6"};
    QTest::newRow("class") << "class"
                           << "256\t57 x 32\tw162h90" << QStringList{"9\t210 x 297"};
}

// The paper window lists a label printer's papers by the queue's own names, its default the current one.
void TestLabelPrinterRuns::paperWindowList() {
    QFETCH(QString, kind);
    QFETCH(QString, current);
    QFETCH(QStringList, others);
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const LabelPrinterOfKind queue(kind, first, second);
    QVERIFY2(queue.created, qPrintable(queue.problem));
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(Select(printer, queue.name).ok());
    QtPrinterSystem printers(printer);
    PaperLists lists = BuildPaperLists(printers);
    const int row = AddCurrentPaper(lists, printers);

    QVERIFY(row >= 0);
    QCOMPARE(lists.lines.value(row), current);
    for (const QString& line : others)
        QVERIFY2(lists.lines.contains(line), qPrintable(lists.lines.join('|')));
    QCOMPARE(lists.lines.size(), lists.codes.size());
}

void TestLabelPrinterRuns::commandLine_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("QL-800 on its default paper") << "ql";
    QTest::newRow("driverless") << "driverless";
    QTest::newRow("class") << "class";
}

// `tagmill print --printer` on each kind of queue: the whole run, settings to exit status, prints every row
// once and each label scans.
void TestLabelPrinterRuns::commandLine() {
    QFETCH(QString, kind);
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const LabelPrinterOfKind queue(kind, first, second);
    QVERIFY2(queue.created, qPrintable(queue.problem));
    const QString& name = queue.name;
    QList<SampleRow> rows = SampleRows(3);
    rows[0].code = Codes[0];
    rows[1].code = Codes[1];
    rows[2].code = SampleJan(7);
    const SettingsFixture settings;
    QVERIFY(UseSampleRecords(settings, rows));
    // The QL's die-cut label holds the label whole with its texts a little smaller.
    if (kind == QLatin1String("ql"))
        QVERIFY(WriteAdjustments(settings.dir(), "0", "0", "-1.5"));

    QProcess tagmill;
    tagmill.start(QStringLiteral(TAGMILL_EXECUTABLE),
                  {"print", "--settings", settings.dir(), "--printer", name});
    QVERIFY(tagmill.waitForFinished(120000));
    QVERIFY2(tagmill.exitStatus() == QProcess::NormalExit && tagmill.exitCode() == 0,
             qPrintable(QString::fromUtf8(tagmill.readAllStandardError())));

    const QString wrong = EachRowOnce(queue, rows, m_dir.filePath(QStringLiteral("cli-%1").arg(kind)));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestLabelPrinterRuns::wholeLabel_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("paper"); // empty: the queue's own
    QTest::addColumn<QString>("size3");
    QTest::newRow("sample ZPL driver, 203 dpi") << "zpl203" << QString() << "0";
    QTest::newRow("sample ZPL driver, 300 dpi") << "zpl300" << QString() << "0";
    QTest::newRow("QL-800, 62 mm roll cut at 40 mm") << "ql"
                                                     << "62x40mm"
                                                     << "0";
    QTest::newRow("QL-800, die-cut 62 x 29 mm") << "ql" << QString() << "-1.5";
    QTest::newRow("driverless") << "driverless" << QString() << "0";
    QTest::newRow("class") << "class" << QString() << "0";
}

// What each kind of printer receives is the label of the PDF for the same printer and paper, rendered at
// the printer's resolution: texts, titles, rule and barcode, each in its place.
void TestLabelPrinterRuns::wholeLabel() {
    QFETCH(QString, kind);
    QFETCH(QString, paper);
    QFETCH(QString, size3);
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening() && second.listening());
    const LabelPrinterOfKind queue(kind, first, second);
    QVERIFY2(queue.created, qPrintable(queue.problem));
    QList<SampleRow> rows = SampleRows(2);
    rows[0].code = Codes[0];
    rows[1].code = Codes[1];
    const SettingsFixture settings;
    QVERIFY(UseSampleRecords(settings, rows));
    QVERIFY(WriteAdjustments(settings.dir(), "0", "0", size3));
    QStringList args{"print", "--settings", settings.dir(), "--printer", queue.name};
    if (!paper.isEmpty())
        args << "--paper" << paper;
    const QString pdf = m_dir.filePath(QStringLiteral("whole-%1.pdf").arg(kind));
    for (const QStringList& run : {args, args + QStringList{"--pdf", pdf}}) {
        QProcess tagmill;
        tagmill.start(QStringLiteral(TAGMILL_EXECUTABLE), run);
        QVERIFY(tagmill.waitForFinished(120000));
        QVERIFY2(tagmill.exitStatus() == QProcess::NormalExit && tagmill.exitCode() == 0,
                 qPrintable(QString::fromUtf8(tagmill.readAllStandardError())));
    }

    const QList<QImage> printed = queue.waitForLabels(int(rows.size()));
    QCOMPARE(printed.size(), rows.size());
    QList<QImage> pages;
    for (int i = 1; i <= rows.size(); ++i) {
        pages << PdfPageDots(pdf, i, queue.dpi());
        QVERIFY2(!pages.last().isNull(), qPrintable(pdf));
    }
    // A class's members print in either order: each label is judged against the page it is closest to.
    for (qsizetype i = 0; i < printed.size(); ++i) {
        DotsMatch best;
        for (const QImage& page : std::as_const(pages)) {
            const DotsMatch match = CompareDots(printed[i], page, queue.sheetOffset(page, printed[i]));
            if (match.printed + match.page > best.printed + best.page)
                best = match;
        }
        qInfo().noquote() << QTest::currentDataTag() << best.describe();
        // Kept where asked, to be looked at: the label as printed beside the PDF's pages.
        if (const QString keep = qEnvironmentVariable("TAGMILL_KEEP_LABELS"); !keep.isEmpty()) {
            printed[i].save(QStringLiteral("%1/%2-printed-%3.png").arg(keep, kind).arg(i));
            pages[i].save(QStringLiteral("%1/%2-pdf-%3.png").arg(keep, kind).arg(i));
        }
        QVERIFY2(best.close(), qPrintable(QStringLiteral("label %1: %2").arg(i + 1).arg(best.describe())));
    }
}

// The QL's die-cut 62 x 29 mm label leaves 2.96 mm blank at each end: the label cannot lie whole on what
// is left at these adjustments. A print and a reprint of labels that came out whole on a longer paper say
// so before anything is sent.
void TestLabelPrinterRuns::labelOutsideIsRefused() {
    ZplListener first;
    ZplListener second;
    QVERIFY(first.listening());
    const LabelPrinterOfKind queue("ql", first, second);
    QVERIFY2(queue.created, qPrintable(queue.problem));
    const SettingsFixture settings;
    const auto tagmill = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TAGMILL_EXECUTABLE), args);
        p.waitForFinished(120000);
        return std::make_pair(p.exitCode(),
                              QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    const auto [printed, printedSaid] = tagmill(
        {"print", "--settings", settings.dir(), "--printer", queue.name, "--paper", "62x40mm", "--to", "1"});
    QVERIFY2(printed == 0, qPrintable(printedSaid));
    QCOMPARE(queue.waitForLabels(1).size(), 1);
    const QJsonArray runs = QJsonDocument::fromJson(tagmill({"history", "--json"}).second.toUtf8()).array();
    QVERIFY(!runs.isEmpty());
    const QString run = QString::number(runs.first().toObject().value("id").toInteger());

    for (const QStringList& args :
         {QStringList{"print", "--settings", settings.dir(), "--printer", queue.name, "--paper", "62x29mm"},
          QStringList{"reprint", run, "--printer", queue.name}}) {
        const auto [status, said] = tagmill(args);
        QCOMPARE(status, 2);
        QVERIFY2(said.contains(QStringLiteral("バーコードの数字（下に")) &&
                     said.contains(QStringLiteral("SIZE3")),
                 qPrintable(said));
    }
    QTest::qWait(1000);
    QCOMPARE(first.jobs().size(), 1);
}

QTEST_MAIN(TestLabelPrinterRuns)
#include "test_label_printer_runs.moc"
