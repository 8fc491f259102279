/*
 * Tests printer setup against fake printers: the print-setup dialog, choosing a printer by name,
 * saving and restoring printer settings, building paper lists, and the Form7, Form17 and Form1
 * windows that use them. Each test builds a PrinterFixture, which holds the fake printers, the
 * fake dialog, the recorded message boxes and a settings directory. It passes fx.platform() to the
 * production call and then reads the results back from the same fakes. Tests that load windows
 * write output settings first, then build a Windows object over the fixture. Declaring it after
 * the fixture means its queued deletions run while the fixture still exists.
 */
#include "printer/paper_list.h"
#include "printer/printer_setup.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "support/fixtures.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printer/Form17.h"
#include "ui/printer/Form7.h"
#include "ui/shell/Form1.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// 1440 twips per inch divided by 25.4 mm per inch gives about 56.69 twips per millimetre, so 100
// mm is about 5669 twips.
constexpr double TwipsPerMm = 1440 / 25.4;

// An application over fake printers: `names` installed in that order, the first current.
struct PrinterFixture {
    // The default gives two printers, PrinterA at index 0 and PrinterB at index 1, which is what
    // most tests expect.
    explicit PrinterFixture(const QStringList& names = {"PrinterA", "PrinterB"}) {
        for (const QString& name : names)
            printers().printers << FakePrinter::standard(name);
        // An empty list leaves no current printer (-1); dialogWithoutPrintersReportsError relies
        // on this.
        printers().current = names.isEmpty() ? -1 : 0;
    }
    // The accessors hand out references into the fakes, so a test sees whatever the production
    // code recorded or changed through platform().
    FakePrinterSystem& printers() { return *app.fakes.printers; }
    FakePrintSetupDialog& dialog() { return *app.fakes.printSetupDialog; }
    Platform platform() const { return app.fakes.platform(); }
    const QList<FakeMessageBoxService::Box>& boxes() const { return app.fakes.messages->boxes; }
    // Stores a record in the fixture's settings directory; windows read it when loaded, so call
    // this before loading them.
    void writeOutput(const OutputSettings& record) {
        QVERIFY(WriteOutputSettings(app.settings.dir(), record).ok());
    }
    // Reads back what a window saved; value() assumes the query succeeded.
    OutputSettings output() const { return QueryOutputSettings(app.settings.dir()).value(); }

    AppFixture app;
};

// The registry of one test. Unloaded windows are deleted later, so they go before the registry does.
struct Windows {
    // Registers every window on a registry built from the fixture's context, so windows can be
    // loaded by name.
    explicit Windows(const PrinterFixture& fx) : registry(fx.app.context()) { RegisterWindows(registry); }
    // Runs the deleteLater of unloaded windows now, while the registry member is still alive; the
    // member is destroyed only after this body returns.
    ~Windows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    WindowRegistry registry;
};

// Finds a control by object name anywhere below the window. A missing name stops the whole run
// through qFatal rather than letting a null pointer through.
template <typename T> T* child(QWidget* window, const char* name) {
    T* w = window->findChild<T*>(QString::fromUtf8(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

} // namespace

// Lets OutputSettings be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(OutputSettings)

class TestPrinter : public QObject {
    Q_OBJECT
private slots:
    void dialogConfirmedUnchangedKeepsUserSize();
    void dialogCancelledChangesNothing();
    void dialogChoosesPrinterIgnoringCase_data();
    void dialogChoosesPrinterIgnoringCase();
    void dialogPaperRefusedIsReportedRestApplied();
    void dialogWithoutPrintersReportsError();
    void selectPrinter_data();
    void selectPrinter();
    void restoreBeforeSave();
    void saveThenRestore();
    void paperLists_data();
    void paperLists();
    void form7ListsAndClick();
    void form7Save_data();
    void form7Save();
    void form7WithoutSettingsFails();
    void form7PrinterButtonOpensDialog();
    void form7PrinterButtonReportsRefusedPaper();
    void form17Save_data();
    void form17Save();
    void form17SaveFailureShowsError();
    void form17BadPrinterValueFailsInMainMenu();
};

// A 100 x 50 mm user size set before the dialog is handed to the dialog as "100x50mm". Confirming
// unchanged keeps it: paper code 256 and the same page size. For example, 100 * TwipsPerMm twips
// divided back by TwipsPerMm gives 100 mm, compared as 1000 tenths after qRound absorbs floating
// error.
void TestPrinter::dialogConfirmedUnchangedKeepsUserSize() {
    PrinterFixture fx;
    QVERIFY(fx.printers().setUserPageSizeTwips(QSizeF(100, 50) * TwipsPerMm));
    const PrintSetupOutcome outcome = ShowPrintSetupDialog(fx.platform(), PrintDialogFlags::RunSetup);
    QVERIFY(outcome.confirmed);
    QCOMPARE(fx.dialog().calls.size(), 1);
    QCOMPARE(fx.dialog().calls[0].flags, 64u);
    // Selection fields are queue, paper, resolution, copies and orientation, in the order the
    // other tests use them.
    QCOMPARE(fx.dialog().calls[0].selection, (PrinterSelection{"PrinterA", "100x50mm", 600, 1, 1}));
    QCOMPARE(fx.printers().property(PrinterProperty::PaperSize), 256);
    const QSizeF mm = *fx.printers().pageSizeTwips() / TwipsPerMm;
    QCOMPARE(qRound(mm.width() * 10), 1000);
    QCOMPARE(qRound(mm.height() * 10), 500);
    QVERIFY(outcome.messages.isEmpty());
    QVERIFY(fx.boxes().isEmpty());
}

// The fake answer rewrites the whole selection but returns false. Nothing must be applied: no
// property attempts, no selection and no messages.
void TestPrinter::dialogCancelledChangesNothing() {
    PrinterFixture fx;
    fx.dialog().answer = [](PrinterSelection& s) {
        s = {"PrinterB", "148x210mm", 300, 2, 2};
        return false;
    };
    const PrintSetupOutcome outcome = ShowPrintSetupDialog(fx.platform(), PrintDialogFlags::RunSetup);
    QVERIFY(!outcome.confirmed);
    QCOMPARE(fx.printers().currentPrinter(), QString("PrinterA"));
    QVERIFY(fx.printers().attempts.isEmpty());
    QVERIFY(fx.printers().selections.isEmpty());
    QVERIFY(outcome.messages.isEmpty());
    QVERIFY(fx.boxes().isEmpty());
}

// Matching ignores case and takes the first match in installed order. With Label, Lab and LABEL,
// choosing "LABEL" lands on index 0, not on the exact spelling at index 2. An unknown name leaves
// index 0 current.
void TestPrinter::dialogChoosesPrinterIgnoringCase_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("current");
    QTest::newRow("exact") << QStringList{"PrinterA", "PrinterB"} << "PrinterB" << 1;
    QTest::newRow("other case") << QStringList{"PrinterA", "PrinterB"} << "printerb" << 1;
    QTest::newRow("names differ only in case: first wins")
        << QStringList{"Label", "Lab", "LABEL"} << "LABEL" << 0;
    QTest::newRow("not installed: current stays") << QStringList{"PrinterA", "PrinterB"} << "Gone" << 0;
}

void TestPrinter::dialogChoosesPrinterIgnoringCase() {
    QFETCH(QStringList, installed);
    QFETCH(QString, chosen);
    QFETCH(int, current);
    PrinterFixture fx(installed);
    fx.dialog().answer = [&](PrinterSelection& s) {
        s.queue = chosen;
        s.orientation = 2;
        return true;
    };
    QVERIFY(ShowPrintSetupDialog(fx.platform(), PrintDialogFlags::RunSetup).confirmed);
    QCOMPARE(fx.printers().current, current);
    // The dialog's settings land on whichever printer is current.
    QCOMPARE(fx.printers().property(PrinterProperty::Orientation), 2);
    // The answer sets no paper, yet code 9 is expected on the current printer after the dialog.
    QCOMPARE(fx.printers().property(PrinterProperty::PaperSize), 9);
}

// The printer refuses user sizes, so the "100x50mm" paper fails. The resolution of 300 and
// orientation 2 are still applied, and paper 9 stays. The refusal comes back as exactly one
// message in the outcome.
void TestPrinter::dialogPaperRefusedIsReportedRestApplied() {
    PrinterFixture fx;
    fx.printers().printer()->acceptsUserSize = false;
    fx.dialog().answer = [](PrinterSelection& s) {
        s.paper = "100x50mm";
        s.resolution = 300;
        s.orientation = 2;
        return true;
    };
    const PrintSetupOutcome outcome = ShowPrintSetupDialog(fx.platform(), PrintDialogFlags::RunSetup);
    QVERIFY(outcome.confirmed);
    QCOMPARE(outcome.messages.size(), 1);
    QCOMPARE(outcome.messages[0].text, QString("指定された用紙サイズが不正です"));
    QCOMPARE(outcome.messages[0].title, QString("プリンタの設定"));
    FakePrinterSystem& p = fx.printers();
    QCOMPARE(p.property(PrinterProperty::PaperSize), 9);
    QCOMPARE(p.property(PrinterProperty::PrintQuality), 300);
    QCOMPARE(p.property(PrinterProperty::Orientation), 2);
}

// With no printer installed the dialog is never opened. The call is unconfirmed and returns the
// single NoPrinter text.
void TestPrinter::dialogWithoutPrintersReportsError() {
    PrinterFixture fx(QStringList{});
    const PrintSetupOutcome outcome = ShowPrintSetupDialog(fx.platform(), PrintDialogFlags::RunSetup);
    QVERIFY(!outcome.confirmed);
    QVERIFY(fx.dialog().calls.isEmpty());
    QCOMPARE(outcome.messages.size(), 1);
    QCOMPARE(outcome.messages[0].text, PrinterSetupTexts::NoPrinter);
}

// Rows pass paper 11 and orientation 2. The bin column is what the printer holds afterwards: 7
// means bin 3 was asked and refused, and the starting 7 stayed. Even then SelectPrinter returns
// true. An empty or unknown name returns false and keeps index 0.
void TestPrinter::selectPrinter_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("bin"); // the bin afterwards: 3 is refused, 1 accepted
    QTest::newRow("exact") << QStringList{"PrinterA", "PrinterB"} << "PrinterB" << true << 1 << 1;
    QTest::newRow("other case") << QStringList{"PrinterA", "PrinterB"} << "PRINTERB" << true << 1 << 1;
    QTest::newRow("differ only in case: first wins")
        << QStringList{"PrinterA", "lab", "LAB"} << "Lab" << true << 1 << 1;
    QTest::newRow("empty name") << QStringList{"PrinterA", "PrinterB"} << "" << false << 0 << 1;
    QTest::newRow("not installed") << QStringList{"PrinterA", "PrinterB"} << "Gone" << false << 0 << 1;
    QTest::newRow("bin refused") << QStringList{"PrinterA", "PrinterB"} << "PrinterB" << true << 1 << 7;
}

void TestPrinter::selectPrinter() {
    QFETCH(QStringList, installed);
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(int, current);
    QFETCH(int, bin);
    PrinterFixture fx(installed);
    // The arguments are paper size 11, orientation 2 and the bin; the row's bin column selects
    // which bin is requested.
    QCOMPARE(SelectPrinter(fx.platform(), name, 11, 2, bin == 7 ? 3 : 1), result);
    QCOMPARE(fx.printers().current, current);
    // Size, orientation and bin are tried on whichever printer is current.
    const FakePrinter& p = *fx.printers().printer();
    // Every row checks these, including the failing ones, so the values land on PrinterA whenever
    // the name is not found.
    QCOMPARE(p.values.value(PrinterProperty::PaperSize), 11);
    QCOMPARE(p.values.value(PrinterProperty::Orientation), 2);
    QCOMPARE(p.values.value(PrinterProperty::PaperBin), bin);
}

// With nothing saved, restore returns false after 3 property attempts. The printer keeps its
// starting paper 9, orientation 1 and bin 7.
void TestPrinter::restoreBeforeSave() {
    PrinterFixture fx;
    QVERIFY(!RestorePrinterSettings(fx.platform()));
    QCOMPARE(fx.printers().current, 0);
    QCOMPARE(fx.printers().attempts.size(), 3);
    const FakePrinter& p = *fx.printers().printer();
    QCOMPARE(p.values.value(PrinterProperty::PaperSize), 9);
    QCOMPARE(p.values.value(PrinterProperty::Orientation), 1);
    QCOMPARE(p.values.value(PrinterProperty::PaperBin), 7);
}

// Save records the device name, paper, orientation and bin of the current printer. Restore after
// switching to PrinterA brings back index 1 and all three values.
void TestPrinter::saveThenRestore() {
    PrinterFixture fx;
    QVERIFY(SelectPrinter(fx.platform(), "PrinterB", 11, 2, 1));
    SavePrinterSettings(fx.platform());
    QCOMPARE(fx.printers().savedSettings(), (PrinterSettingsRecord{"PrinterB", 11, 2, 1}));
    QVERIFY(SelectPrinter(fx.platform(), "PrinterA", 1, 1, 7));
    QVERIFY(RestorePrinterSettings(fx.platform()));
    QCOMPARE(fx.printers().current, 1);
    QCOMPARE(fx.printers().property(PrinterProperty::PaperSize), 11);
    QCOMPARE(fx.printers().property(PrinterProperty::Orientation), 2);
    QCOMPARE(fx.printers().property(PrinterProperty::PaperBin), 1);
}

// Each line is the code, a tab and the size in whole millimetres; for example, 215.9 x 279.4 mm
// shows as "216 x 279". Lines are ordered by code. A repeated code keeps its first size, so 9
// stays 210 x 297 and not 1 x 1. Codes 0 and 1025 are left out.
void TestPrinter::paperLists_data() {
    QTest::addColumn<QList<AcceptedPaper>>("papers");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("codes");
    const double mm = TwipsPerMm;
    QTest::newRow("1, 9, 11") << QList<AcceptedPaper>{{1, {215.9 * mm, 279.4 * mm}},
                                                      {9, {210 * mm, 297 * mm}},
                                                      {11, {148 * mm, 210 * mm}}}
                              << QStringList{"1\t216 x 279", "9\t210 x 297", "11\t148 x 210"}
                              << QStringList{"1", "9", "11"};
    QTest::newRow("unordered, repeated, out of range")
        << QList<AcceptedPaper>{{70, {100 * mm, 148 * mm}},
                                {9, {210 * mm, 297 * mm}},
                                {9, {1 * mm, 1 * mm}},
                                {1025, {10 * mm, 10 * mm}},
                                {0, {10 * mm, 10 * mm}}}
        << QStringList{"9\t210 x 297", "70\t100 x 148"} << QStringList{"9", "70"};
    // 56.7 twips per millimetre shown, halves to even: 28.35 twips is half a millimetre.
    QTest::newRow("halves to even") << QList<AcceptedPaper>{{5, {56.7 * 2.5, 56.7 * 3.5}}}
                                    << QStringList{"5\t2 x 4"} << QStringList{"5"};
    // An empty paper list gives two empty lists rather than a failure.
    QTest::newRow("nothing accepted") << QList<AcceptedPaper>{} << QStringList{} << QStringList{};
    // A label printer's papers share the user-defined code, each under the queue's own name, in its order.
    QTest::newRow("named label papers")
        << QList<AcceptedPaper>{{256, {62 * mm, 29 * mm}, "62x29mm"},
                                {9, {210 * mm, 297 * mm}},
                                {256, {62 * mm, 100 * mm}, "62x100mm"},
                                {256, {62 * mm, 29 * mm}, "62x29mm"},
                                {257, {10 * mm, 10 * mm}}}
        << QStringList{"9\t210 x 297", "256\t62 x 29\t62x29mm", "256\t62 x 100\t62x100mm", "257\t10 x 10"}
        << QStringList{"9", "256", "256", "257"};
}

// The codes list runs parallel to the lines, one code for each line, so a window can map a picked
// row to its code.
void TestPrinter::paperLists() {
    QFETCH(QList<AcceptedPaper>, papers);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, codes);
    PrinterFixture fx;
    fx.printers().printer()->papers = papers;
    const PaperLists lists = BuildPaperLists(fx.printers());
    QCOMPARE(lists.lines, lines);
    QCOMPARE(lists.codes, codes);
    // Asked once, and the printer keeps the paper it had.
    QCOMPARE(fx.printers().paperQueries, 1);
    QVERIFY(fx.printers().attempts.isEmpty());
    QCOMPARE(fx.printers().property(PrinterProperty::PaperSize), 9);
}

// Text5 shows the stored paper "999" after loading, even though the list has the printer's current
// paper selected. Picking row 1 puts its code 9 into Text5 and also sets the printer's paper.
void TestPrinter::form7ListsAndClick() {
    PrinterFixture fx;
    // The fields are text, text, paper code and printer type. Here the paper is 999 and the
    // printer type is "0".
    fx.writeOutput({"t1", "t2", "999", "0"});
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    auto* w = registry.load<Form7>("Form7");
    QVERIFY(w);
    auto* shown = child<QListWidget>(w, "List2_0");
    auto* codes = child<QListWidget>(w, "List2_1");
    QCOMPARE(shown->count(), 3);
    QCOMPARE(shown->item(1)->text(), QString("9\t210 x 297"));
    QCOMPARE(codes->count(), 3);
    // The printer's current paper is the current choice; the stored code stays until a line is picked.
    QCOMPARE(shown->selectedItems().size(), 1);
    QCOMPARE(codes->item(shown->currentRow())->text(),
             QString::number(*fx.printers().property(PrinterProperty::PaperSize)));
    QCOMPARE(child<QLineEdit>(w, "Text5")->text(), QString("999"));
    // The selection is cleared first so that selecting row 1 leaves one selected line and fires
    // the change.
    shown->clearSelection();
    shown->item(1)->setSelected(true);
    QCOMPARE(child<QLineEdit>(w, "Text5")->text(), QString("9"));
    QCOMPARE(fx.printers().property(PrinterProperty::PaperSize), 9);
}

// Rows show how Command3 saves. With no row picked, the stored paper is kept. Row 2 writes code 11
// and row 0 writes code 1. Empty first and second fields become "_", while an empty fourth field
// stays empty. With no papers listed, an empty paper also becomes "_". The slip layout marker in
// the second field survives.
void TestPrinter::form7Save_data() {
    QTest::addColumn<OutputSettings>("loaded");
    QTest::addColumn<bool>("papers");
    QTest::addColumn<int>("row");
    QTest::addColumn<OutputSettings>("written");
    QTest::newRow("no click keeps paper")
        << OutputSettings{"t1", "t2", "999", "0"} << true << -1 << OutputSettings{"t1", "t2", "999", "0"};
    QTest::newRow("picked A5") << OutputSettings{"t1", "t2", "999", "0"} << true << 2
                               << OutputSettings{"t1", "t2", "11", "0"};
    QTest::newRow("empty boxes become _")
        << OutputSettings{"", "", "9", ""} << true << -1 << OutputSettings{"_", "_", "9", ""};
    QTest::newRow("nothing accepted, empty paper")
        << OutputSettings{"t1", "t2", "", "0"} << false << -1 << OutputSettings{"t1", "t2", "_", "0"};
    QTest::newRow("slip marker kept")
        << OutputSettings{"t1", OutputSettings::SlipLayoutMarker, "9", "0"} << true << 0
        << OutputSettings{"t1", OutputSettings::SlipLayoutMarker, "1", "0"};
}

// After every save Form7 is unloaded and exactly one information box is shown.
void TestPrinter::form7Save() {
    QFETCH(OutputSettings, loaded);
    QFETCH(bool, papers);
    QFETCH(int, row);
    QFETCH(OutputSettings, written);
    PrinterFixture fx;
    // Clearing the papers before the window loads gives it empty lists, the "nothing accepted"
    // case.
    if (!papers)
        fx.printers().printer()->papers.clear();
    fx.writeOutput(loaded);
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    auto* w = registry.load<Form7>("Form7");
    QVERIFY(w);
    QCOMPARE(child<QListWidget>(w, "List2_0")->count(), papers ? 3 : 0);
    if (row >= 0)
        child<QListWidget>(w, "List2_0")->item(row)->setSelected(true);
    child<QPushButton>(w, "Command3")->click();
    QCOMPARE(fx.output(), written);
    QVERIFY(!registry.isLoaded("Form7"));
    QCOMPARE(fx.boxes().size(), 1);
    QCOMPARE(fx.boxes()[0].text, QString("設定が変更されました｡"));
    QCOMPARE(fx.boxes()[0].title, QString("設定変更"));
    QCOMPARE(fx.boxes()[0].icon, MessageIcon::Information);
}

// Without the output settings file, loading Form7 fails and returns null.
void TestPrinter::form7WithoutSettingsFails() {
    PrinterFixture fx;
    QVERIFY(QFile::remove(fx.app.settings.file(SettingsFiles::Output)));
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    QVERIFY(!registry.load("Form7"));
}

// Command2 opens the print-setup dialog with the flags checked below. The answer's "148x210mm" on
// PrinterB ends as paper code 11.
void TestPrinter::form7PrinterButtonOpensDialog() {
    PrinterFixture fx;
    fx.dialog().answer = [](PrinterSelection& s) {
        s.queue = "PrinterB";
        s.paper = "148x210mm";
        return true;
    };
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    auto* w = registry.load<Form7>("Form7");
    QVERIFY(w);
    child<QPushButton>(w, "Command2")->click();
    QCOMPARE(fx.dialog().calls.size(), 1);
    QCOMPARE(fx.dialog().calls[0].flags, quint32(0x14004C));
    QCOMPARE(fx.printers().currentPrinter(), QString("PrinterB"));
    QCOMPARE(fx.printers().property(PrinterProperty::PaperSize), 11);
}

// From the window, the refused paper is shown as a message box, unlike the outcome messages of a
// direct call. Form7 stays loaded.
void TestPrinter::form7PrinterButtonReportsRefusedPaper() {
    PrinterFixture fx;
    fx.printers().printer()->acceptsUserSize = false;
    fx.dialog().answer = [](PrinterSelection& s) {
        s.paper = "100x50mm";
        return true;
    };
    Windows windows(fx);
    auto* w = windows.registry.load<Form7>("Form7");
    QVERIFY(w);
    child<QPushButton>(w, "Command2")->click();
    QCOMPARE(fx.boxes().size(), 1);
    QCOMPARE(fx.boxes()[0].text, QString("指定された用紙サイズが不正です"));
    QCOMPARE(fx.boxes()[0].title, QString("プリンタの設定"));
    QVERIFY(windows.registry.isLoaded("Form7"));
}

// A fourth field of "0" means fixed; any other number, such as "2", reads as variable and is saved
// as "1". Saving as variable always writes paper 999. Going from variable to fixed keeps 999.
// Saving as fixed otherwise keeps the loaded paper, and Text4 shows "999" only when variable is
// chosen.
void TestPrinter::form17Save_data() {
    QTest::addColumn<OutputSettings>("loaded");
    QTest::addColumn<bool>("variableShown");
    QTest::addColumn<int>("choose"); // -1 keeps the loaded choice
    QTest::addColumn<OutputSettings>("written");
    QTest::newRow("variable kept") << OutputSettings{"t1", "t2", "9", "1"} << true << -1
                                   << OutputSettings{"t1", "t2", "999", "1"};
    QTest::newRow("fixed kept") << OutputSettings{"t1", "t2", "9", "0"} << false << -1
                                << OutputSettings{"t1", "t2", "9", "0"};
    QTest::newRow("variable to fixed keeps 999")
        << OutputSettings{"t1", "t2", "999", "1"} << true << 0 << OutputSettings{"t1", "t2", "999", "0"};
    QTest::newRow("fixed to variable")
        << OutputSettings{"", "", "9", "0"} << false << 1 << OutputSettings{"", "", "999", "1"};
    QTest::newRow("any other number is variable")
        << OutputSettings{"t1", "t2", "9", "2"} << true << -1 << OutputSettings{"t1", "t2", "999", "1"};
    QTest::newRow("slip marker kept")
        << OutputSettings{"t1", OutputSettings::SlipLayoutMarker, "9", "0"} << false << -1
        << OutputSettings{"t1", OutputSettings::SlipLayoutMarker, "9", "0"};
}

// Command1 saves and unloads Form17. Form7 is opened afterwards only for a fixed printer, and
// Form8 is never opened. When Form7 opens, it shows the written paper in Text5 and three list
// lines.
void TestPrinter::form17Save() {
    QFETCH(OutputSettings, loaded);
    QFETCH(bool, variableShown);
    QFETCH(int, choose);
    QFETCH(OutputSettings, written);
    PrinterFixture fx;
    fx.writeOutput(loaded);
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    auto* w = registry.load<Form17>("Form17");
    QVERIFY(w);
    QCOMPARE(child<QRadioButton>(w, "Option1_1")->isChecked(), variableShown);
    QCOMPARE(child<QRadioButton>(w, "Option1_0")->isChecked(), !variableShown);
    QCOMPARE(child<QLineEdit>(w, "Text4")->text(), variableShown ? QString("999") : QString());
    // Opening remembers the current printer for later variable-type runs.
    QCOMPARE(fx.printers().savedSettings().deviceName, QString("PrinterA"));
    if (choose >= 0)
        child<QRadioButton>(w, choose == 0 ? "Option1_0" : "Option1_1")->click();

    child<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx.output(), written);
    QVERIFY(!registry.isLoaded("Form17"));
    const bool fixed = written.printer == "0";
    QCOMPARE(registry.isLoaded("Form7"), fixed);
    QVERIFY(!registry.isLoaded("Form8"));
    if (fixed) {
        auto* paper = registry.load<Form7>("Form7");
        QCOMPARE(child<QLineEdit>(paper, "Text5")->text(), written.yoshi);
        QCOMPARE(child<QListWidget>(paper, "List2_0")->count(), 3);
    }
}

// Removing the settings directory after loading makes the save fail. The error goes into Label2,
// and Form17 stays open without opening Form7.
void TestPrinter::form17SaveFailureShowsError() {
    PrinterFixture fx;
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    auto* w = registry.load<Form17>("Form17");
    QVERIFY(w);
    QVERIFY(QDir(fx.app.settings.dir()).removeRecursively());
    child<QPushButton>(w, "Command1")->click();
    QCOMPARE(child<QLabel>(w, "Label2")->text(), QString("プリンター設定エラー1525"));
    QVERIFY(registry.isLoaded("Form17"));
    QVERIFY(!registry.isLoaded("Form7"));
}

// A non-numeric printer field "abc" leaves Command4 enabled. Clicking it shows the error in
// Label12 and opens neither Form17 nor Form8.
void TestPrinter::form17BadPrinterValueFailsInMainMenu() {
    PrinterFixture fx;
    fx.writeOutput({"t1", "t2", "9", "abc"});
    Windows windows(fx);
    WindowRegistry& registry = windows.registry;
    auto* menu = registry.load<Form1>("Form1");
    QVERIFY(menu);
    QVERIFY(child<QPushButton>(menu, "Command4")->isEnabled());
    menu->Command4_Click();
    QCOMPARE(child<QLabel>(menu, "Label12")->text(), QString("プリンターエラー"));
    QVERIFY(!registry.isLoaded("Form17"));
    QVERIFY(!registry.isLoaded("Form8"));
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPrinter)
#include "test_printer.moc"
