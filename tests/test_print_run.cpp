#include "journal/journal.h"
#include "printer/printer_setup.h"
#include "printing/crash_rule.h"
#include "printing/label_renderer.h"
#include "printing/run_preparation.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "support/print_run_fixture.h"
#include "support/recording_surface.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printing/F_CustInput.h"
#include "ui/printing/F_CustInput2.h"
#include "ui/printing/print_run_texts.h"
#include "ui/printing/window_thread.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QUuid>

namespace {
const QString RunErrorStart = QStringLiteral("印刷設定又はDB設定/SQL構文のﾌｨｰﾙﾄﾞ順序が不正です。");

// A print-run fixture: settings pointing at a SQLite table of the given rows, fake platform services.
struct RunFixture {
    explicit RunFixture(const QList<SampleRow>& rows,
                        const QString& kensaku = "select bar,hi,mei,as2 from ") {
        WriteSampleDatabase(app.settings.temp.filePath("goods.db"), rows);
        WriteDatabaseSettings(app.settings.dir(),
                              {"sqlite:" + app.settings.temp.filePath("goods.db"), "", "", "EMP", kensaku});
        registry = std::make_unique<WindowRegistry>(app.context());
        RegisterWindows(*registry);
    }
    ~RunFixture() {
        registry.reset();
        // Windows unloaded during a test are deleted on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void setAdjustments(const QString& s1, const QString& s2, const QString& s3) {
        PrintPositionRecord r = ReadPrintPositionRecord(app.settings.dir()).value();
        r.fields[2] = s1;
        r.fields[3] = s2;
        r.fields[4] = s3;
        WritePrintPositionRecord(app.settings.dir(), r);
    }
    // Loads `window` and prints from it: the partial window its first record only.
    AppWindow* printFirstRecord(const QString& window) {
        AppWindow* w = registry->load(window);
        if (auto* from = w->findChild<QLineEdit*>("TextPP1")) {
            from->setText("1");
            w->findChild<QLineEdit*>("TextPP2")->setText("1");
        }
        click(w, "Command3");
        return w;
    }
    void setPrinterType(const QString& printer) {
        OutputSettings o = QueryOutputSettings(app.settings.dir()).value();
        o.printer = printer;
        WriteOutputSettings(app.settings.dir(), o);
    }
    // Shown, as the menu opens it: loaded hidden, it fills no grid.
    F_CustInput* continuous() { return registry->show<F_CustInput>(); }
    F_CustInput2* partial() { return registry->load<F_CustInput2>("F_CustInput2"); }
    const QList<QList<RecordedCall>>& documents() const { return app.fakes.printLog->documents; }
    QList<FakeMessageBoxService::Box>& boxes() { return app.fakes.messages->boxes; }
    // The code each printed label's barcode carries.
    QStringList printedCodes() const { return PrintedCodes(*app.fakes.printLog); }
    static void click(QWidget* window, const char* button) {
        window->findChild<QPushButton*>(QString::fromUtf8(button))->click();
    }

    AppFixture app;
    std::unique_ptr<WindowRegistry> registry;
};

QStringList Codes(const QList<SampleRow>& rows, int from, int count) {
    QStringList codes;
    for (int i = from; i < from + count; ++i)
        codes << rows[i].code;
    return codes;
}

const RecordedCall* FindText(const QList<RecordedCall>& doc, const QString& text) {
    for (const RecordedCall& call : doc)
        if (call.kind == RecordedCall::Text && call.text == text)
            return &call;
    return nullptr;
}
} // namespace

class TestPrintRun : public QObject {
    Q_OBJECT
private slots:
    void continuousRunPrintsEveryRecord();
    void continuousRunStopsAtBudget();
    void cancelDuringTenthLabel_data();
    void cancelDuringTenthLabel();
    void partialRanges_data();
    void partialRanges();
    void partialRunAfterBudgetStopFails();
    void printerDialogCancelled();
    void printerDialogWithoutPrinters();
    void printerDialogConfirmedReappliesPrinter();
    void adjustmentsReachLabel_data();
    void adjustmentsReachLabel();
    void labelOutsideIsRefused_data() { adjustmentsReachLabel_data(); }
    void labelOutsideIsRefused();
    void adjustmentsReadWhenWindowOpens();
    void badRecordStopsRun_data();
    void badRecordStopsRun();
    void titlesOfTheRun_data();
    void titlesOfTheRun();
    void paddedCodePrintsItsDigits();
    void fewerThanFourColumns();
    void unreadableSettingsOnLoad();
    void noPrintSurface();
    void printerRefusalIsNotASettingsFault_data();
    void printerRefusalIsNotASettingsFault();
    void lostLabelsNamedAfterRun_data();
    void lostLabelsNamedAfterRun();
    void mainMenuButtonsOpenPrintWindows();
    void hiddenHolderOpensNoRecords();
    void numericCodeStopsRun_data();
    void numericCodeStopsRun();
    void overlongCodePassedOver_data();
    void overlongCodePassedOver();
    void badCodesPassedOver_data();
    void badCodesPassedOver();
    void writingStatementsRefused_data();
    void writingStatementsRefused();
};

void TestPrintRun::continuousRunPrintsEveryRecord() {
    const QList<SampleRow> rows = SampleRows(3);
    RunFixture fx(rows);
    F_CustInput* w = fx.continuous();
    QVERIFY(w);
    QCOMPARE(w->findChild<QTableView*>("DataGrid1")->model()->rowCount(), 3);
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.printedCodes(), Codes(rows, 0, 3));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(FindText(fx.documents()[i], rows[i].item));
        QVERIFY(FindText(fx.documents()[i], rows[i].name));
    }
    QCOMPARE(fx.boxes().size(), 1);
    QCOMPARE(fx.boxes()[0].text, QString("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。"));
    QCOMPARE(fx.boxes()[0].title, QString("処理終了"));
    QCOMPARE(fx.boxes()[0].icon, MessageIcon::Information);
    QVERIFY(!fx.registry->isLoaded("F_CustInput"));
    QVERIFY(!fx.registry->isLoaded("frmprinting"));
}

void TestPrintRun::continuousRunStopsAtBudget() {
    const QList<SampleRow> rows = SampleRows(500);
    RunFixture fx(rows);
    F_CustInput* w = fx.continuous();
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.documents().size(), 300);
    QCOMPARE(fx.printedCodes().last(), rows[299].code);
    QVERIFY(fx.boxes().isEmpty());
    QCOMPARE(w->findChild<QLabel*>("Label_PP")->text(), QString("0"));
    // No message box, but the status line says why the run ended.
    QCOMPARE(w->findChild<QLabel*>("Label1")->text(), PrintRunTexts::BudgetUsed);
    QCOMPARE(w->maxLabelsPerRun(), short(0));
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.documents().size(), 300);
    QVERIFY(fx.boxes().isEmpty());
    QVERIFY(fx.registry->isLoaded("F_CustInput"));
}

// A surface that presses the progress window's cancel button, or closes the print window, while the
// given label is drawn.
class CancellingSurface : public RecordingSurface {
public:
    CancellingSurface(std::shared_ptr<PrintLog> log, WindowRegistry& registry, int label, bool closeWindow)
        : RecordingSurface(std::move(log)), m_registry(registry), m_label(label), m_closeWindow(closeWindow) {
    }
    void printText(const QString& text) override {
        RecordingSurface::printText(text);
        if (log->documents.size() + log->aborted + 1 != m_label)
            return;
        // The run draws on a thread of its own; the person acts on the window thread.
        OnWindowThread([this] {
            if (m_closeWindow) {
                if (AppWindow* window = m_registry.find("F_CustInput"))
                    window->close();
            } else if (AppWindow* progress = m_registry.find("frmprinting")) {
                progress->findChild<QPushButton*>("comcancel1")->click();
            }
        });
    }

private:
    WindowRegistry& m_registry;
    int m_label;
    bool m_closeWindow;
};

void TestPrintRun::cancelDuringTenthLabel_data() {
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("progress window's cancel") << false;
    QTest::newRow("print window closed") << true;
}

void TestPrintRun::cancelDuringTenthLabel() {
    QFETCH(bool, closeWindow);
    const QList<SampleRow> rows = SampleRows(20);
    RunFixture fx(rows);
    auto log = fx.app.fakes.printLog;
    WindowRegistry& registry = *fx.registry;
    registry.context().platform.printSurface = [log, &registry, closeWindow] {
        return std::make_unique<CancellingSurface>(log, registry, 10, closeWindow);
    };
    F_CustInput* w = fx.continuous();
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.printedCodes(), Codes(rows, 0, 9));
    QCOMPARE(log->aborted, 1);
    QVERIFY(fx.boxes().isEmpty());
    QCOMPARE(w->findChild<QLabel*>("Label_PP")->text(), QString("0"));
    // The dropped label was never sent, so it uses nothing of the window's budget.
    QCOMPARE(w->maxLabelsPerRun(), short(291));
    QVERIFY(!registry.isLoaded("frmprinting"));
    // Closing during a run cancels it instead; the window stays.
    QVERIFY(registry.isLoaded("F_CustInput"));
}

void TestPrintRun::partialRanges_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("gridRow"); // the grid's current row when the run starts (from 0)
    QTest::addColumn<int>("firstIndex");
    QTest::addColumn<int>("labels");
    QTest::addColumn<QString>("message"); // the one box shown, empty for none
    QTest::addColumn<bool>("windowStays");
    QTest::addColumn<int>("badRow");      // the record (from 0) whose code cannot be a barcode, -1 for none
    QTest::addColumn<bool>("badPrinted"); // the bad record lies in the rows printed: it is passed over
    const QString end = "印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。";
    QTest::newRow("3-5 of 10") << 10 << "3"
                               << "5" << 0 << 2 << 3 << end << false << -1 << false;
    QTest::newRow("3-5 of 500 ends after row 5") << 500 << "3"
                                                 << "5" << 0 << 2 << 3 << end << false << -1 << false;
    QTest::newRow("5-3 prints nothing") << 10 << "5"
                                        << "3" << 0 << 0 << 0 << end << false << -1 << false;
    QTest::newRow("1-1000 of 500 stops at 300")
        << 500 << "1"
        << "1000" << 0 << 0 << 300 << QString() << true << -1 << false;
    // The 300 records are counted from the grid's row: rows beyond cannot be reached in one run.
    QTest::newRow("250-400 of 500 stops at 300")
        << 500 << "250"
        << "400" << 0 << 249 << 51 << QString() << true << -1 << false;
    QTest::newRow("huge rows") << 10 << "9223372036854775807"
                               << "9223372036854775807" << 3 << 0 << 0 << end << false << -1 << false;
    QTest::newRow("huge negative to-row")
        << 10 << "-9223372036854775808"
        << "-9223372036854775808" << 3 << 0 << 0 << end << false << -1 << false;
    QTest::newRow("from the grid's 4th row") << 10 << "1"
                                             << "2" << 3 << 3 << 2 << end << false << -1 << false;
    QTest::newRow("empty to-row") << 10 << "3"
                                  << "" << 0 << 0 << 0 << "行数が無効です" << true << -1 << false;
    QTest::newRow("from-row not a number") << 10 << "a"
                                           << "3" << 0 << 0 << 0 << RunErrorStart << true << -1 << false;
    // A bad code matters only in a row that is printed; empty rows are refused before any barcode.
    QTest::newRow("bad code in a skipped row") << 10 << "5"
                                               << "6" << 0 << 4 << 2 << end << false << 1 << false;
    QTest::newRow("bad code in a printed row") << 10 << "1"
                                               << "3" << 0 << 0 << 3 << end << false << 1 << true;
    QTest::newRow("empty to-row, bad first code")
        << 10 << "1"
        << "" << 0 << 0 << 0 << "行数が無効です" << true << 0 << false;
}

void TestPrintRun::partialRanges() {
    QFETCH(int, records);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, gridRow);
    QFETCH(int, firstIndex);
    QFETCH(int, labels);
    QFETCH(QString, message);
    QFETCH(bool, windowStays);
    QFETCH(int, badRow);
    QFETCH(bool, badPrinted);
    QList<SampleRow> rows = SampleRows(records);
    if (badRow >= 0)
        rows[badRow].code = "49ABC";
    RunFixture fx(rows);
    F_CustInput2* w = fx.partial();
    QVERIFY(w);
    auto* grid = w->findChild<QTableView*>("DataGrid1");
    grid->setCurrentIndex(grid->model()->index(gridRow, 0));
    w->findChild<QLineEdit*>("TextPP1")->setText(from);
    w->findChild<QLineEdit*>("TextPP2")->setText(to);
    // The sequence number each label carried, as the holder showed it while printing.
    QStringList sequence;
    auto log = fx.app.fakes.printLog;
    F_CustInput* holder = fx.registry->load<F_CustInput>("F_CustInput");
    QVERIFY(holder && !holder->isVisible());
    RunFixture::click(w, "Command3");
    // `labels` counts the rows printed; a record passed over among them gets none.
    QStringList expected = Codes(rows, firstIndex, labels);
    expected.removeAll("49ABC");
    QCOMPARE(fx.printedCodes(), expected);
    if (message.isEmpty()) {
        QVERIFY(fx.boxes().isEmpty());
    } else {
        // A record passed over is named after the completion message, by the row the user typed.
        QCOMPARE(fx.boxes().size(), badPrinted ? 2 : 1);
        QVERIFY2(fx.boxes()[0].text.startsWith(message), qPrintable(fx.boxes()[0].text));
        if (badPrinted) {
            const QString passed = fx.boxes()[1].text;
            QVERIFY2(passed.contains(QString("%1行目").arg(badRow - gridRow + 1)) && passed.contains("49ABC"),
                     qPrintable(passed));
        }
    }
    QCOMPARE(fx.registry->isLoaded("F_CustInput2"), windowStays);
    QVERIFY(fx.registry->isLoaded("F_CustInput"));
    if (labels > 0 && labels < 300)
        QCOMPARE(holder->findChild<QLabel*>("Label_RENBAN")->text(),
                 QString::number(firstIndex - gridRow + labels));
}

// A run ended by its count closes the window's records: a further run reports an error, prints nothing.
void TestPrintRun::partialRunAfterBudgetStopFails() {
    RunFixture fx(SampleRows(301));
    F_CustInput2* w = fx.partial();
    w->findChild<QLineEdit*>("TextPP1")->setText("300");
    w->findChild<QLineEdit*>("TextPP2")->setText("301");
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.documents().size(), 1);
    QVERIFY(fx.boxes().isEmpty());
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.documents().size(), 1);
    QCOMPARE(fx.boxes().size(), 1);
    QVERIFY(fx.boxes()[0].text.startsWith(RunErrorStart));
}

void TestPrintRun::printerDialogCancelled() {
    RunFixture fx(SampleRows(3));
    fx.setPrinterType("1");
    fx.app.fakes.printers->printers << FakePrinter::standard("Label Printer");
    fx.app.fakes.printers->current = 0;
    fx.app.fakes.printSetupDialog->answer = [](PrinterSelection&) { return false; };
    for (const char* window : {"F_CustInput", "F_CustInput2"}) {
        AppWindow* w = fx.registry->load(window);
        if (auto* from = w->findChild<QLineEdit*>("TextPP1")) {
            from->setText("1");
            w->findChild<QLineEdit*>("TextPP2")->setText("3");
        }
        RunFixture::click(w, "Command3");
        QVERIFY(fx.documents().isEmpty());
        QVERIFY(fx.boxes().isEmpty());
        QVERIFY(fx.registry->isLoaded(window));
    }
    QCOMPARE(fx.app.fakes.printSetupDialog->calls.size(), 2);
    QCOMPARE(fx.app.fakes.printSetupDialog->calls[0].flags, quint32(64));
}

// The dialog's own message reaches the user through the window; the run then ends without a label.
void TestPrintRun::printerDialogWithoutPrinters() {
    RunFixture fx(SampleRows(3));
    fx.setPrinterType("1");
    for (const char* window : {"F_CustInput", "F_CustInput2"}) {
        fx.boxes().clear();
        AppWindow* w = fx.registry->load(window);
        if (auto* from = w->findChild<QLineEdit*>("TextPP1")) {
            from->setText("1");
            w->findChild<QLineEdit*>("TextPP2")->setText("3");
        }
        RunFixture::click(w, "Command3");
        QVERIFY(fx.documents().isEmpty());
        QCOMPARE(fx.boxes().size(), 1);
        QCOMPARE(fx.boxes()[0].text, PrinterSetupTexts::NoPrinter);
        QCOMPARE(fx.boxes()[0].title, PrinterSetupTexts::Title);
        QVERIFY(fx.registry->isLoaded(window));
    }
    QVERIFY(fx.app.fakes.printSetupDialog->calls.isEmpty());
}

// With the variable connection type, the printer chosen in the dialog applies to every label.
void TestPrintRun::printerDialogConfirmedReappliesPrinter() {
    RunFixture fx(SampleRows(3));
    fx.setPrinterType("1");
    auto printers = fx.app.fakes.printers;
    printers->printers << FakePrinter::standard("Office") << FakePrinter::standard("Label Printer");
    printers->current = 0;
    fx.app.fakes.printSetupDialog->answer = [](PrinterSelection& s) {
        s.queue = "LABEL PRINTER";
        return true;
    };
    RunFixture::click(fx.continuous(), "Command3");
    QCOMPARE(fx.documents().size(), 3);
    QCOMPARE(printers->current, 1);
}

void TestPrintRun::adjustmentsReachLabel_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("continuous") << "F_CustInput";
    QTest::newRow("partial") << "F_CustInput2";
}

// The print position record's offsets move every item and its size change applies to every font.
void TestPrintRun::adjustmentsReachLabel() {
    QFETCH(QString, window);
    const QList<SampleRow> rows = SampleRows(1);
    RunFixture fx(rows);
    fx.setAdjustments("2", "1", "3");
    fx.printFirstRecord(window);
    QCOMPARE(fx.documents().size(), 1);
    const RecordedCall* item1 = FindText(fx.documents()[0], rows[0].item);
    QVERIFY(item1);
    QCOMPARE(item1->x, 2 + 3.0);
    QCOMPARE(item1->y, 1 + 4.0);
    QCOMPARE(item1->font.size, 3 + 7.0);
    const RecordedCall* item2 = FindText(fx.documents()[0], rows[0].name);
    QVERIFY(item2);
    QCOMPARE(item2->x, 2 + 3.0);
    QCOMPARE(item2->y, 1 + 6.5);
    QCOMPARE(item2->font.size, 3 + 8.0);
}

// A label whose title would be cut at the top of the printable area is refused before the run starts,
// in a warning box that names the part and the adjustment that brings it in.
void TestPrintRun::labelOutsideIsRefused() {
    QFETCH(QString, window);
    const QList<SampleRow> rows = SampleRows(1);
    RunFixture fx(rows);
    fx.setAdjustments("0", "-3", "0");
    fx.printFirstRecord(window);
    QCOMPARE(fx.documents().size(), 0);
    QCOMPARE(fx.boxes().size(), 1);
    QCOMPARE(fx.boxes()[0].icon, MessageIcon::Warning);
    const QString text = fx.boxes()[0].text;
    QVERIFY2(text.contains(QStringLiteral("タイトル1（上に")) && text.contains(QStringLiteral("SIZE2")),
             qPrintable(text));
}

// A change saved while the window is open applies to windows opened afterwards, not to this one.
void TestPrintRun::adjustmentsReadWhenWindowOpens() {
    const QList<SampleRow> rows = SampleRows(1);
    RunFixture fx(rows);
    F_CustInput* w = fx.continuous();
    fx.setAdjustments("5", "5", "5");
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.documents().size(), 1);
    const RecordedCall* item1 = FindText(fx.documents()[0], rows[0].item);
    QVERIFY(item1);
    QCOMPARE(item1->x, 3.0);
    QCOMPARE(item1->font.size, 7.0);
}

void TestPrintRun::badRecordStopsRun_data() {
    QTest::addColumn<SampleRow>("bad");
    QTest::addColumn<QString>("detail"); // what the message must name
    QTest::newRow("NULL code") << SampleRow{QString(), "品", "名", "100"} << "bar";
    QTest::newRow("NULL price") << SampleRow{SampleJan(77), "品", "名", QString()} << "as2";
    QTest::newRow("price not a number") << SampleRow{SampleJan(78), "品", "名", "abc"} << "abc";
}

// A bad record stops the run with one message naming it; the labels before it stay printed and no label
// carries another record's data.
void TestPrintRun::badRecordStopsRun() {
    QFETCH(SampleRow, bad);
    QFETCH(QString, detail);
    QList<SampleRow> rows = SampleRows(3);
    rows.insert(1, bad);
    RunFixture fx(rows);
    F_CustInput* w = fx.continuous();
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.printedCodes(), QStringList{rows[0].code});
    QCOMPARE(fx.boxes().size(), 1);
    QVERIFY(fx.boxes()[0].text.startsWith(RunErrorStart));
    QVERIFY2(fx.boxes()[0].text.contains(detail), qPrintable(fx.boxes()[0].text));
    QCOMPARE(fx.boxes()[0].title, QString("ERROR"));
    QCOMPARE(fx.boxes()[0].icon, MessageIcon::Critical);
    QVERIFY(fx.registry->isLoaded("F_CustInput"));
    QVERIFY(!fx.registry->isLoaded("frmprinting"));
}

void TestPrintRun::titlesOfTheRun_data() {
    QTest::addColumn<bool>("layoutOpen");
    QTest::newRow("saved titles") << false;
    QTest::newRow("layout window's boxes, unsaved") << true;
}

// Every label carries the run's two title lines: what the layout window's boxes hold when it is open,
// otherwise the saved ones; the run never loads that window.
void TestPrintRun::titlesOfTheRun() {
    QFETCH(bool, layoutOpen);
    RunFixture fx(SampleRows(2));
    OutputSettings o = QueryOutputSettings(fx.app.settings.dir()).value();
    o.title1 = "保存した見出し";
    o.title2 = "保存した下段";
    WriteOutputSettings(fx.app.settings.dir(), o);
    if (layoutOpen) {
        AppWindow* layout = fx.registry->load("Form3");
        QVERIFY(layout);
        layout->findChild<QLineEdit*>("Text1")->setText("未保存の見出し");
        layout->findChild<QLineEdit*>("Text2")->setText("未保存の下段");
    }
    RunFixture::click(fx.continuous(), "Command3");
    QCOMPARE(fx.documents().size(), 2);
    for (const auto& doc : fx.documents()) {
        QVERIFY(FindText(doc, layoutOpen ? "未保存の見出し" : "保存した見出し"));
        QVERIFY(FindText(doc, layoutOpen ? "未保存の下段" : "保存した下段"));
    }
    QCOMPARE(fx.registry->isLoaded("Form3"), layoutOpen);
}

// Blanks around a code (a fixed-width column) neither stop the run nor shift the digits under the bars;
// the journal and the label's job know the code without them, so a search for it finds the label.
void TestPrintRun::paddedCodePrintsItsDigits() {
    QList<SampleRow> rows = SampleRows(1);
    const QString jan = rows[0].code;
    rows[0].code = "  " + jan + "   ";
    const auto paddedFound = [&] {
        Result<OpenedJournal> opened = Journal::open(JournalPath());
        if (!opened)
            return qsizetype(-1);
        const Result<QList<JournalLabelHit>> hits = opened.value().journal.labelsByCode(jan);
        if (!hits)
            return qsizetype(-1);
        return qsizetype(std::count_if(hits->cbegin(), hits->cend(), [&](const JournalLabelHit& h) {
            return h.label.label.code == rows[0].code;
        }));
    };
    const qsizetype before = paddedFound();
    QVERIFY(before >= 0);
    RunFixture fx(rows);
    RunFixture::click(fx.continuous(), "Command3");
    QCOMPARE(fx.documents().size(), 1);
    QVERIFY(FindText(fx.documents()[0], Module1::CodeDigits(jan)));
    QCOMPARE(paddedFound(), before + 1);
    QCOMPARE(LabelJobName(rows[0].code), "Tagmill " + jan);
}

void TestPrintRun::fewerThanFourColumns() {
    RunFixture fx(SampleRows(3), "select bar,hi from ");
    F_CustInput* w = fx.continuous();
    QVERIFY(w);
    QCOMPARE(fx.boxes().size(), 1);
    QCOMPARE(fx.boxes()[0].title, QString("設定エラー。データベースに接続できません。"));
    RunFixture::click(w, "Command3");
    QVERIFY(fx.documents().isEmpty());
    QCOMPARE(fx.boxes().size(), 2);
    QVERIFY(fx.boxes()[1].text.startsWith(RunErrorStart));
}

void TestPrintRun::unreadableSettingsOnLoad() {
    RunFixture fx(SampleRows(3));
    fx.app.settings.writeBytes(SettingsFiles::Position, "\"DB1\"");
    F_CustInput2* w = fx.partial();
    QVERIFY(w);
    QVERIFY(!fx.boxes().isEmpty());
    QCOMPARE(fx.boxes()[0].title, QString("設定エラー。データベースに接続できません。"));
}

void TestPrintRun::noPrintSurface() {
    RunFixture fx(SampleRows(2));
    fx.registry->context().platform.printSurface = nullptr;
    RunFixture::click(fx.continuous(), "Command3");
    QCOMPARE(fx.boxes().size(), 1);
    QVERIFY(fx.boxes()[0].text.startsWith(RunErrorStart));
}

// "発行開始" opens the continuous window behind the wait window; a second press brings the same window
// forward without reloading its grid. "部分発行" opens the partial window.
void TestPrintRun::mainMenuButtonsOpenPrintWindows() {
    RunFixture fx(SampleRows(3));
    AppWindow* menu = fx.registry->load("Form1");
    QVERIFY(menu);
    RunFixture::click(menu, "Command1");
    AppWindow* continuous = fx.registry->find("F_CustInput");
    QVERIFY(continuous && continuous->isVisible());
    QVERIFY(!fx.registry->isLoaded("Form8"));
    auto* grid = continuous->findChild<QTableView*>("DataGrid1");
    QAbstractItemModel* model = grid->model();
    RunFixture::click(menu, "Command1");
    QCOMPARE(fx.registry->find("F_CustInput"), continuous);
    QCOMPARE(grid->model(), model);
    RunFixture::click(menu, "Command5");
    QVERIFY(fx.registry->find("F_CustInput2") && fx.registry->find("F_CustInput2")->isVisible());
    QVERIFY(fx.boxes().isEmpty());
}

// The partial window loads the continuous one hidden, as the holder of the record being printed: that
// connects nowhere until it is shown, and the partial run still shows its records in the holder.
void TestPrintRun::hiddenHolderOpensNoRecords() {
    const QList<SampleRow> rows = SampleRows(10);
    RunFixture fx(rows);
    const auto recordConnections = [] {
        return QSqlDatabase::connectionNames().filter(QRegularExpression("^tagmill-records-")).size();
    };
    const qsizetype before = recordConnections();
    F_CustInput2* partial = fx.partial();
    QVERIFY(partial);
    auto* holder = fx.registry->find<F_CustInput>("F_CustInput");
    QVERIFY(holder && !holder->isVisible());
    QVERIFY(!holder->findChild<QTableView*>("DataGrid1")->model());
    // The partial window's records and its grid's.
    QCOMPARE(recordConnections() - before, 2);
    partial->findChild<QLineEdit*>("TextPP1")->setText("2");
    partial->findChild<QLineEdit*>("TextPP2")->setText("3");
    RunFixture::click(partial, "Command3");
    QCOMPARE(fx.printedCodes(), Codes(rows, 1, 2));
    QCOMPARE(holder->findChild<QLineEdit*>("Text1")->text(), rows[2].code);
    QCOMPARE(fx.registry->show<F_CustInput>(), holder);
    QCOMPARE(holder->findChild<QTableView*>("DataGrid1")->model()->rowCount(), 10);
    // The finished partial window is gone; the continuous window keeps only its grid's connection.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fx.registry->isLoaded("F_CustInput2"));
    QCOMPARE(recordConnections() - before, 1);
}

// ---- Codes from numeric columns, over-long codes, statements that would write ----

namespace {
// The test PostgreSQL server through a connection of the test's own, to make and inspect tables whose
// names no other test uses; they are dropped again when it goes.
class PgTables {
public:
    PgTables() {
        m_ok = !qEnvironmentVariable("TAGMILL_PG_HOST").isEmpty();
        if (!m_ok)
            return;
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", m_connection);
        db.setHostName(qEnvironmentVariable("TAGMILL_PG_HOST"));
        db.setPort(qEnvironmentVariable("TAGMILL_PG_PORT").toInt());
        db.setDatabaseName(qEnvironmentVariable("TAGMILL_PG_DB"));
        db.setUserName(qEnvironmentVariable("TAGMILL_PG_USER"));
        db.setPassword(qEnvironmentVariable("TAGMILL_PG_PASS"));
        m_ok = db.open();
    }
    ~PgTables() {
        for (const QString& table : std::as_const(m_tables))
            exec("drop table if exists " + table);
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    bool ok() const { return m_ok; }
    // Creates a table under a new name and returns the name.
    QString create(const QString& stem, const QString& columns) {
        const QString name = QStringLiteral("%1_%2").arg(stem, QUuid::createUuid().toString(QUuid::Id128));
        m_tables << name;
        return exec("create table " + name + " " + columns) ? name : QString();
    }
    bool exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (q.exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    qint64 rows(const QString& table) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        return q.exec("select count(*) from " + table) && q.next() ? q.value(0).toLongLong() : -1;
    }
    DatabaseSettings settings(const QString& kensaku, const QString& table) const {
        return {QStringLiteral("postgresql://%1:%2/%3")
                    .arg(qEnvironmentVariable("TAGMILL_PG_HOST"), qEnvironmentVariable("TAGMILL_PG_PORT"),
                         qEnvironmentVariable("TAGMILL_PG_DB")),
                qEnvironmentVariable("TAGMILL_PG_USER"), qEnvironmentVariable("TAGMILL_PG_PASS"), table,
                kensaku};
    }

private:
    QString m_connection = QUuid::createUuid().toString();
    QStringList m_tables;
    bool m_ok = false;
};

// Opens the continuous window, or the partial window over rows 1 to 3, as the menu does and starts a run.
void RunAllRows(RunFixture& fx, const QString& window) {
    AppWindow* w = fx.registry->show(window);
    QVERIFY(w);
    if (auto* from = w->findChild<QLineEdit*>("TextPP1")) {
        from->setText("1");
        w->findChild<QLineEdit*>("TextPP2")->setText("3");
    }
    RunFixture::click(w, "Command3");
}

const char* const PrintWindows[] = {"F_CustInput", "F_CustInput2"};

// A column "window" with a row for each print window.
void PrintWindowRows() {
    QTest::addColumn<QString>("window");
    for (const char* window : PrintWindows)
        QTest::newRow(window) << window;
}
} // namespace

void TestPrintRun::numericCodeStopsRun_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("type");
    for (const char* window : PrintWindows) {
        QTest::addRow("sqlite integer, %s", window) << window << "sqlite"
                                                    << "integer";
        QTest::addRow("sqlite numeric, %s", window) << window << "sqlite"
                                                    << "numeric";
        QTest::addRow("postgresql bigint, %s", window) << window << "pg"
                                                       << "bigint";
        QTest::addRow("postgresql numeric, %s", window) << window << "pg"
                                                        << "numeric";
    }
}

// A code column of a numeric type gives 0712345678911 as 712345678911: the run stops at that record with a
// message naming it, and no label is printed for it (a check digit would have made another code of it).
void TestPrintRun::numericCodeStopsRun() {
    QFETCH(QString, window);
    QFETCH(QString, driver);
    QFETCH(QString, type);
    const QList<SampleRow> rows = SampleRows(3);
    RunFixture fx(rows);
    const QString columns = "(bar " + type + ", hi text, mei text, as2 text)";
    const QString values = QStringLiteral("(%1, 'a', 'b', '100'), (0712345678911, 'c', 'd', '200'), "
                                          "(%2, 'e', 'f', '300')")
                               .arg(rows[0].code, rows[2].code);
    PgTables pg;
    if (driver == "sqlite") {
        const QString path = fx.app.settings.temp.filePath("numeric.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "numeric-codes");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("create table EMP " + columns));
            QVERIFY(q.exec("insert into EMP values " + values));
        }
        QSqlDatabase::removeDatabase("numeric-codes");
        WriteDatabaseSettings(fx.app.settings.dir(),
                              {"sqlite:" + path, "", "", "EMP", "select bar,hi,mei,as2 from "});
    } else {
        QVERIFY2(pg.ok(), "TAGMILL_PG_* not set or the server is not running: run ./test.sh");
        const QString table = pg.create("numeric_codes", columns);
        QVERIFY(!table.isEmpty());
        QVERIFY(pg.exec("insert into " + table + " values " + values));
        WriteDatabaseSettings(fx.app.settings.dir(), pg.settings("select bar,hi,mei,as2 from ", table));
    }
    RunAllRows(fx, window);
    QCOMPARE(fx.printedCodes(), QStringList{rows[0].code});
    QCOMPARE(fx.boxes().size(), 1);
    const QString text = fx.boxes()[0].text;
    QVERIFY2(text.startsWith(RunErrorStart), qPrintable(text));
    for (const char* part : {"2行目", "(bar)", "数値型", "先頭の0"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
}

void TestPrintRun::overlongCodePassedOver_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("detail");
    const QString jan = SampleJan(2);
    for (const char* window : PrintWindows) {
        // The holder's box would keep the blanks and 7 digits: an EAN-8 of another code.
        QTest::addRow("32,760 blanks before the code, %s", window)
            << window << QString(32760, ' ') + jan << "32773文字";
        QTest::addRow("14 characters between blanks, %s", window) << window << "  " + jan + "0  "
                                                                  << "14文字";
    }
}

// A code longer than the holder keeps, or longer than 13 characters without its blanks, is passed over
// before the holder could cut it; nothing is printed for it and the run goes on.
void TestPrintRun::overlongCodePassedOver() {
    QFETCH(QString, window);
    QFETCH(QString, code);
    QFETCH(QString, detail);
    QList<SampleRow> rows = SampleRows(3);
    rows[1].code = code;
    RunFixture fx(rows);
    RunAllRows(fx, window);
    QCOMPARE(fx.printedCodes(), (QStringList{rows[0].code, rows[2].code}));
    QCOMPARE(fx.boxes().size(), 2);
    QCOMPARE(fx.boxes()[0].text, PrintRunTexts::EndMessage);
    const QString text = fx.boxes()[1].text;
    QVERIFY2(text.contains("2行目") && text.contains(SampleJan(2)) && text.contains(detail),
             qPrintable(text.left(300)));
    QCOMPARE(fx.boxes()[1].icon, MessageIcon::Warning);
}

// Records whose codes cannot be barcodes get no label and use none of the window's 300; the run goes
// on, and one message after the completion message names at most 20 of them, then how many more.
void TestPrintRun::badCodesPassedOver_data() {
    QTest::addColumn<int>("good");
    QTest::addColumn<QStringList>("bad"); // codes put after every tenth good record
    QTest::addColumn<int>("labels");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QStringList>("listed"); // what the passed-over message holds
    QTest::newRow("wrong check digit")
        << 5 << QStringList{"4900000000770"} << 5 << true << QStringList{"1件", "2行目", "4900000000770"};
    QTest::newRow("letters, and blanks only")
        << 5 << QStringList{"49ABC", "   "} << 5 << true << QStringList{"2件", "2行目", "49ABC", "4行目"};
    QTest::newRow("25 bad codes: 20 listed")
        << 30 << QStringList(25, "12345") << 30 << true << QStringList{"25件", "ほか5件"};
    // 305 records, 5 of them bad: the 300 good ones are all printed.
    QTest::newRow("budget counts labels")
        << 300 << QStringList(5, "49ABC") << 300 << true << QStringList{"5件"};
    QTest::newRow("budget reached, records left")
        << 310 << QStringList(5, "49ABC") << 300 << false << QStringList{"5件"};
}

void TestPrintRun::badCodesPassedOver() {
    QFETCH(int, good);
    QFETCH(QStringList, bad);
    QFETCH(int, labels);
    QFETCH(bool, finished);
    QFETCH(QStringList, listed);
    // Good and bad records take turns from the first row: the bad ones are rows 2, 4, 6 …
    const QList<SampleRow> goodRows = SampleRows(good);
    QList<SampleRow> rows;
    for (int i = 0; i < goodRows.size(); ++i) {
        rows << goodRows[i];
        if (i < bad.size())
            rows << SampleRow{bad[i], "品", "名", "100"};
    }
    const QStringList expected = Codes(goodRows, 0, labels);
    RunFixture fx(rows);
    F_CustInput* w = fx.continuous();
    RunFixture::click(w, "Command3");
    QCOMPARE(fx.printedCodes().size(), labels);
    QCOMPARE(fx.printedCodes(), expected);
    QCOMPARE(fx.registry->isLoaded("F_CustInput"), !finished);
    QCOMPARE(fx.boxes().size(), finished ? 2 : 1);
    if (finished)
        QCOMPARE(fx.boxes()[0].text, PrintRunTexts::EndMessage);
    const QString text = fx.boxes().last().text;
    for (const QString& part : listed)
        QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY(text.count(QStringLiteral("行目")) <= 20);
}

void TestPrintRun::writingStatementsRefused_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("kensaku"); // VICTIM and VICTIM2 stand for this test's tables
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("detail");
    for (const char* window : PrintWindows) {
        QTest::addRow("second statement in the table, %s", window) << window << "select bar,hi,mei,as2 from "
                                                                   << "VICTIM; DELETE FROM VICTIM2"
                                                                   << "複数の文";
        QTest::addRow("delete as the statement, %s", window) << window << "delete from "
                                                             << "VICTIM2"
                                                             << "「DELETE」で始まって";
        QTest::addRow("do block that commits, %s", window)
            << window
            << "DO 'BEGIN SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; COMMIT; DELETE FROM "
               "VICTIM2; "
               "END'"
            << ""
            << "「DO」で始まって";
    }
}

// Opening either print window and starting its run with a statement that would write leaves every table
// as it was; the window says why.
void TestPrintRun::writingStatementsRefused() {
    QFETCH(QString, window);
    QFETCH(QString, kensaku);
    QFETCH(QString, table);
    QFETCH(QString, detail);
    PgTables pg;
    QVERIFY2(pg.ok(), "TAGMILL_PG_* not set or the server is not running: run ./test.sh");
    const QString columns = "(bar text, hi text, mei text, as2 text)";
    const QString victim = pg.create("victim", columns);
    const QString victim2 = pg.create("victim2", columns);
    QVERIFY(!victim.isEmpty() && !victim2.isEmpty());
    const QString values = QStringLiteral(" values ('%1', 'a', 'b', '1'), ('%2', 'c', 'd', '2')")
                               .arg(SampleJan(1), SampleJan(2));
    QVERIFY(pg.exec("insert into " + victim + values) && pg.exec("insert into " + victim2 + values));
    const auto named = [&](QString text) {
        return text.replace("VICTIM2", victim2).replace("VICTIM", victim);
    };
    RunFixture fx(SampleRows(1));
    WriteDatabaseSettings(fx.app.settings.dir(), pg.settings(named(kensaku), named(table)));
    RunAllRows(fx, window);
    QVERIFY(fx.documents().isEmpty());
    // The window said why when it opened its records, and the run ended with its error.
    QCOMPARE(fx.boxes().size(), 2);
    QCOMPARE(fx.boxes()[0].title, QString("設定エラー。データベースに接続できません。"));
    QVERIFY2(fx.boxes()[0].text.contains(detail), qPrintable(fx.boxes()[0].text));
    QVERIFY2(fx.boxes().last().text.startsWith(RunErrorStart), qPrintable(fx.boxes().last().text));
    QCOMPARE(pg.rows(victim), qint64(2));
    QCOMPARE(pg.rows(victim2), qint64(2));
}

void TestPrintRun::printerRefusalIsNotASettingsFault_data() {
    PrintWindowRows();
}

// A printer that does not take a label gets the printer's box with what it said, never the box that
// blames the print or database settings.
void TestPrintRun::printerRefusalIsNotASettingsFault() {
    QFETCH(QString, window);
    RunFixture fx(SampleRows(3));
    const std::shared_ptr<PrintLog> log = fx.app.fakes.printLog;
    fx.registry->context().platform.printSurface = [log] {
        auto surface = std::make_unique<RecordingSurface>(log);
        surface->failOnEnd = true;
        return surface;
    };
    RunAllRows(fx, window);
    QVERIFY(fx.documents().isEmpty());
    QCOMPARE(fx.boxes().size(), 1);
    QCOMPARE(fx.boxes()[0].title, QString("プリンターエラー"));
    QVERIFY2(!fx.boxes()[0].text.startsWith(RunErrorStart), qPrintable(fx.boxes()[0].text));
    QVERIFY2(fx.boxes()[0].text.contains("プリンターに印刷できません。"), qPrintable(fx.boxes()[0].text));
}

namespace {
// Takes every label, and afterwards says that the printer's scheduler lost the second and third before
// the printer started them, and the first after it may have (it restarted during the run).
class LosingSurface : public RecordingSurface {
public:
    using RecordingSurface::RecordingSurface;
    SendDoubts checkSent() override {
        SendDoubts doubts;
        if (log->documents.size() >= 3) {
            doubts.lostLabels = {3, 2};
            doubts.possiblyPrintedLabels = {1};
        }
        return doubts;
    }
};
} // namespace

void TestPrintRun::lostLabelsNamedAfterRun_data() {
    PrintWindowRows();
}

// Labels the printer lost after taking them are named once the run has ended, after the completion message.
void TestPrintRun::lostLabelsNamedAfterRun() {
    QFETCH(QString, window);
    RunFixture fx(SampleRows(3));
    const std::shared_ptr<PrintLog> log = fx.app.fakes.printLog;
    fx.registry->context().platform.printSurface = [log] { return std::make_unique<LosingSurface>(log); };
    RunAllRows(fx, window);
    QCOMPARE(fx.documents().size(), 3);
    QCOMPARE(fx.boxes().size(), 2);
    QCOMPARE(fx.boxes()[0].text, PrintRunTexts::EndMessage);
    QCOMPARE(fx.boxes()[1].title, QString("プリンターエラー"));
    QCOMPARE(fx.boxes()[1].icon, MessageIcon::Warning);
    QCOMPARE(fx.boxes()[1].text,
             QString("この印刷で送ったラベルのうち2枚（最初は2枚目）は、印刷スケジューラーが受け付け"
                     "た後に失ったため印刷されていません。この印刷で送ったラベルのうち1枚（1枚目）は、"
                     "印刷スケジューラーが受け付けた後に失いましたが、その前にプリンターが受け取った可能性が"
                     "あるため、印刷されたかどうか分かりません。プリンターで確かめてください。"));
}

QTEST_MAIN(TestPrintRun)
#include "test_print_run.moc"
