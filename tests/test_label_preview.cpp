#include "adapters/qt/qt_print_output.h"
#include "common/fonts.h"
#include "printing/label_fit.h"
#include "printing/label_preview.h"
#include "printing/label_renderer.h"
#include "settings/records.h"
#include "support/print_run_fixture.h"
#include "support/sample_label.h"
#include "ui/catalog/window_catalog.h"
#include "ui/layout/Form13.h"
#include "ui/printing/F_CustInput.h"
#include "ui/printing/F_CustInput2.h"
#include "ui/printing/LabelPreview.h"
#include "ui/registry/window_registry.h"
#include "ui/shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Settings on a SQLite table of the given rows, fake platform services, the program's windows.
struct PreviewFixture {
    explicit PreviewFixture(const QList<SampleRow>& rows) {
        WriteSampleDatabase(app.settings.temp.filePath("goods.db"), rows);
        WriteDatabaseSettings(app.settings.dir(), {"sqlite:" + app.settings.temp.filePath("goods.db"), "", "",
                                                   "EMP", "select bar,hi,mei,as2 from "});
        registry = std::make_unique<WindowRegistry>(app.context());
        RegisterWindows(*registry);
    }
    ~PreviewFixture() {
        registry.reset();
        // Windows unloaded during a test are deleted on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void setSize1(const QString& size1) {
        PrintPositionRecord r = ReadPrintPositionRecord(app.settings.dir()).value();
        r.fields[PrintPositionRecord::Size1Index] = size1;
        QVERIFY(WritePrintPositionRecord(app.settings.dir(), r).ok());
    }
    LabelPreview* openAt(int row) {
        LabelPreview* preview = LabelPreview::showRecordAt(*registry, row);
        if (preview)
            QApplication::setActiveWindow(preview);
        return preview;
    }
    static QString recordText(LabelPreview* preview) {
        return preview->findChild<QLabel*>("lblRecord")->text();
    }
    static bool unsavedShown(LabelPreview* preview) {
        return !preview->findChild<QLabel*>("lblUnsaved")->isHidden();
    }

    AppFixture app;
    std::unique_ptr<WindowRegistry> registry;
};

// The codes zbarimg reads in the canvas as it is painted now. The printable area is cut out and laid on
// white, as the label stands on its stock: the grey around the sheet would close the quiet zone.
QStringList ScannedCodes(LabelPreview* preview) {
    QTemporaryDir dir;
    const QString file = dir.filePath("preview.png");
    const QImage grabbed = preview->canvas()->grab().toImage();
    const QPoint origin = preview->labelOrigin().toPoint();
    const QImage label = grabbed.copy(QRect(origin, grabbed.size()));
    const int border = int(10 * preview->dotsPerMm());
    QImage stock(label.size() + QSize(2 * border, 2 * border), QImage::Format_RGB32);
    stock.fill(Qt::white);
    QPainter(&stock).drawImage(border, border, label);
    if (!stock.save(file))
        return {QStringLiteral("<grab not saved>")};
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", file});
    if (!zbar.waitForFinished(60000))
        return {QStringLiteral("<zbarimg did not finish>")};
    return QString::fromUtf8(zbar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The first dark column of the bars, in canvas pixels from the printable area's left edge, on a pixel row
// through the middle of the bars (they start 14 mm below the label's top, 6.25 mm tall). -1: none.
int FirstBarColumn(LabelPreview* preview, double size2Mm = 0) {
    const QImage image = preview->canvas()->grab().toImage();
    const QPointF origin = preview->labelOrigin();
    const int y = int(origin.y() + (size2Mm + 14 + 3) * preview->dotsPerMm());
    for (int x = int(std::ceil(origin.x())) + 1; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 64)
            return x - int(std::ceil(origin.x()));
    return -1;
}

} // namespace

class TestLabelPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void previewScansAsTheRowsCode_data();
    void previewScansAsTheRowsCode();
    void offsetsMoveTheLabel();
    void adjustmentWindowMovesTheLabelBeforeSaving();
    void refusedRecordShowsTheRunsMessage_data();
    void refusedRecordShowsTheRunsMessage();
    void stepsThroughRecords();
    void opensFromTheMenuOnThePrintWindowsRow();
    void opensOnDoubleClickedGridRow_data();
    void opensOnDoubleClickedGridRow();
    void zoomScalesTheLabel();
    void bandsAndPartsOutsideShown();
    void previewMatchesThePrintedPage_data();
    void previewMatchesThePrintedPage();
};

void TestLabelPreview::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    InstallFontSubstitutions();
}

void TestLabelPreview::previewScansAsTheRowsCode_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("first record") << 0;
    QTest::newRow("fourth record") << 3;
}

void TestLabelPreview::previewScansAsTheRowsCode() {
    QFETCH(int, row);
    const QList<SampleRow> rows = SampleRows(5);
    PreviewFixture fx(rows);
    LabelPreview* preview = fx.openAt(row);
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->objectName(), QString("LabelPreview"));
    QCOMPARE(preview->windowTitle(), QString("ラベルプレビュー"));
    QVERIFY2(preview->messageText().isEmpty(), qPrintable(preview->messageText()));
    QCOMPARE(PreviewFixture::recordText(preview),
             QString("%1行目　コード：%2").arg(row + 1).arg(rows[row].code));
    // Scanned at 400 %: at 100 % a module of 0.33 mm is about one pixel of the offscreen screen.
    preview->setZoom(LabelPreview::Zoom::Quadruple);
    QCOMPARE(ScannedCodes(preview), QStringList{rows[row].code});
    QVERIFY(fx.app.fakes.messages->boxes.isEmpty());
    // The preview sends nothing to the printer.
    QVERIFY(fx.app.fakes.printLog->documents.isEmpty());
}

void TestLabelPreview::offsetsMoveTheLabel() {
    const QList<SampleRow> rows = SampleRows(2);
    int at0 = -1;
    int at10 = -1;
    double dpmm = 0;
    for (const QString size1 : {"0", "10"}) {
        PreviewFixture fx(rows);
        fx.setSize1(size1);
        LabelPreview* preview = fx.openAt(0);
        QVERIFY(preview);
        QCOMPARE(preview->zoom(), LabelPreview::Zoom::Actual);
        // 100 % is the screen's real size.
        QCOMPARE(preview->dotsPerMm(), preview->screen()->physicalDotsPerInch() / 25.4);
        dpmm = preview->dotsPerMm();
        (size1 == QLatin1String("0") ? at0 : at10) = FirstBarColumn(preview);
        QVERIFY(!PreviewFixture::unsavedShown(preview));
    }
    QVERIFY(at0 > 0 && at10 > 0);
    // The bars start 1 mm into the label; 10 mm more moves them 10 mm of the screen, to within a pixel.
    QVERIFY2(std::abs(at0 - 1 * dpmm) <= 1.5, qPrintable(QString::number(at0)));
    QVERIFY2(std::abs((at10 - at0) - 10 * dpmm) <= 1.5, qPrintable(QString("%1 %2").arg(at0).arg(at10)));
}

void TestLabelPreview::adjustmentWindowMovesTheLabelBeforeSaving() {
    const QList<SampleRow> rows = SampleRows(2);
    PreviewFixture fx(rows);
    LabelPreview* preview = fx.openAt(0);
    QVERIFY(preview);
    const double dpmm = preview->dotsPerMm();
    const int stored = FirstBarColumn(preview);

    // A slider move shows at once, unsaved; closing the window without saving goes back to the file.
    auto* form13 = fx.registry->show<Form13>();
    QVERIFY(form13);
    QVERIFY(!PreviewFixture::unsavedShown(preview));
    form13->findChild<QSlider*>("Slider1")->setValue(10);
    QVERIFY(PreviewFixture::unsavedShown(preview));
    const int live = FirstBarColumn(preview);
    QVERIFY2(std::abs((live - stored) - 10 * dpmm) <= 1.5,
             qPrintable(QString("%1 %2").arg(stored).arg(live)));
    form13->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fx.registry->isLoaded<Form13>());
    QVERIFY(!PreviewFixture::unsavedShown(preview));
    QCOMPARE(FirstBarColumn(preview), stored);
    QCOMPARE(ReadPrintPositionRecord(fx.app.settings.dir())->size1(), QString("0"));

    // Opened before the preview's record changes, moved, then saved: the saved value stays.
    form13 = fx.registry->show<Form13>();
    form13->findChild<QSlider*>("Slider1")->setValue(5);
    form13->findChild<QSlider*>("Slider2")->setValue(3);
    QVERIFY(PreviewFixture::unsavedShown(preview));
    const int moved = FirstBarColumn(preview, 3);
    QVERIFY2(std::abs((moved - stored) - 5 * dpmm) <= 1.5,
             qPrintable(QString("%1 %2").arg(stored).arg(moved)));
    form13->findChild<QPushButton*>("Command1")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fx.registry->isLoaded<Form13>());
    QCOMPARE(ReadPrintPositionRecord(fx.app.settings.dir())->size1(), QString("5"));
    QVERIFY(!PreviewFixture::unsavedShown(preview));
    QCOMPARE(FirstBarColumn(preview, 3), moved);
    QCOMPARE(fx.app.fakes.messages->boxes.size(), 1);
    QCOMPARE(fx.app.fakes.messages->boxes[0].text, QString("設定が変更されました｡"));

    // An adjustment window already open when the preview opens is followed too.
    fx.registry->unload<LabelPreview>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form13 = fx.registry->show<Form13>();
    form13->findChild<QSlider*>("Slider1")->setValue(0);
    preview = fx.openAt(0);
    QVERIFY(PreviewFixture::unsavedShown(preview));
    QCOMPARE(FirstBarColumn(preview, 3), stored);
}

void TestLabelPreview::refusedRecordShowsTheRunsMessage_data() {
    QTest::addColumn<SampleRow>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("price NULL") << SampleRow{SampleJan(7), "品", "名", QString()}
                                << QString("2行目の4番目の項目(as2)が空(NULL)です。");
    QTest::newRow("wrong check digit")
        << SampleRow{"4900000000001", "品", "名", "100"} << QString("4900000000001");
    QTest::newRow("price not a number")
        << SampleRow{SampleJan(7), "品", "名", "abc"} << QString("価格「abc」が数値ではありません。");
}

void TestLabelPreview::refusedRecordShowsTheRunsMessage() {
    QFETCH(SampleRow, bad);
    QFETCH(QString, message);
    QList<SampleRow> rows = SampleRows(3);
    rows[1] = bad;
    PreviewFixture fx(rows);
    LabelPreview* preview = fx.openAt(1);
    QVERIFY(preview);
    QVERIFY2(preview->messageText().contains(message), qPrintable(preview->messageText()));
    QVERIFY(preview->preview().label.isEmpty());
    QVERIFY(PreviewFixture::recordText(preview).startsWith("2行目"));
    QVERIFY(ScannedCodes(preview).isEmpty());
    // The message stands in place of the label; no box, and the records around it still show.
    QVERIFY(fx.app.fakes.messages->boxes.isEmpty());
    QVERIFY(preview->findChild<QPushButton*>("cmdNext")->isEnabled());
    preview->Command2_Click();
    QVERIFY(preview->messageText().isEmpty());
    QCOMPARE(preview->preview().code, rows[2].code);
}

void TestLabelPreview::stepsThroughRecords() {
    const QList<SampleRow> rows = SampleRows(3);
    PreviewFixture fx(rows);
    LabelPreview* preview = fx.openAt(0);
    QVERIFY(preview);
    auto* previous = preview->findChild<QPushButton*>("cmdPrevious");
    auto* next = preview->findChild<QPushButton*>("cmdNext");
    QCOMPARE(previous->text(), QString("前へ"));
    QCOMPARE(next->text(), QString("次へ"));
    QVERIFY(!previous->isEnabled() && next->isEnabled());

    QTest::keyClick(preview, Qt::Key_PageDown);
    QCOMPARE(preview->preview().row, 1);
    QCOMPARE(preview->preview().code, rows[1].code);
    next->click();
    QCOMPARE(preview->preview().code, rows[2].code);
    QVERIFY(previous->isEnabled() && !next->isEnabled());
    // Past the last record nothing moves.
    QTest::keyClick(preview, Qt::Key_PageDown);
    QCOMPARE(preview->preview().row, 2);
    QTest::keyClick(preview, Qt::Key_PageUp);
    QCOMPARE(preview->preview().code, rows[1].code);
    previous->click();
    QCOMPARE(preview->preview().code, rows[0].code);
    QTest::keyClick(preview, Qt::Key_PageUp);
    QCOMPARE(preview->preview().row, 0);
    preview->setZoom(LabelPreview::Zoom::Quadruple);
    QCOMPARE(ScannedCodes(preview), QStringList{rows[0].code});
}

void TestLabelPreview::opensFromTheMenuOnThePrintWindowsRow() {
    const QList<SampleRow> rows = SampleRows(6);
    PreviewFixture fx(rows);
    frmMain main(*fx.registry);
    QAction* item = main.findChild<QAction*>("mnuLabelPreview");
    QVERIFY(item && item->isEnabled());
    QCOMPARE(item->text(), QString("ラベルプレビュー(&V)"));
    auto* printMenu = main.findChild<QMenu*>("印刷");
    QCOMPARE(printMenu->actions().last(), item);

    // No print window open: the first record.
    item->trigger();
    auto* preview = fx.registry->find<LabelPreview>();
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->preview().code, rows[0].code);

    // The partial window's row, then the continuous window's row, which comes first.
    auto* partial = fx.registry->show<F_CustInput2>();
    partial->findChild<QTableView*>("DataGrid1")->selectRow(4);
    item->trigger();
    QCOMPARE(fx.registry->find<LabelPreview>(), preview);
    QCOMPARE(preview->preview().code, rows[4].code);
    auto* continuous = fx.registry->show<F_CustInput>();
    continuous->findChild<QTableView*>("DataGrid1")->selectRow(2);
    item->trigger();
    QCOMPARE(preview->preview().code, rows[2].code);
    QVERIFY(fx.app.fakes.messages->boxes.isEmpty());
}

void TestLabelPreview::opensOnDoubleClickedGridRow_data() {
    QTest::addColumn<bool>("partial");
    QTest::newRow("continuous print window") << false;
    QTest::newRow("partial print window") << true;
}

void TestLabelPreview::opensOnDoubleClickedGridRow() {
    QFETCH(bool, partial);
    const QList<SampleRow> rows = SampleRows(6);
    PreviewFixture fx(rows);
    AppWindow* window = partial ? static_cast<AppWindow*>(fx.registry->show<F_CustInput2>())
                                : static_cast<AppWindow*>(fx.registry->show<F_CustInput>());
    QVERIFY(window);
    auto* grid = window->findChild<QTableView*>("DataGrid1");
    QVERIFY(grid && grid->model());
    const QRect cell = grid->visualRect(grid->model()->index(3, 1));
    // A double click as the window system delivers it: press and release, then the double click.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto* preview = fx.registry->find<LabelPreview>();
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->preview().row, 3);
    QCOMPARE(preview->preview().code, rows[3].code);
}

void TestLabelPreview::zoomScalesTheLabel() {
    const QList<SampleRow> rows = SampleRows(1);
    PreviewFixture fx(rows);
    LabelPreview* preview = fx.openAt(0);
    QVERIFY(preview);
    const double actual = preview->dotsPerMm();
    const int at100 = FirstBarColumn(preview);
    preview->setZoom(LabelPreview::Zoom::Double);
    QCOMPARE(preview->dotsPerMm(), 2 * actual);
    QVERIFY(std::abs(FirstBarColumn(preview) - 2 * at100) <= 2);
    // Fit: the whole sheet in the window.
    preview->setZoom(LabelPreview::Zoom::Fit);
    const QSize canvas = preview->canvas()->size();
    const QWidget* viewport = preview->canvas()->parentWidget();
    QVERIFY(canvas.width() <= viewport->width() && canvas.height() <= viewport->height());
    QVERIFY(canvas.width() >= viewport->width() - 2 || canvas.height() >= viewport->height() - 2);
}

// A printer that leaves 3 mm blank at each end: the preview hatches the bands, and a label moved up into
// the top one is still shown, with its title framed in red and named under it.
void TestLabelPreview::bandsAndPartsOutsideShown() {
    PaperGeometry paper;
    paper.printableWidth = 58;
    paper.printableHeight = 34;
    paper.paper = QRectF(-2, -3, 62, 40);
    paper.dotsPerInch = 300;
    ScreenSurface screen(paper);
    Module1::LabelProgress progress;
    QVERIFY(Module1::RenderLabel(screen, SampleLabel(SampleJan(42), {0, -3, 0}), progress).ok());
    const QList<ElementOutside> outside =
        ElementsOutside(screen.labelInks(), paper.printableWidth, paper.printableHeight);
    const auto title = std::find_if(outside.cbegin(), outside.cend(), [](const ElementOutside& o) {
        return o.element == LabelElement::Title1;
    });
    QVERIFY(title != outside.cend());
    QVERIFY(title->top > 0 && title->bottom == 0);
    QVERIFY2(OutsideNote(outside).contains(QStringLiteral("タイトル1")), qPrintable(OutsideNote(outside)));

    QImage shown(620, 400, QImage::Format_RGB32);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        PaintPreviewPage(painter, screen.label(), paper, 0, 10, outside);
    }
    int hatched = 0;
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            hatched += y >= 345 && c != Qt::white && c.red() == c.green();
            red += c.red() > 180 && c.green() < 60;
        }
    // The bottom band, below every part of the label, is hatched; the title's frame is red.
    QVERIFY2(hatched > 200, qPrintable(QString::number(hatched)));
    QVERIFY2(red > 100, qPrintable(QString::number(red)));
}

void TestLabelPreview::previewMatchesThePrintedPage_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("size1");
    QTest::newRow("300 dpi") << 300 << "0";
    QTest::newRow("1200 dpi, shifted") << 1200 << "3";
}

// The label printed into a PDF and the label the preview paints for the same printer, both at 10 dots per
// millimetre, have their bars and their ink in the same places.
void TestLabelPreview::previewMatchesThePrintedPage() {
    QFETCH(int, dpi);
    QFETCH(QString, size1);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("label.pdf"));
    printer.setResolution(dpi);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(62, 40), QPageSize::Millimeter), QPageLayout::Portrait,
                                      QMarginsF(2, 3, 2, 2), QPageLayout::Millimeter));
    const Module1::LabelContent content = SampleLabel(SampleJan(42), {size1.toDouble(), 1, 0});
    Module1::LabelProgress progress;

    QtPrintOutput printed(printer);
    QVERIFY(Module1::RenderLabel(printed, content, progress).ok());
    const PaperGeometry paper = PaperGeometry::of(printed);
    QCOMPARE(paper.paper, QRectF(-2, -3, 62, 40));
    QProcess raster;
    raster.start("pdftoppm",
                 {"-r", "254", "-gray", "-singlefile", dir.filePath("label.pdf"), dir.filePath("page")});
    QVERIFY(raster.waitForFinished(60000) && raster.exitCode() == 0);
    // The PDF page is a whole number of points: about 62 x 40 mm.
    const QImage page(dir.filePath("page.pgm"));
    QVERIFY(std::abs(page.width() - 620) <= 2 && std::abs(page.height() - 400) <= 2);

    ScreenSurface screen(paper);
    QVERIFY(Module1::RenderLabel(screen, content, progress).ok());
    QImage shown(page.size(), QImage::Format_RGB32);
    shown.setDotsPerMeterX(10000);
    shown.setDotsPerMeterY(10000);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        PaintPreviewPage(painter, screen.label(), paper, 0, 10);
    }

    // The bars: the same edges along a row through their middle (3 mm margin, 1 mm offset, 14 mm, 3 mm).
    const auto edges = [](const QImage& image, int y) {
        QList<int> found;
        bool dark = false;
        for (int x = 0; x < image.width(); ++x)
            if ((qGray(image.pixel(x, y)) < 128) != dark) {
                dark = !dark;
                found << x;
            }
        return found;
    };
    const QList<int> printedBars = edges(page, 210);
    const QList<int> shownBars = edges(shown, 210);
    QCOMPARE(printedBars.size(), 60); // 30 bars of an EAN-13
    QCOMPARE(shownBars.size(), printedBars.size());
    // The PDF writer puts the margins on whole points (up to 0.18 mm off): the bars start within 0.2 mm of
    // each other, and from there every edge falls within a pixel of its printed place.
    QVERIFY2(std::abs(printedBars[0] - shownBars[0]) <= 2,
             qPrintable(QString("printed from %1, shown from %2").arg(printedBars[0]).arg(shownBars[0])));
    for (int i = 1; i < printedBars.size(); ++i)
        QVERIFY2(std::abs((printedBars[i] - printedBars[0]) - (shownBars[i] - shownBars[0])) <= 1,
                 qPrintable(
                     QString("edge %1: %2 printed, %3 shown").arg(i).arg(printedBars[i]).arg(shownBars[i])));

    // The ink of the texts and the rule: the same extent, to within the rasterisers' edges. The screen
    // emboldens the bold texts of a font without a bold face, the PDF does not: the title's strokes reach
    // up to 0.5 mm higher on screen.
    const auto ink = [](const QImage& image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect printedInk = ink(page);
    const QRect shownInk = ink(shown);
    const QString inkText = QString("printed %1 %2 %3 %4, shown %5 %6 %7 %8")
                                .arg(printedInk.left())
                                .arg(printedInk.top())
                                .arg(printedInk.right())
                                .arg(printedInk.bottom())
                                .arg(shownInk.left())
                                .arg(shownInk.top())
                                .arg(shownInk.right())
                                .arg(shownInk.bottom());
    QVERIFY2(std::abs(printedInk.left() - shownInk.left()) <= 2 &&
                 std::abs(printedInk.top() - shownInk.top()) <= 5 &&
                 std::abs(printedInk.right() - shownInk.right()) <= 2 &&
                 std::abs(printedInk.bottom() - shownInk.bottom()) <= 2,
             qPrintable(inkText));
}

QTEST_MAIN(TestLabelPreview)
#include "test_label_preview.moc"
