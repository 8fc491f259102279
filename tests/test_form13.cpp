/*
 * Tests the Form13 window, which shows the three print adjustments of the position settings file
 * on sliders and saves them. Each test writes a PrintPositionRecord to a settings directory and
 * opens the window through a WindowRegistry. It then drives a slider by mouse or keyboard and
 * clicks Command1 to save. Last, it reads the file back and checks the fake message boxes.
 * Form13Fixture hands the window a context whose settings directory and message service are the
 * fixture's own, and finds widgets by object name. OrderCheckingMessages takes a snapshot of the
 * loaded windows and the stored record whenever a message is shown, so the order of writing,
 * closing and the notice can be checked.
 */
#include "layout/print_position.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "settings/settings_writer.h"
#include "support/fixtures.h"
#include "support/full_disk.h"
#include "ui/layout/Form13.h"
#include "ui/registry/window_geometry.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <optional>

namespace {
// Stands in for the database settings window that a save must close.
class SettingsWindowStub : public AppWindow {
public:
    using AppWindow::AppWindow;
};

// Remembers, at the moment the notice appears, whether the file was written and the windows were closed.
class OrderCheckingMessages : public FakeMessageBoxService {
public:
    // The base call comes first so that boxes still counts every message, whether or not the
    // snapshot below can be taken.
    void show(const QString& text, const QString& title, MessageIcon icon) override {
        FakeMessageBoxService::show(text, title, icon);
        if (registry)
            openAtNotice << registry->isLoaded("Form13") << registry->isLoaded("setOracle");
        // With no settings directory, a failure Result is used so that no read is tried. A failed
        // read leaves recordAtNotice as it was.
        if (const auto r = !settingsDir.isEmpty() ? ReadPrintPositionRecord(settingsDir)
                                                  : Result<PrintPositionRecord>::failure({}))
            recordAtNotice = r->fields;
    }
    // Set by the fixture. While it is null, no window state is recorded.
    WindowRegistry* registry = nullptr;
    QString settingsDir;
    // Two entries per message shown: whether Form13 and then setOracle were loaded at that moment.
    QList<bool> openAtNotice;
    // Fields of the record read at the most recent message whose read succeeded; empty if none
    // did.
    QStringList recordAtNotice;
};

// A settings directory, fake services and a registry that knows Form13 and a stand-in setOracle. The
// settings directory is the fixture's own unless one is given (on a disk that can be filled, say).
struct Form13Fixture {
    // An empty dir selects the settings directory of the AppFixture.
    explicit Form13Fixture(const QString& dir = {}) : settingsDir(dir.isEmpty() ? app.settings.dir() : dir) {
        messages->settingsDir = settingsDir;
        // The registry creates windows by these names. setOracle gets the stub, so the test can
        // see whether a save closes it.
        registry.add("Form13", [](WindowRegistry& r) -> AppWindow* { return new Form13(r); });
        registry.add("setOracle", [](WindowRegistry& r) -> AppWindow* { return new SettingsWindowStub(r); });
        messages->registry = &registry;
    }
    // A copy of the app's context with the directory and the message service replaced, so the
    // window writes where the test reads and its messages reach the recording fake.
    AppContext context() {
        AppContext c = app.context();
        c.settingsDir = settingsDir;
        c.platform.messages = messages;
        return c;
    }
    void writeRecord(const PrintPositionRecord& r) { QVERIFY(WritePrintPositionRecord(settingsDir, r).ok()); }
    // Parses the file as it is now, so a comparison with an earlier read shows whether any field
    // changed.
    PrintPositionRecord stored() const { return ReadPrintPositionRecord(settingsDir).value(); }
    // Raw bytes, or empty when the file cannot be opened. After the settings folder is removed,
    // this compares equal to an empty QByteArray.
    QByteArray positionBytes() const {
        QFile f(SettingsFiles::path(settingsDir, SettingsFiles::Position));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Null when the registry gives back no window, or a window that is not a Form13, as when a
    // broken file keeps the window from opening.
    Form13* open() { return qobject_cast<Form13*>(registry.show("Form13")); }
    // Searches only the Form13 that is loaded now. After a save closes the window, every lookup
    // returns null.
    template <typename T> T* child(const char* name) {
        AppWindow* w = registry.find("Form13");
        return w ? w->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    }
    QSlider* slider(int n) { return child<QSlider>(QStringLiteral("Slider%1").arg(n).toUtf8()); }
    // Value labels are numbered from 14: slider 1 uses Label14 and slider 3 uses Label16.
    QLabel* valueLabel(int n) { return child<QLabel>(QStringLiteral("Label%1").arg(13 + n).toUtf8()); }
    // Hidden line edit that holds the text the save writes for slider n.
    QLineEdit* sizeHolder(int n) { return child<QLineEdit>(QStringLiteral("Textsize%1").arg(n).toUtf8()); }
    void save() {
        QPushButton* button = child<QPushButton>("Command1");
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Flushing deferred deletes removes a window that closed itself with deleteLater, so
        // isLoaded and QPointer checks see it gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AppFixture app;
    std::shared_ptr<OrderCheckingMessages> messages = std::make_shared<OrderCheckingMessages>();
    QString settingsDir;
    // Members are initialised in declaration order. settingsDir is already set when context() runs
    // here, so the registry's windows use the chosen directory.
    WindowRegistry registry{context()};
};

// A record whose every field differs, with the awkward texts the file format must carry.
PrintPositionRecord VariedRecord() {
    PrintPositionRecord r;
    for (int i = 0; i < PrintPositionRecord::FieldCount; ++i)
        r.fields[i] = QStringLiteral("値%1").arg(i);
    r.fields[0] = QStringLiteral("C:\\伝票\\データ");
    r.fields[1] = QStringLiteral("say \"hi\", twice");
    // The tests read field 2 as the first adjustment, so slider 1 opens at -3. Field 4 keeps a
    // leading zero that the window must show as stored.
    r.fields[2] = "-3";
    r.fields[3] = "12";
    r.fields[4] = "05";
    // CR LF inside a field must survive both a load and a save. The window holds this one in the
    // hidden Text36.
    r.fields[40] = QStringLiteral("two\r\nlines");
    // A null QString stands for an empty field.
    r.fields[41] = QString();
    // Text with minus signs that is not an adjustment and must come back unchanged.
    r.fields[98] = QStringLiteral("03-1234-5678");
    return r;
}

// Centre of the slider's handle, and the point to drag it to for a value.
QPoint HandleCentre(QSlider* s) {
    // The option is filled in the way QSlider fills it, so the handle rectangle matches where the
    // slider paints and hit-tests its handle.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.tickPosition = s->tickPosition();
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

void Drag(QSlider* s, const QPoint& to) {
    const QPoint from = HandleCentre(s);
    // Pressing on the handle itself starts a drag; a press elsewhere on the groove would page the
    // value instead.
    QTest::mousePress(s, Qt::LeftButton, {}, from);
    // The move is built by hand so that it carries the held left button, which the slider needs in
    // order to track the drag.
    QMouseEvent move(QEvent::MouseMove, to, s->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, {}, to);
}
} // namespace

// Each _data slot supplies rows for the test of the same name, and QTest runs that test once per
// row.
class TestForm13 : public QObject {
    Q_OBJECT
private slots:
    void openAndSaveUnchanged_data();
    void openAndSaveUnchanged();
    void dragSlider_data();
    void dragSlider();
    void keyboardChangesAreSaved_data();
    void keyboardChangesAreSaved();
    void storedAdjustmentsOpen_data();
    void storedAdjustmentsOpen();
    void malformedFile_data();
    void malformedFile();
    void saveClosesSettingsWindow_data();
    void saveClosesSettingsWindow();
    void failedSaveKeepsWindow_data();
    void failedSaveKeepsWindow();
    void layout();
};

void TestForm13::openAndSaveUnchanged_data() {
    QTest::addColumn<bool>("defaults");
    QTest::newRow("default file") << true;
    QTest::newRow("varied fields") << false;
}

// Saving without any change must leave both the parsed record and the raw bytes the same, so the
// writer reproduces what the reader read. The "default file" row uses the file the fixture starts
// with.
void TestForm13::openAndSaveUnchanged() {
    QFETCH(bool, defaults);
    Form13Fixture fx;
    if (!defaults)
        fx.writeRecord(VariedRecord());
    const QByteArray before = fx.app.settings.readBytes(SettingsFiles::Position);
    const PrintPositionRecord read = fx.stored();

    QVERIFY(fx.open());
    // A well-formed file opens without any message.
    QCOMPARE(fx.messages->boxes.size(), 0);
    fx.save();

    QCOMPARE(fx.stored(), read);
    QCOMPARE(fx.app.settings.readBytes(SettingsFiles::Position), before);
    QCOMPARE(fx.messages->boxes.size(), 1);
    QCOMPARE(fx.messages->boxes[0].text, QStringLiteral("設定が変更されました｡"));
    QCOMPARE(fx.messages->boxes[0].title, QStringLiteral("設定変更"));
    QCOMPARE(fx.messages->boxes[0].icon, MessageIcon::Information);
    // After a successful save, the window has closed itself.
    QVERIFY(!fx.registry.isLoaded("Form13"));
}

// Dragging the handle with the mouse; the value label, the holder and the saved field follow.
void TestForm13::dragSlider_data() {
    // The target is a pixel on the slider's groove, and expected is the value the drag should land
    // on there.
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("target"); // left, centre or right
    QTest::addColumn<QString>("expected");
    // Dragging to either end gives the range limit: x = 0 gives -20, and width - 1 gives 20.
    QTest::newRow("Slider3 to the left end") << 3 << "0"
                                             << "left"
                                             << "-20";
    QTest::newRow("Slider3 back to the centre") << 3 << "-20"
                                                << "centre"
                                                << "0";
    QTest::newRow("Slider1 to the right end") << 1 << "4"
                                              << "right"
                                              << "20";
    QTest::newRow("Slider2 to the left end") << 2 << "7"
                                             << "left"
                                             << "-20";
}

void TestForm13::dragSlider() {
    QFETCH(int, slider);
    QFETCH(QString, stored);
    QFETCH(QString, target);
    QFETCH(QString, expected);
    Form13Fixture fx;
    PrintPositionRecord r = VariedRecord();
    // Slider n maps to field Size1Index + n - 1, so slider 3 uses Size1Index + 2.
    r.fields[PrintPositionRecord::Size1Index + slider - 1] = stored;
    fx.writeRecord(r);

    QVERIFY(fx.open());
    QSlider* s = fx.slider(slider);
    const int y = s->height() / 2;
    // Left is x = 0, right is x = width - 1 and centre is x = width / 2, all on the slider's
    // vertical middle.
    const QPoint to = target == "left"    ? QPoint(0, y)
                      : target == "right" ? QPoint(s->width() - 1, y)
                                          : QPoint(s->width() / 2, y);
    Drag(s, to);
    QCOMPARE(s->value(), expected.toInt());
    QCOMPARE(fx.valueLabel(slider)->text(), expected);
    QCOMPARE(fx.sizeHolder(slider)->text(), expected);
    fx.save();

    // Only the dragged field may change. All the awkward VariedRecord fields must come back
    // exactly as written.
    r.fields[PrintPositionRecord::Size1Index + slider - 1] = expected;
    QCOMPARE(fx.stored(), r);
}

void TestForm13::keyboardChangesAreSaved_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // Arrows step by 1 and Page keys by 5. Home and End jump to -20 and 20.
    QTest::newRow("left arrow") << int(Qt::Key_Left) << "0"
                                << "-1";
    QTest::newRow("right arrow") << int(Qt::Key_Right) << "5"
                                 << "6";
    QTest::newRow("page down") << int(Qt::Key_PageDown) << "0"
                               << "-5";
    // From 18, a step of 5 would pass 20, so the value is held at the maximum.
    QTest::newRow("page up stops at the end") << int(Qt::Key_PageUp) << "18"
                                              << "20";
    QTest::newRow("home") << int(Qt::Key_Home) << "3"
                          << "-20";
    QTest::newRow("end") << int(Qt::Key_End) << "-3"
                         << "20";
}

void TestForm13::keyboardChangesAreSaved() {
    QFETCH(int, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    Form13Fixture fx;
    PrintPositionRecord r = VariedRecord();
    r.fields[PrintPositionRecord::Size2Index] = stored;
    fx.writeRecord(r);

    QVERIFY(fx.open());
    QTest::keyClick(fx.slider(2), Qt::Key(key));
    QCOMPARE(fx.valueLabel(2)->text(), expected);
    QCOMPARE(fx.sizeHolder(2)->text(), expected);
    fx.save();
    r.fields[PrintPositionRecord::Size2Index] = expected;
    QCOMPARE(fx.stored(), r);
}

// What the window shows for stored adjustments, good and bad; a bad one opens at 0 with one message.
void TestForm13::storedAdjustmentsOpen_data() {
    // Good values show their stored text; "05" keeps its leading zero in the label and holder,
    // while the slider value is 5. Bad, empty or out-of-range values open at 0 with one warning.
    QTest::addColumn<QString>("size2");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("reported");
    QTest::newRow("five") << "5" << 5 << "5" << false;
    QTest::newRow("left end") << "-20" << -20 << "-20" << false;
    QTest::newRow("right end") << "20" << 20 << "20" << false;
    QTest::newRow("leading zero kept") << "05" << 5 << "05" << false;
    QTest::newRow("empty") << "" << 0 << "0" << true;
    QTest::newRow("text") << "abc" << 0 << "0" << true;
    QTest::newRow("fraction") << "2.5" << 0 << "0" << true;
    QTest::newRow("above range") << "21" << 0 << "0" << true;
    QTest::newRow("below range") << "-21" << 0 << "0" << true;
    QTest::newRow("huge") << "99999999999" << 0 << "0" << true;
}

void TestForm13::storedAdjustmentsOpen() {
    QFETCH(QString, size2);
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(bool, reported);
    Form13Fixture fx;
    PrintPositionRecord r = VariedRecord();
    r.fields[PrintPositionRecord::Size2Index] = size2;
    fx.writeRecord(r);
    const QByteArray before = fx.app.settings.readBytes(SettingsFiles::Position);

    QVERIFY(fx.open());
    QSlider* s = fx.slider(2);
    QCOMPARE(s->value(), value);
    QCOMPARE(fx.valueLabel(2)->text(), label);
    QCOMPARE(fx.sizeHolder(2)->text(), label);
    // Larger values sit further right, the centre value in the middle.
    const int centre = s->width() / 2;
    const int x = HandleCentre(s).x();
    QVERIFY2(value > 0   ? x > centre + 5
             : value < 0 ? x < centre - 5
                         : qAbs(x - centre) <= 2,
             qPrintable(QStringLiteral("handle at %1 of %2").arg(x).arg(s->width())));
    // The other adjustments and the hidden fields load as read.
    QCOMPARE(fx.valueLabel(1)->text(), QStringLiteral("-3"));
    // Text36 holds field 40 with its CR LF, and Textdb2 holds field 1 with its quotes and comma.
    QCOMPARE(fx.child<QLineEdit>("Text36")->text(), r.fields[40]);
    QCOMPARE(fx.child<QLineEdit>("Textdb2")->text(), r.fields[1]);
    QCOMPARE(fx.messages->boxes.size(), reported ? 1 : 0);
    if (reported) {
        QVERIFY(fx.messages->boxes[0].text.contains("SIZE2"));
        QCOMPARE(fx.messages->boxes[0].icon, MessageIcon::Warning);
    }
    // Opening never writes the file, even when it reports a bad value.
    QCOMPARE(fx.app.settings.readBytes(SettingsFiles::Position), before);
}

// A broken file: either the window opens usable (with one message) or it does not open; nothing is written.
void TestForm13::malformedFile_data() {
    // For rows that do not open, mentioned is the file name; for rows that open, it is the column
    // or count the message must name.
    QTest::addColumn<QString>("content"); // null: no file at all
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("mentioned");

    const QStringList columns = PrintPositionRecord::columns();
    // Each field is wrapped in double quotes and the fields are joined with commas into one CR LF
    // line of the file.
    auto quoted = [](const QStringList& fields) {
        QStringList q;
        for (const QString& f : fields)
            q << '"' + f + '"';
        return q.join(',') + "\r\n";
    };
    // Every field is "x" except the three adjustments, so a save after loading shows which values
    // were kept.
    QStringList values(columns.size(), "x");
    values[2] = "1";
    values[3] = "2";
    values[4] = "3";
    QStringList without = columns;
    QStringList withoutValues = values;
    // Index 3 is removed from the header and the value line alike so the two stay aligned. This
    // row expects the gap to be reported as SIZE2.
    without.removeAt(3);
    withoutValues.removeAt(3);

    QTest::newRow("missing file") << QString() << false << SettingsFiles::Position;
    QTest::newRow("header only") << quoted(columns) << false << SettingsFiles::Position;
    QTest::newRow("unclosed quote") << quoted(columns) + "\"a\",\"b\r\n" << false << SettingsFiles::Position;
    QTest::newRow("another file") << QStringLiteral("\"DB\",\"USER\"\r\n\"a\",\"b\"\r\n") << false
                                  << SettingsFiles::Position;
    QTest::newRow("SIZE2 column missing") << quoted(without) + quoted(withoutValues) << true << "SIZE2";
    // A record line with only 50 of the fields; the message must give that count.
    QTest::newRow("short record line") << quoted(columns) + quoted(values.first(50)) << true << "50";
}

void TestForm13::malformedFile() {
    QFETCH(QString, content);
    QFETCH(bool, opens);
    QFETCH(QString, mentioned);
    Form13Fixture fx;
    // The file is removed first so that the "missing file" row finds none. Every other row writes
    // its own text.
    QFile::remove(fx.app.settings.file(SettingsFiles::Position));
    if (!content.isNull())
        fx.app.settings.writeText(SettingsFiles::Position, content);
    const QByteArray before = fx.app.settings.readBytes(SettingsFiles::Position);

    Form13* w = fx.open();
    QCOMPARE(w != nullptr, opens);
    QCOMPARE(fx.messages->boxes.size(), 1);
    QVERIFY2(fx.messages->boxes[0].text.contains(mentioned), qPrintable(fx.messages->boxes[0].text));
    QCOMPARE(fx.app.settings.readBytes(SettingsFiles::Position), before);
    // A missing file is not created by opening, and an existing one is left in place.
    QCOMPARE(QFile::exists(fx.app.settings.file(SettingsFiles::Position)), !content.isNull());
    if (!opens) {
        QVERIFY(!fx.registry.isLoaded("Form13"));
        return;
    }
    // Usable: the adjustments that were there show, and a save writes a whole record again.
    QCOMPARE(fx.valueLabel(1)->text(), QStringLiteral("1"));
    QCOMPARE(fx.valueLabel(3)->text(), QStringLiteral("3"));
    fx.save();
    const PrintPositionRecord saved = fx.stored();
    QCOMPARE(saved.size1(), QStringLiteral("1"));
    QCOMPARE(saved.size3(), QStringLiteral("3"));
    QCOMPARE(saved.fields[0], QStringLiteral("x"));
    QVERIFY(ParseAdjustment(saved.size2()).has_value());
}

void TestForm13::saveClosesSettingsWindow_data() {
    QTest::addColumn<bool>("settingsOpen");
    QTest::newRow("database settings open") << true;
    QTest::newRow("database settings not open") << false;
}

void TestForm13::saveClosesSettingsWindow() {
    QFETCH(bool, settingsOpen);
    Form13Fixture fx;
    // A QPointer turns null when its window is deleted, which is how the second check below sees
    // the settings window gone.
    QPointer<AppWindow> settings = settingsOpen ? fx.registry.show("setOracle") : nullptr;
    QVERIFY(fx.open());
    QTest::keyClick(fx.slider(1), Qt::Key_Right);
    fx.save();

    QVERIFY(!fx.registry.isLoaded("setOracle"));
    QVERIFY(settings.isNull());
    QCOMPARE(fx.stored().size1(), QStringLiteral("1"));
    // The notice comes last: after the write and with both windows closed.
    QCOMPARE(fx.messages->openAtNotice, (QList<bool>{false, false}));
    QCOMPARE(fx.messages->recordAtNotice.value(PrintPositionRecord::Size1Index), QStringLiteral("1"));
}

// A save that cannot write says why, keeps the window with its values, and closes nothing.
void TestForm13::failedSaveKeepsWindow_data() {
    QTest::addColumn<bool>("fullDisk"); // otherwise the settings folder is removed before the save
    QTest::newRow("settings folder gone") << false;
    QTest::newRow("disk full") << true;
}

void TestForm13::failedSaveKeepsWindow() {
    QFETCH(bool, fullDisk);
    // The fillable disk is built only for the row that uses it; the other row keeps the fixture's
    // own directory.
    std::optional<FullDisk> disk;
    QString dir;
    if (fullDisk) {
        disk.emplace();
        QVERIFY(disk->isValid());
        dir = disk->path() + "/tdx_ini3";
        // The settings are laid out on the small disk first so that the window opens normally
        // there.
        QVERIFY(InitialiseSettings(dir, BuiltProgramDir()).ok());
    }
    Form13Fixture fx(dir);
    fx.registry.show("setOracle");
    QVERIFY(fx.open());
    const QByteArray before = fx.positionBytes();
    // A non-empty read shows that the file existed before the save was tried.
    QVERIFY(!before.isEmpty());
    QTest::keyClick(fx.slider(3), Qt::Key_Left);
    if (fullDisk) {
        // The disk is filled after the window has loaded, so only the save's write meets the full
        // disk. It is released as soon as the save has been tried.
        QVERIFY(disk->fill());
        fx.save();
        disk->release();
    } else {
        // With the folder gone, the save has nowhere to write, and afterwards no file exists.
        QVERIFY(QDir(fx.settingsDir).removeRecursively());
        fx.save();
    }

    QCOMPARE(fx.messages->boxes.size(), 1);
    QCOMPARE(fx.messages->boxes[0].icon, MessageIcon::Critical);
    // The critical message names the file. On the full disk, it also carries the reason the disk
    // reported.
    QVERIFY(fx.messages->boxes[0].text.contains(SettingsFiles::Position));
    if (fullDisk)
        QVERIFY2(fx.messages->boxes[0].text.contains(disk->reason()), qPrintable(fx.messages->boxes[0].text));
    QVERIFY(fx.registry.isLoaded("Form13"));
    QVERIFY(fx.registry.isLoaded("setOracle"));
    QCOMPARE(fx.valueLabel(3)->text(), QStringLiteral("-1"));
    // On the full disk, the old file is left byte for byte; with the folder removed, there is
    // nothing to read.
    QCOMPARE(fx.positionBytes(), fullDisk ? before : QByteArray());
}

void TestForm13::layout() {
    Form13Fixture fx;
    Form13* w = fx.open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("印刷位置調整"));
    // Sizes and positions are given in twips and converted against the window, so the checks
    // follow whatever conversion the window itself uses.
    QCOMPARE(w->size(), QSize(TwipsToPixels(7900, w), TwipsToPixels(4700, w)));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(255, 224, 192));
    for (int n = 1; n <= 3; ++n) {
        QSlider* s = fx.slider(n);
        QCOMPARE(s->orientation(), Qt::Horizontal);
        QCOMPARE(s->minimum(), -20);
        QCOMPARE(s->maximum(), 20);
        QCOMPARE(s->geometry().left(), TwipsToPixels(1560, w));
        QCOMPARE(s->width(), TwipsToPixels(5175, w));
        QLabel* value = fx.valueLabel(n);
        QVERIFY(value->font().bold());
        QCOMPARE(value->palette().color(QPalette::WindowText), QColor(255, 128, 0));
        QCOMPARE(value->geometry().left(), TwipsToPixels(6840, w));
    }
    QCOMPARE(fx.slider(2)->geometry().top(), TwipsToPixels(1620, w));
    QPushButton* save = fx.child<QPushButton>("Command1");
    QCOMPARE(save->text(), QStringLiteral("保存設定"));
    QCOMPARE(save->geometry(), TwipsRect(3240, 3360, 1815, 375, w));
    // Every field has its hidden holder.
    for (const char* name : {"Textdb1", "Textdb2", "Textsize1", "Textsize3", "Text1", "Text90", "Text94"}) {
        QLineEdit* holder = fx.child<QLineEdit>(name);
        QVERIFY2(holder && !holder->isVisible(), name);
    }
}

// QTEST_MAIN supplies main() with the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestForm13)
#include "test_form13.moc"
