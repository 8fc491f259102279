#include "common/support_site.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "support/fixtures.h"
#include "ui/catalog/window_catalog.h"
#include "ui/layout/Form3.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

QString OutputFile(const QStringList& v) {
    return QStringLiteral("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n\"%1\",\"%2\",\"%3\",\"%4\"\r\n")
        .arg(v[0], v[1], v[2], v[3]);
}

const QString Marker = QStringLiteral("ｶｽﾀﾏｲｽﾞ5255使用中");

struct Windows {
    explicit Windows(const AppFixture& app) : registry(app.context()) { RegisterWindows(registry); }
    ~Windows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    WindowRegistry registry;
};

template <typename T> T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromUtf8(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void loadShowsLayoutInForce_data();
    void loadShowsLayoutInForce();
    void save_data();
    void save();
    void slipChoiceStoresCompanyName();
    void orderPageOpens();
    void unreadableRecordRefusesToLoad();
};

void TestLayout::loadShowsLayoutInForce_data() {
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<QStringList>("boxes"); // Text1, Text2, Text3, Text4, Text5, Text6
    QTest::addColumn<QString>("label3");
    QTest::newRow("standard") << QStringList{"見出し", "税込", "9", "1"}
                              << QStringList{"見出し", "税込", "", "", "9", "1"} << "標準ﾀｲﾌﾟ";
    QTest::newRow("slip") << QStringList{"東京家具", Marker, "5", "0"}
                          << QStringList{"", "", "東京家具", "", "5", "0"} << "C5255 家具統一伝票";
}

void TestLayout::loadShowsLayoutInForce() {
    QFETCH(QStringList, record);
    QFETCH(QStringList, boxes);
    QFETCH(QString, label3);
    AppFixture app;
    app.settings.writeText(SettingsFiles::Output, OutputFile(record));
    Windows windows(app);
    Form3* form = windows.registry.load<Form3>("Form3");
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("設定　出力レイアウト選択"));
    const char* names[] = {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(Child<QLineEdit>(form, names[i])->text(), boxes[i]);
    QCOMPARE(Child<QLabel>(form, "Label3")->text(), label3);
    const QFont title = Child<QLabel>(form, "Label1")->font();
    QCOMPARE(title.pointSizeF(), 14.25);
    QVERIFY(title.bold());
    QVERIFY(!Child<QRadioButton>(form, "Option1_0")->isChecked());
    QVERIFY(!Child<QRadioButton>(form, "Option1_3")->isChecked());
    QVERIFY(!Child<QRadioButton>(form, "Option1_3")->isEnabled());
    QVERIFY(!Child<QLineEdit>(form, "Text3")->isEnabled());
    QVERIFY(Child<QLineEdit>(form, "Text5")->isHidden());
    QVERIFY(Child<QLineEdit>(form, "Text6")->isHidden());
    QCOMPARE(form->title1(), boxes[0]);
    QCOMPARE(form->title2(), boxes[1]);
}

void TestLayout::save_data() {
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<bool>("chooseLabel");
    QTest::addColumn<QString>("title1"); // typed into Text1; "=" leaves it as loaded
    QTest::addColumn<QString>("title2");
    QTest::addColumn<QStringList>("written");    // empty: refused, the file stays
    QTest::addColumn<QStringList>("boxesAfter"); // Text1, Text2, Text3, Text5 after a refused save
    const QStringList standard{"見出し", "税込", "9", "1"};
    QTest::newRow("label") << standard << true << "新しい見出し"
                           << "=" << QStringList{"新しい見出し", "税込", "9", "1"} << QStringList{};
    QTest::newRow("empty title 2") << standard << true << "見出し"
                                   << "" << QStringList{"見出し", "_", "9", "1"} << QStringList{};
    QTest::newRow("slip back to label") << QStringList{"東京家具", Marker, "5", "0"} << true << "="
                                        << "=" << QStringList{"_", "_", "5", "0"} << QStringList{};
    QTest::newRow("empty paper") << QStringList{"a", "b", "", "0"} << true << "="
                                 << "=" << QStringList{"a", "b", "_", "0"} << QStringList{};
    QTest::newRow("quote and comma kept") << standard << true << "A\"B,C"
                                          << "=" << QStringList{"A\"B,C", "税込", "9", "1"} << QStringList{};
    QTest::newRow("no choice") << standard << false << ""
                               << "=" << QStringList{} << QStringList{"_", "税込", "_", "9"};
}

void TestLayout::save() {
    QFETCH(QStringList, record);
    QFETCH(bool, chooseLabel);
    QFETCH(QString, title1);
    QFETCH(QString, title2);
    QFETCH(QStringList, written);
    QFETCH(QStringList, boxesAfter);
    AppFixture app;
    app.settings.writeText(SettingsFiles::Output, OutputFile(record));
    const QByteArray before = app.settings.readBytes(SettingsFiles::Output);
    Windows windows(app);
    QPointer<Form3> form = windows.registry.load<Form3>("Form3");
    QVERIFY(form);
    if (title1 != "=")
        Child<QLineEdit>(form, "Text1")->setText(title1);
    if (title2 != "=")
        Child<QLineEdit>(form, "Text2")->setText(title2);
    Child<QRadioButton>(form, "Option1_0")->setChecked(chooseLabel);
    QTest::mouseClick(Child<QPushButton>(form, "Command4"), Qt::LeftButton);
    const auto& boxes = app.fakes.messages->boxes;
    QCOMPARE(boxes.size(), 1);
    if (written.isEmpty()) {
        QCOMPARE(boxes[0].text, QStringLiteral("設定項目が選択されていません。"));
        QCOMPARE(boxes[0].title, QStringLiteral("設定変更エラー"));
        QCOMPARE(boxes[0].icon, MessageIcon::Critical);
        QCOMPARE(app.settings.readBytes(SettingsFiles::Output), before);
        QVERIFY(windows.registry.isLoaded("Form3"));
        const char* names[] = {"Text1", "Text2", "Text3", "Text5"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Child<QLineEdit>(form, names[i])->text(), boxesAfter[i]);
        return;
    }
    QCOMPARE(boxes[0].text, QStringLiteral("設定が変更されました｡"));
    QCOMPARE(boxes[0].title, QStringLiteral("設定変更"));
    QCOMPARE(boxes[0].icon, MessageIcon::Information);
    QVERIFY(!windows.registry.isLoaded("Form3"));
    const Result<OutputSettings> saved = QueryOutputSettings(app.settings.dir());
    QVERIFY2(saved.ok(), qPrintable(saved.error()));
    QCOMPARE(saved->values(), written);
}

// The slip choice is disabled in the window; its rule still stores the company name and Text4 as they are.
void TestLayout::slipChoiceStoresCompanyName() {
    LayoutSelectionForm form = LayoutFormFromRecord({"東京家具", Marker, "5", "0"});
    form.choice = LayoutSelectionForm::CustomisedSlip;
    FillEmptyLayoutBoxes(form);
    const std::optional<OutputSettings> r = LayoutSelectionRecord(form);
    QVERIFY(r);
    QCOMPARE(r->values(), (QStringList{"東京家具", "", "5", "0"}));
    form.choice = LayoutSelectionForm::None;
    QVERIFY(!LayoutSelectionRecord(form));
}

void TestLayout::orderPageOpens() {
    AppFixture app;
    Windows windows(app);
    Form3* form = windows.registry.load<Form3>("Form3");
    QVERIFY(form);
    QTest::mouseClick(Child<QPushButton>(form, "Command1"), Qt::LeftButton);
    QCOMPARE(app.fakes.shell->opened, QStringList{SupportPage("/pppmail2/form.html")});
    QVERIFY(app.fakes.messages->boxes.isEmpty());
}

void TestLayout::unreadableRecordRefusesToLoad() {
    AppFixture app;
    QFile::remove(app.settings.file(SettingsFiles::Output));
    Windows windows(app);
    QVERIFY(!windows.registry.load<Form3>("Form3"));
    QCOMPARE(app.fakes.messages->boxes.size(), 1);
    QVERIFY(!app.fakes.messages->boxes[0].text.isEmpty());
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
