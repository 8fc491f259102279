/*
 * Qt Test cases for the application shell: the start-up sequence over the settings files, the main
 * window's menus and captions, the window registry, Qt's translations, screen placement and the
 * offer to go on with an unfinished print run. Start-up cases run RunStartupSequence on a
 * SettingsFixture directory and a defaults directory, then check the returned StartupSummary and
 * the files left on disk. Window cases give an AppFixture's context to a WindowRegistry, register
 * the windows with RegisterWindows, then build frmMain or load windows by name. The fixture's
 * fakes record message boxes, printed labels, printers and opened pages for the checks. Each case
 * builds its own fixtures.
 */
#include "common/qt_translations.h"
#include "common/support_site.h"
#include "datasource/record_source.h"
#include "journal/journal.h"
#include "printing/journal_recorder.h"
#include "printing/run_resume.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "settings/settings_writer.h"
#include "startup/startup.h"
#include "support/fixtures.h"
#include "support/full_disk.h"
#include "support/print_run_fixture.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printing/F_CustInput2.h"
#include "ui/printing/unfinished_run_offer.h"
#include "ui/registry/window_geometry.h"
#include "ui/shell/Form1.h"
#include "ui/shell/frmAbout.h"
#include "ui/shell/frmMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// Each private slot is one Qt Test case. A slot ending in _data supplies rows, and the slot of the
// same name without the suffix runs once per row, reading that row's columns with QFETCH.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void firstStartInitialises();
    void mainWindowOffersUnfinishedRun_data();
    void mainWindowOffersUnfinishedRun();
    void normalStartShowsSummary_data();
    void normalStartShowsSummary();
    void slipLayoutStart();
    void brokenFileResetsAndKeepsBackup_data();
    void brokenFileResetsAndKeepsBackup();
    void failedResetIsReported();
    void startupOnFullDisk();
    void startupRemovesAbandonedSaveFiles();
    void form1ShowsSummary();
    void form1ShowsValuesAsPlainText();
    void menuTree();
    void captionsShowProjectVersion();
    void datePanelInShopFormat();
    void qtTranslationLanguage_data();
    void qtTranslationLanguage();
    void qtDialogsSpeakJapanese();
    void mainPageOpensSecondMainMenu();
    void windowLargerThanScreenShrinks();
    void everyMenuItemOpensItsWindow();
    void registryLoadsHiddenAndReusesInstance();
    void informationWindowsOpenPages_data();
    void informationWindowsOpenPages();
};

// A start with no settings directory at all must reset and write every settings file. A second
// start on the same directory must then read those files without any reset and show the default
// values: the sample SQLite database, the EMP table, the 税込価格 caption, and the OS text taken from
// the fake service.
void TestShell::firstStartInitialises() {
    SettingsFixture fx(false);
    // Deleting the directory means the first start finds no settings files at all, whatever the
    // fixture put there.
    QDir(fx.dir()).removeRecursively();
    FakeOsVersionService os;
    const StartupSummary first = RunStartupSequence(fx.dir(), BuiltProgramDir(), os);
    QCOMPARE(first.label12, SettingsResetNotice);
    QVERIFY(first.resets > 0);
    for (const QString& name : SettingsFiles::all())
        QVERIFY(QFile::exists(fx.file(name)));

    // The second run checks that the files the reset wrote can be read by the next start, not just
    // that they exist.
    const StartupSummary second = RunStartupSequence(fx.dir(), BuiltProgramDir(), os);
    QCOMPARE(second.resets, 0);
    QCOMPARE(second.label12, QString());
    // Label7 has the form SID(database) USER(user) /(mask). The defaults have no user and no
    // password, so both parentheses stay empty.
    QCOMPARE(second.label7, QString("SID(sqlite:sample.db) USER() /()"));
    QCOMPARE(second.label15, QString("EMP"));
    QCOMPARE(second.label4, QString("税込価格"));
    QCOMPARE(second.label11, os.text);
}

// Only an empty password shows nothing. A one-character password, a long one, and one with quote,
// semicolon, percent and space characters all show the same eight asterisks, so the mask never
// reveals the length or the content.
void TestShell::normalStartShowsSummary_data() {
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no password") << ""
                                 << "";
    QTest::newRow("one character") << "x"
                                   << "********";
    QTest::newRow("any characters") << "p;a\"s%1 s"
                                    << "********";
    QTest::newRow("longer than eight") << "correct horse battery staple"
                                       << "********";
}

// The summary never shows the password: eight asterisks say one is set. The holder keeps it.
void TestShell::normalStartShowsSummary() {
    QFETCH(QString, pass);
    QFETCH(QString, shown);
    SettingsFixture fx;
    // The fields go in the order database, user, password, table, then the start of the query.
    // Only the password column changes between rows.
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"OraDB", "scotto", pass, "EMP", "select bar from "}).ok());
    FakeOsVersionService os;
    const StartupSummary s = RunStartupSequence(fx.dir(), BuiltProgramDir(), os);
    QCOMPARE(s.resets, 0);
    QCOMPARE(s.label7, "SID(OraDB) USER(scotto) /(" + shown + ")");
    // textpass must still hold the exact password typed, including the quote and the %1, while
    // label7 shows only the mask.
    QCOMPARE(s.textpass, pass);
    QCOMPARE(s.texttb, QString("EMP"));
}

// When the output settings carry SlipLayoutMarker in their second field, start-up shows
// SlipLayoutRunning in label4. It then fills textdb and textuser from the first two fields of the
// print-position record instead of the database settings, and leaves label7 and label15 empty.
void TestShell::slipLayoutStart() {
    SettingsFixture fx;
    QVERIFY(WriteOutputSettings(fx.dir(), {"自社", OutputSettings::SlipLayoutMarker, "9", "0"}).ok());
    // The record that the fixture wrote is read back and only its first two fields are changed, so
    // the rest of it stays valid for start-up.
    PrintPositionRecord r = ReadPrintPositionRecord(fx.dir()).value();
    r.fields[0] = "C:/slip";
    r.fields[1] = "slip.csv";
    QVERIFY(WritePrintPositionRecord(fx.dir(), r).ok());
    FakeOsVersionService os;
    const StartupSummary s = RunStartupSequence(fx.dir(), BuiltProgramDir(), os);
    QCOMPARE(s.resets, 0);
    QCOMPARE(s.label4, SlipLayoutRunning);
    QCOMPARE(s.textdb, QString("C:/slip"));
    QCOMPARE(s.textuser, QString("slip.csv"));
    QCOMPARE(s.label7, QString());
    QCOMPARE(s.label15, QString());
}

void TestShell::brokenFileResetsAndKeepsBackup_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("resets"); // every failing step resets once
    // This row's header record is complete, but its second record has a single field, so exactly
    // one step fails.
    QTest::newRow("short database record")
        << SettingsFiles::Database
        << QByteArray("\"DB\",\"USER\",\"PASS\",\"TABLE\",\"KENSAKU\"\r\n\"x\"\r\n") << 1;
    QTest::newRow("empty output file") << SettingsFiles::Output << QByteArray() << 2;
    // The quoted byte cannot be read as cp932, so decoding fails. In this case the expected count
    // is three resets.
    QTest::newRow("database not cp932") << SettingsFiles::Database << QByteArray("\"\x82\"") << 3;
}

// A broken file resets the settings once per failing step; the user's file survives as .bak.
void TestShell::brokenFileResetsAndKeepsBackup() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(int, resets);
    SettingsFixture fx;
    // Only the one named file is overwritten. Every other settings file stays as the fixture wrote
    // it, so any reset is caused by this file alone.
    fx.writeBytes(file, bytes);
    FakeOsVersionService os;
    const StartupSummary s = RunStartupSequence(fx.dir(), BuiltProgramDir(), os);
    QCOMPARE(s.resets, resets);
    QCOMPARE(s.label12, SettingsResetNotice);
    QCOMPARE(QFile::exists(fx.file(file + ".bak")), !bytes.isEmpty()); // an empty file has nothing to keep
    // For the empty row no .bak exists, so this check also needs readBytes to return an empty
    // array for a missing file.
    QCOMPARE(fx.readBytes(file + ".bak"), bytes);
    // After the reset, the broken file must match the default copy shipped in the program
    // directory byte for byte.
    QFile def(BuiltProgramDir() + "/" + file);
    QVERIFY(def.open(QIODevice::ReadOnly));
    QCOMPARE(fx.readBytes(file), def.readAll());
}

// Without its default files the reset cannot run: start-up says so, names the missing file, and the
// user's files stay exactly as they were.
void TestShell::failedResetIsReported() {
    // The defaults directory gets every default file except Position. This lets the reset copy the
    // others but makes it fail on Position, which is the file the error message must name.
    QTemporaryDir defaults;
    QVERIFY(defaults.isValid());
    for (const QString& name : SettingsFiles::all())
        if (name != SettingsFiles::Position)
            QVERIFY(QFile::copy(BuiltProgramDir() + "/" + name, defaults.filePath(name)));
    SettingsFixture fx;
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"OraDB", "scotto", "tiger", "EMP", "select bar from "}).ok());
    // An empty output file forces start-up to try a reset, so this case takes the failing path
    // rather than a normal start.
    fx.writeBytes(SettingsFiles::Output, "");
    QStringList names;
    QList<QByteArray> before;
    // This snapshot records every file's name and content before the start. Both listings use the
    // same QDir sorting, so the lists compare element by element. Any file added, such as a .bak,
    // or any file removed would show up as a difference.
    for (const QString& name : QDir(fx.dir()).entryList(QDir::Files)) {
        names << name;
        before << fx.readBytes(name);
    }
    FakeOsVersionService os;
    const StartupSummary s = RunStartupSequence(fx.dir(), defaults.path(), os);
    QVERIFY(s.resets > 0);
    QVERIFY(s.label12 != SettingsResetNotice);
    QVERIFY2(s.label12.startsWith(SettingsResetFailed), qPrintable(s.label12));
    // The message must carry the full path of the missing default file inside the defaults
    // directory, not just its bare name.
    QVERIFY2(s.label12.contains(defaults.filePath(SettingsFiles::Position)), qPrintable(s.label12));
    QCOMPARE(QDir(fx.dir()).entryList(QDir::Files), names);
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(fx.readBytes(names[i]), before[i]);
}

// The database file was left empty by an earlier full disk, its backup holds the user's
// record, and the disk is still full at the next start. The start-up says the reset failed, with the
// system's reason; the backup survives this start and the next ones.
void TestShell::startupOnFullDisk() {
    // The settings are created and the user's record is written while the disk still has space.
    // The database file is then moved to .bak and replaced by an empty file, which rebuilds the
    // state an earlier full disk left behind.
    FullDisk disk;
    QVERIFY(disk.isValid());
    const QString dir = disk.path() + "/tdx_ini3";
    QVERIFY(InitialiseSettings(dir, BuiltProgramDir()).ok());
    QVERIFY(WriteDatabaseSettings(dir, {"OraDB", "scotto", "tiger", "EMP", "select bar from "}).ok());
    const QString db = SettingsFiles::path(dir, SettingsFiles::Database);
    QVERIFY(QFile::rename(db, db + ".bak"));
    QFile empty(db);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A file that cannot be opened reads as "<missing>", so a deleted file can never compare equal
    // to the empty database or to the backup.
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QByteArray mine = bytes(db + ".bak");
    QVERIFY(mine.contains("tiger"));

    FakeOsVersionService os;
    // The disk is filled only for the first start and released straight after it, so the later
    // starts and the reads in the checks have space again.
    QVERIFY(disk.fill());
    const StartupSummary full = RunStartupSequence(dir, BuiltProgramDir(), os);
    disk.release();
    QVERIFY2(full.label12.startsWith(SettingsResetFailed), qPrintable(full.label12));
    // The reason string comes from the full-disk helper, so the message must pass the system's own
    // error text on to the user.
    QVERIFY2(full.label12.contains(disk.reason()), qPrintable(full.label12));
    // The failed reset changed nothing: the database file is still empty and the backup still
    // holds the user's record.
    QCOMPARE(bytes(db), QByteArray());
    QCOMPARE(bytes(db + ".bak"), mine);

    // With space back, the reset succeeds. The next start reads the default database settings, not
    // the user's record, and the .bak still matches the user's bytes, so resetting the empty file
    // never overwrote the existing backup.
    const StartupSummary restored = RunStartupSequence(dir, BuiltProgramDir(), os);
    QCOMPARE(restored.label12, SettingsResetNotice);
    const StartupSummary again = RunStartupSequence(dir, BuiltProgramDir(), os);
    QCOMPARE(again.resets, 0);
    QCOMPARE(again.label7, QString("SID(sqlite:sample.db) USER() /()"));
    QCOMPARE(bytes(db + ".bak"), mine);
}

// Temporary files of a save that was killed (a hidden name with a random suffix of the save's own) are
// gone after the next start; the user's copies beside the settings files stay.
void TestShell::startupRemovesAbandonedSaveFiles() {
    SettingsFixture fx;
    // Abandoned names start with a dot, then a settings file name, then a six-character suffix,
    // and end in .tmp. This includes a temporary file for a .bak.
    const QStringList abandoned{"." + SettingsFiles::Database + ".aB3xQz.tmp",
                                "." + SettingsFiles::Position + ".Q1w2E3.tmp",
                                "." + SettingsFiles::Output + ".bak.k9LmN0.tmp"};
    // Each kept name is a near miss of that pattern: it has no leading dot, no .tmp ending, or a
    // suffix made of dates.
    const QStringList kept{SettingsFiles::Database + ".backup",
                           SettingsFiles::Output + ".old",
                           "notes.txt",
                           SettingsFiles::Database + ".aB3xQz",
                           SettingsFiles::Database + ".202412",
                           SettingsFiles::Database + ".2024Q4",
                           SettingsFiles::Output + ".bak.201901"};
    for (const QString& name : abandoned + kept)
        fx.writeBytes(name, "x");
    // Only the abandoned files are backdated by an hour before the start. The kept files keep
    // their current modification time.
    for (const QString& name : abandoned) {
        QFile f(fx.file(name));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    FakeOsVersionService os;
    const StartupSummary s = RunStartupSequence(fx.dir(), BuiltProgramDir(), os);
    // Removing these leftovers counts as neither a reset nor a failure, so label12 stays empty.
    QCOMPARE(s.label12, QString());
    for (const QString& name : abandoned)
        QVERIFY2(!QFile::exists(fx.file(name)), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(QFile::exists(fx.file(name)), qPrintable(name));
}

// Form1 is loaded hidden through the registry, and its labels are already filled at load time,
// before it is ever shown. Label12 stays empty because a normal start has nothing to report.
void TestShell::form1ShowsSummary() {
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    auto* form = registry.load<Form1>("Form1");
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->findChild<QLabel*>("Label7")->text(), QString("SID(sqlite:sample.db) USER() /()"));
    QCOMPARE(form->findChild<QLabel*>("Label15")->text(), QString("EMP"));
    QCOMPARE(form->findChild<QLabel*>("Label4")->text(), QString("税込価格"));
    QCOMPARE(form->findChild<QLabel*>("Label11")->text(), fx.fakes.os->text);
    QCOMPARE(form->findChild<QLabel*>("Label12")->text(), QString());
}

// Values from the settings files are shown as typed, markup included.
void TestShell::form1ShowsValuesAsPlainText() {
    // Markup is written into the database and output settings. Label4 shows the output settings'
    // second field, and Textpass receives the raw password.
    AppFixture fx;
    QVERIFY(WriteDatabaseSettings(fx.settings.dir(),
                                  {"<i>db</i>", "u", "<b>pw</b>", "<img src=x>", "select bar from "})
                .ok());
    QVERIFY(WriteOutputSettings(fx.settings.dir(), {"t1", "<h1>big</h1>", "9", "0"}).ok());
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    auto* form = registry.load<Form1>("Form1");
    QVERIFY(form);
    // Every summary label must use Qt::PlainText, so Qt shows the tags as text instead of
    // rendering them.
    for (const char* name : {"Label4", "Label7", "Label11", "Label12", "Label15"})
        QCOMPARE(form->findChild<QLabel*>(name)->textFormat(), Qt::PlainText);
    // Even a password that contains markup is shown in Label7 only as the eight-asterisk mask.
    QCOMPARE(form->findChild<QLabel*>("Label7")->text(), QString("SID(<i>db</i>) USER(u) /(********)"));
    QCOMPARE(form->findChild<QLabel*>("Label15")->text(), QString("<img src=x>"));
    QCOMPARE(form->findChild<QLabel*>("Label4")->text(), QString("<h1>big</h1>"));
    QCOMPARE(form->findChild<QLineEdit*>("Textpass")->text(), QString("<b>pw</b>"));
}

// Under the C locale (an unset LANG) the main window's date is written as the prices are, the Japanese way.
void TestShell::datePanelInShopFormat() {
    // The current default locale is saved and put back by the scope guard, even when a check
    // returns early. This keeps the C locale from leaking into later cases.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    frmMain main(registry);
    const QString shown = main.findChild<QLabel*>("Panel2")->text();
    // The check is only on the shape, four digits, then two, then two, separated by slashes. It
    // does not check the date's value.
    QVERIFY2(QRegularExpression("^\\d{4}/\\d{2}/\\d{2}$").match(shown).hasMatch(), qPrintable(shown));
}

// Each table entry gives a menu's object name, an action's object name, its caption, and the
// window it opens. An empty window means the action opens none.
void TestShell::menuTree() {
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    frmMain main(registry);
    struct Item {
        const char* menu;
        const char* name;
        const char* caption;
        const char* window;
    };
    const Item items[] = {
        {"mnuFile", "mnuFileExit", "終了(&X)", ""},
        {"set", "set1", "出力形式(&A)", "Form3"},
        {"set", "set2", "データベース(&B)", "setOracle"},
        {"set", "印刷位置調整", "印刷位置調整(&I)", "Form13"},
        {"印刷", "通常印刷", "通常印刷", "F_CustInput"},
        {"印刷", "部分印刷", "部分印刷", "F_CustInput2"},
        {"mnuView", "mnuViewToolbar", "ﾂｰﾙ ﾊﾞｰ(&T)", ""},
        {"mnuView", "main1", "メインページ", "Form1"},
        {"mnuHelp", "オンラインヘルプ", "ｵﾝﾗｲﾝﾍﾙﾌﾟ(&O)", "Form9"},
        {"mnuHelp", "オンラインサポート", "ｵﾝﾗｲﾝｻﾎﾟｰﾄ(&S)", "Form10"},
        {"mnuHelp", "mnuHelpAbout", "ﾊﾞｰｼﾞｮﾝ情報(&A)", "frmAbout"},
    };
    QStringList menuOrder;
    for (QAction* a : main.menuBar()->actions())
        menuOrder << a->menu()->objectName() + "=" + a->text();
    // The menu bar's top-level order and captions are checked as a whole list, in the form
    // objectName=caption.
    QCOMPARE(menuOrder, (QStringList{"mnuFile=ﾌｧｲﾙ(&F)", "set=設定(&S)", "印刷=印刷(&P)", "mnuView=表示(&V)",
                                     "mnuHelp=ﾍﾙﾌﾟ(&H)"}));
    QStringList seen;
    for (const Item& item : items) {
        // findChild searches the menu bar recursively. The UTF-8 conversion is needed because some
        // object names are Japanese.
        auto* menu = main.menuBar()->findChild<QMenu*>(QString::fromUtf8(item.menu));
        QVERIFY2(menu, item.menu);
        QAction* action = nullptr;
        // If two actions shared a name, the last one would be chosen, so the table expects object
        // names to be unique within a menu.
        for (QAction* a : menu->actions())
            if (a->objectName() == QString::fromUtf8(item.name))
                action = a;
        QVERIFY2(action, item.name);
        QCOMPARE(action->text(), QString::fromUtf8(item.caption));
        const QString window = QString::fromUtf8(item.window);
        // An action that opens no window is always enabled. An action with a window is enabled
        // only when the registry knows that window.
        QCOMPARE(action->isEnabled(), window.isEmpty() || registry.knows(window));
    }
    // The toolbar item starts checked, and each trigger flips its check state.
    QAction* toolbar = main.findChild<QAction*>("mnuViewToolbar");
    QVERIFY(toolbar->isChecked());
    toolbar->trigger();
    QVERIFY(!toolbar->isChecked());
    toolbar->trigger();
    QVERIFY(toolbar->isChecked());
}

// The captions are built from the project's version, not from a copy of it.
void TestShell::captionsShowProjectVersion() {
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    frmMain main(registry);
    // TAGMILL_VERSION is a string literal, so each expected caption is put together at compile
    // time. The spaces inside the captions are full-width characters.
    QCOMPARE(main.windowTitle(), QString("Tagmill  Va" TAGMILL_VERSION "　ｵﾝﾗｲﾝｿﾌﾄ"));
    auto* form = registry.load<Form1>("Form1");
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QString("メインメニュー　　Va" TAGMILL_VERSION));
    AppWindow* about = registry.load("frmAbout");
    QVERIFY(about);
    QCOMPARE(about->findChild<QLabel*>("lblVersion")->text(), QString("バージョン Va" TAGMILL_VERSION));
    // The base settings file a first start copies records the same version.
    QFile base(QStringLiteral(TAGMILL_BINARY_DIR "/") + SettingsFiles::Base);
    QVERIFY(base.open(QIODevice::ReadOnly));
    QVERIFY2(base.readAll().contains("\"Va" TAGMILL_VERSION "\""), qPrintable(base.fileName()));
}

void TestShell::qtTranslationLanguage_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("language");
    // The C locale maps to ja. The Japanese and German rows show that other locales come back as
    // their own language_country names.
    QTest::newRow("C/POSIX") << QLocale(QLocale::C) << "ja";
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << "ja_JP";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "de_DE";
}

void TestShell::qtTranslationLanguage() {
    QFETCH(QLocale, locale);
    QFETCH(QString, language);
    QCOMPARE(QtTranslationLanguage(locale), language);
}

namespace {
// Collects the text of every non-empty button below the widget, with the & mnemonic markers
// removed. For example, 印刷(&P) becomes 印刷(P), which is the form the checks compare against.
QStringList ButtonTexts(const QWidget& w) {
    QStringList texts;
    for (const QAbstractButton* b : w.findChildren<QAbstractButton*>())
        if (!b->text().isEmpty())
            texts << b->text().remove(u'&');
    return texts;
}
} // namespace

// Qt's own dialogs speak Japanese under the C locale a cron job or a bare session gives.
void TestShell::qtDialogsSpeakJapanese() {
    // The C locale is the one an unset LANG gives. The installer must still load the Japanese Qt
    // translations for it and report success.
    QVERIFY(InstallQtTranslations(QLocale(QLocale::C)));
    QPrinter printer;
    QPrintDialog dialog(&printer);
    const QStringList print = ButtonTexts(dialog);
    // None of the English button texts may remain in the print dialog, and the Japanese Cancel and
    // Print buttons must be present.
    for (const char* english : {"Print", "Cancel", "Properties", "Options >>"})
        QVERIFY2(!print.contains(QLatin1String(english)), qPrintable(print.join(u'|')));
    QVERIFY2(print.contains(QStringLiteral("キャンセル")), qPrintable(print.join(u'|')));
    QVERIFY2(print.contains(QStringLiteral("印刷(P)")), qPrintable(print.join(u'|')));

    // QMessageBox takes its standard button texts from the same Qt translations, so its Cancel
    // button must appear in Japanese too.
    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("m"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    const QStringList box_buttons = ButtonTexts(box);
    QVERIFY2(box_buttons.contains(QStringLiteral("キャンセル")), qPrintable(box_buttons.join(u'|')));
}

// A window larger than the screen is shrunk onto it, its contents scroll so that every button can be
// reached; a window that gave no position is centred.
void TestShell::windowLargerThanScreenShrinks() {
    // Four buttons, each half the available width and height, are stacked in one column. Their
    // content is then twice as tall as the screen, so the window can only fit if it is shrunk.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        buttons << new QPushButton(QString::number(i));
        buttons.back()->setMinimumSize(screen.width() / 2, screen.height() / 2);
        layout->addWidget(buttons.back());
    }
    // These margins stand in for the window frame (two pixels at the sides and bottom, twenty at
    // the top). The checks grow the window by the same margins before comparing it with the
    // screen.
    const QMargins frame(2, 20, 2, 2);
    PlaceOnScreen(&window, nullptr, frame);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect outer = QRect(window.pos(), window.size().grownBy(frame));
    QVERIFY2(
        screen.contains(outer),
        qPrintable(
            QString("%1,%2 %3x%4").arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())));
    // Every button can be scrolled into view.
    auto* scroll = window.findChild<QScrollArea*>();
    QVERIFY(scroll);
    for (QPushButton* b : buttons) {
        // Each button is scrolled into view with zero margins. Its rectangle, mapped into window
        // coordinates, must then overlap the window's area, and the button must still belong to
        // this top-level window.
        scroll->ensureWidgetVisible(b, 0, 0);
        const QRect seen(b->mapTo(&window, QPoint(0, 0)), b->size());
        QVERIFY(window.rect().intersects(seen));
        QCOMPARE(b->window(), &window);
    }

    QWidget small;
    small.resize(100, 80);
    PlaceOnScreen(&small, nullptr, {});
    // With no frame margins, the window's centre must equal the screen's centre. A 100×80 window
    // therefore has its top-left corner about 50 pixels left of and 40 pixels above the screen's
    // centre.
    QCOMPARE(small.geometry().center(), screen.center());
}

// A run that ended abnormally last time is named once the windows are up (which, when, where, the last
// label the scheduler took, the rows not printed and those in doubt) and offered to go on with in the
// partial print window from its first row not printed. Declining closes it for good; the window's print
// goes on under the same run, on its printer, with its adjustments, only over its database; until the
// window prints, the run stays unfinished and is offered again.
void TestShell::mainWindowOffersUnfinishedRun_data() {
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<bool>("print");
    QTest::addColumn<QString>("runStatement"); // the statement the run printed from; empty: the settings'
    QTest::addColumn<QString>("runPrinter");
    QTest::addColumn<QString>("said"); // the last box after the print; empty: none
    QTest::addColumn<QList<qint64>>("printedRows");
    QTest::addColumn<QString>("typedTo"); // the window's last row as the user typed it; empty: as offered
    QTest::addColumn<QString>("how");     // how the journal says the run ended
    const QString other = QStringLiteral("select bar,hi,mei,as2 from EMP where bar <> ''");
    // The declined row gets no window, prints nothing, and closes the run. The window-closed row
    // opens the window but prints nothing, so the run stays unfinished.
    QTest::newRow("declined") << false << false << QString() << "QL" << QString() << QList<qint64>{}
                              << QString() << QString();
    QTest::newRow("window closed without printing")
        << true << false << QString() << "QL" << QString() << QList<qint64>{} << QString() << QString();
    // Printing starts from row 3, the first row not printed. It skips row 4, whose fate is in
    // doubt, and goes on to rows 5 and 6, which the run never reached. These are printed as rows
    // 3, 5 and 6.
    QTest::newRow("printed under the same run")
        << true << true << QString() << "QL" << QStringLiteral("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。")
        << QList<qint64>{3, 5, 6} << QString() << "finished";
    // Rows of the run are left after the window's last row: it ended by the window's limit.
    QTest::newRow("printed a part of the rest")
        << true << true << QString() << "QL" << QStringLiteral("印刷終了。ﾃﾞｰﾀﾍﾞｰｽと接続解除しました。")
        << QList<qint64>{3} << "2"
        << "budget";
    // The run's digest is taken from a different statement than the current settings, so the
    // window refuses to go on and prints nothing.
    QTest::newRow("another statement")
        << true << true << other << "QL"
        << QStringLiteral(
               "データベースの設定が前回の印刷（印刷番号 1）のときと違うため、続きを印刷できません。")
        << QList<qint64>{} << QString() << QString();
    // The run's printer, Gone, is not one of the fake printers, so continuing is refused.
    QTest::newRow("its printer is gone")
        << true << true << QString() << "Gone"
        << QStringLiteral(
               "前回の印刷（印刷番号 1）のプリンター「Gone」が見つからないため、続きを印刷できません。")
        << QList<qint64>{} << QString() << QString();
}

void TestShell::mainWindowOffersUnfinishedRun() {
    QFETCH(bool, goOn);
    QFETCH(bool, print);
    QFETCH(QString, runStatement);
    QFETCH(QString, runPrinter);
    QFETCH(QString, said);
    QFETCH(QList<qint64>, printedRows);
    QFETCH(QString, typedTo);
    QFETCH(QString, how);
    QTemporaryDir state;
    // XDG_STATE_HOME points at a fresh temporary directory for this row and is unset again by the
    // scope guard. This is needed because each row expects its journal to hold exactly one run.
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    AppFixture fx;
    // Six sample rows are written to a SQLite database, and the settings point at it with no user
    // or password. The open record source is only used to take its statement for the run's digest.
    const QList<SampleRow> rows = SampleRows(6);
    const QString database = fx.settings.temp.filePath("goods.db");
    WriteSampleDatabase(database, rows);
    const DatabaseSettings settings{"sqlite:" + database, {}, {}, "EMP", "select bar,hi,mei,as2 from "};
    QVERIFY(WriteDatabaseSettings(fx.settings.dir(), settings).ok());
    Result<std::unique_ptr<RecordSource>> records = RecordSource::open(settings, BuiltProgramDir());
    QVERIFY(records);
    // The windows print on the office printer; the run printed on the QL.
    fx.fakes.printers->printers = {FakePrinter::standard("Office"), FakePrinter::standard("QL")};
    fx.fakes.printers->current = 0;
    // A run of four labels whose process went away: its lock is released with the journal. Its labels were
    // drawn moved and larger than the settings say now.
    const PrintAdjustments drawnWith{1.5, -0.5, 1};
    qint64 runId = 0;
    {
        Result<OpenedJournal> opened = Journal::open(JournalPath());
        QVERIFY(opened);
        RunStart start;
        start.printer = runPrinter;
        // An empty runStatement makes the digest from the statement the current settings produce,
        // so it matches. Any other statement makes it differ.
        start.statementDigest = StatementDigest(
            settings.db, runStatement.isEmpty() ? records.value()->statement() : runStatement);
        start.origin = RunOrigin::Continuous;
        const Result<qint64> id = opened.value().journal.beginRun(start);
        QVERIFY(id);
        runId = id.value();
        // Four labels are recorded with numbers and rows 1 to 4. Each takes its code from the
        // sample row and is drawn with the adjustments above, and each must be recorded as
        // accepted.
        for (qint64 row = 1; row <= 4; ++row) {
            JournalLabel label;
            label.number = row;
            label.row = row;
            label.code = rows[int(row) - 1].code;
            label.offsetXmm = drawnWith.offsetX;
            label.offsetYmm = drawnWith.offsetY;
            label.fontStepPt = drawnWith.fontStep;
            const Result<qint64> labelId = opened.value().journal.addLabel(runId, label);
            QVERIFY(labelId && opened.value().journal.labelAccepted(labelId.value(), int(row), {}));
        }
    }
    // The record source is released before the windows open the same database.
    records.value().reset();
    AppContext context = fx.context();
    // What the scheduler says: the first two printed, the third lost, the fourth perhaps printed.
    context.platform.unfinishedRuns = [](Journal& journal) {
        QList<UnfinishedRun> found;
        const Result<QList<JournalRun>> runs = journal.unfinishedRuns();
        for (const JournalRun& run : runs.value()) {
            UnfinishedRun unfinished{run, journal.labels(run.id).value(), {}, true, {}};
            const QList<LabelFate> fates = {LabelFate::Printed, LabelFate::Printed, LabelFate::NotPrinted,
                                            LabelFate::MayHavePrinted};
            for (const JournalLabelRecord& label : std::as_const(unfinished.labels))
                unfinished.fates.insert(label.id, fates.value(int(label.label.row) - 1));
            found << unfinished;
        }
        return Result<QList<UnfinishedRun>>(found);
    };
    QStringList namedJobs;
    // Every label job the print names is recorded, so the order of the names can be compared with
    // the order of the printed codes.
    context.platform.nameLabelJob = [&namedJobs](const QString& code) { namedJobs << code; };
    auto& boxes = fx.fakes.messages->boxes;
    // The fake message service answers every question with this row's choice, including the offer
    // to go on.
    fx.fakes.messages->answer = goOn;
    WindowRegistry registry(context);
    RegisterWindows(registry);
    frmMain main(registry);
    main.Form_Load();
    // QTRY_VERIFY keeps waiting for the first box, so the offer is allowed to appear after
    // Form_Load returns.
    QTRY_VERIFY(!boxes.isEmpty());
    const QString question = boxes[0].text;
    // The question must name the run's number and printer, the last accepted row with its count of
    // printed labels, the row not printed, the row in doubt, and the row to continue from.
    for (const QString& part : {QStringLiteral("前回の印刷（印刷番号 %1、").arg(runId),
                                QStringLiteral("プリンター「%1」）は途中で終わっています。").arg(runPrinter),
                                QStringLiteral("受け付けた最後のラベルは4行目です（2枚印刷済み）。"),
                                QStringLiteral("3行目のラベルは印刷されていません。"),
                                QStringLiteral("4行目のラベルは印刷されたかどうか分かりません。"),
                                QStringLiteral("部分印刷で3行目から続きを印刷しますか？")})
        QVERIFY2(question.contains(part), qPrintable(question));
    // The partial print window exists only when the user accepted the offer.
    auto* partial = qobject_cast<F_CustInput2*>(registry.find("F_CustInput2"));
    QCOMPARE(partial != nullptr, goOn);
    if (goOn) {
        // The rows count from the grid's current record: the third, up to the run's cap.
        QCOMPARE(partial->currentRecordRow(), 2);
        // The window offers records 1 to 300 from the current record. TextPP2 is the field that a
        // row's typedTo overrides.
        QCOMPARE(partial->findChild<QLineEdit*>("TextPP1")->text(), QStringLiteral("1"));
        QCOMPARE(partial->findChild<QLineEdit*>("TextPP2")->text(), QStringLiteral("300"));
        // Until the window prints, the run is not over.
        Result<OpenedJournal> meanwhile = Journal::open(JournalPath());
        QVERIFY(meanwhile);
        QCOMPARE(meanwhile.value().journal.unfinishedRuns().value().size(), 1);
        if (!typedTo.isEmpty())
            partial->findChild<QLineEdit*>("TextPP2")->setText(typedTo);
        if (print)
            partial->findChild<QPushButton*>("Command3")->click();
        else
            QVERIFY(partial->close());
    }
    // When nothing is said after the print, the question is the only box. Otherwise, the last box
    // is the message given after printing or after the refusal.
    QCOMPARE(boxes.size(), said.isEmpty() ? 1 : 2);
    QCOMPARE(boxes.constLast().text, said.isEmpty() ? question : said);

    // What was printed, each label's job named after its code, on the printer the windows had again.
    QStringList printedCodes;
    // Row numbers count from one, so each row is turned into the code of the matching sample row.
    for (const qint64 row : printedRows)
        printedCodes << rows[int(row) - 1].code;
    QCOMPARE(PrintedCodes(*fx.fakes.printLog), printedCodes);
    QCOMPARE(namedJobs, printedCodes);
    // After printing on QL, the printer must be switched back to Office, the printer the windows
    // had before.
    QCOMPARE(fx.fakes.printers->currentPrinter(), QStringLiteral("Office"));

    Result<OpenedJournal> after = Journal::open(JournalPath());
    QVERIFY(after);
    Journal& journal = after.value().journal;
    // Only one run may exist, so going on from the window adds labels to the killed run instead of
    // starting a new one.
    const JournalRun run = journal.run(runId).value().value();
    QCOMPARE(journal.runs().value().size(), 1);
    const QList<JournalLabelRecord> labels = journal.labels(runId).value();
    if (!goOn) {
        QVERIFY(run.closed);
        QVERIFY(journal.unfinishedRuns().value().isEmpty());
    } else if (!printedRows.isEmpty()) {
        // One run, ended, its labels numbered on from the killed run's and drawn as its first ones were.
        QCOMPARE(run.end.value_or(RunEnd{}).howName(), how);
        QVERIFY(journal.unfinishedRuns().value().isEmpty());
        QCOMPARE(labels.size(), 4 + printedRows.size());
        for (int i = 0; i < int(labels.size()); ++i) {
            const JournalLabel& label = labels[i].label;
            QCOMPARE(label.number, qint64(i) + 1);
            QCOMPARE(label.row, i < 4 ? qint64(i) + 1 : printedRows[i - 4]);
            QCOMPARE((PrintAdjustments{label.offsetXmm, label.offsetYmm, label.fontStepPt}), drawnWith);
        }
    } else {
        // Nothing printed: the run stays as it was, and the next start offers it again.
        QVERIFY(!run.closed && !run.ended);
        QCOMPARE(labels.size(), 4);
        QCOMPARE(journal.unfinishedRuns().value().size(), 1);
        // The re-offer is answered no, so it opens no window and adds only the repeated question.
        fx.fakes.messages->answer = false;
        OfferUnfinishedRuns(registry);
        QCOMPARE(boxes.constLast().text, question);
    }
}

// Form_Load opens one MDI sub-window. Choosing main1 adds a second, which is the registry's Form1.
// Choosing it again adds none and keeps the same instance.
void TestShell::mainPageOpensSecondMainMenu() {
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    frmMain main(registry);
    main.Form_Load();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
    main.findChild<QAction*>("main1")->trigger();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 2);
    AppWindow* appWide = registry.find("Form1");
    QVERIFY(appWide);
    main.findChild<QAction*>("main1")->trigger();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 2);
    QCOMPARE(registry.find("Form1"), appWide);
}

// Every menu item with a window opens it; a second choice brings the same instance forward unreloaded.
void TestShell::everyMenuItemOpensItsWindow() {
    // A marker property is set on each opened window. A reload would create a new instance without
    // the marker, so the property surviving a second trigger proves the instance was reused.
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    frmMain main(registry);
    main.show();
    const QList<std::pair<const char*, const char*>> items = {
        {"set1", "Form3"},
        {"set2", "setOracle"},
        {"印刷位置調整", "Form13"},
        {"通常印刷", "F_CustInput"},
        {"部分印刷", "F_CustInput2"},
        {"main1", "Form1"},
        {"オンラインヘルプ", "Form9"},
        {"オンラインサポート", "Form10"},
        {"mnuHelpAbout", "frmAbout"},
    };
    for (const auto& [item, window] : items) {
        QAction* action = main.findChild<QAction*>(QString::fromUtf8(item));
        QVERIFY2(action && action->isEnabled(), item);
        action->trigger();
        AppWindow* w = registry.find(QString::fromUtf8(window));
        QVERIFY2(w && w->isVisible(), window);
        w->setProperty("marker", 1);
        action->trigger();
        QCOMPARE(registry.find(QString::fromUtf8(window)), w);
        QCOMPARE(w->property("marker").toInt(), 1);
    }
    // No menu choice may raise a message box. When one does, the first box's text is reported.
    QVERIFY2(fx.fakes.messages->boxes.isEmpty(), qPrintable(fx.fakes.messages->boxes.value(0).text));
}

// load creates the window hidden, and show returns that same instance and makes it visible.
// Clicking cmdOK unloads it, so a later load makes a new one. An unregistered name gives nullptr.
void TestShell::registryLoadsHiddenAndReusesInstance() {
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    AppWindow* about = registry.load("frmAbout");
    QVERIFY(about && !about->isVisible());
    QCOMPARE(registry.show("frmAbout"), about);
    QVERIFY(about->isVisible());
    QCOMPARE(registry.show("frmAbout"), about);
    about->findChild<QPushButton*>("cmdOK")->click();
    QVERIFY(!registry.isLoaded("frmAbout"));
    QVERIFY(registry.load("frmAbout") != nullptr);
    QVERIFY(registry.load("NoSuchWindow") == nullptr);
}

void TestShell::informationWindowsOpenPages_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");
    // Each row names a window, one of its buttons, and the page path added to SupportSiteBase.
    QTest::newRow("help") << "Form9"
                          << "Command1"
                          << "/ora.htm";
    QTest::newRow("support") << "Form10"
                             << "Command1"
                             << "/qqq.htm";
    QTest::newRow("purchase") << "frmAbout"
                              << "cmdSysInfo"
                              << "/soft2.htm#2";
    QTest::newRow("layout order") << "frmAbout"
                                  << "Command1"
                                  << "/pppmail2/form.html";
}

void TestShell::informationWindowsOpenPages() {
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QString, path);
    AppFixture fx;
    WindowRegistry registry(fx.context());
    RegisterWindows(registry);
    AppWindow* w = registry.show(window);
    QVERIFY(w);
    auto* b = w->findChild<QPushButton*>(button);
    // Two clicks must open the page twice, and the window must stay loaded afterwards.
    b->click();
    b->click();
    QCOMPARE(fx.fakes.shell->opened, (QStringList{SupportSiteBase + path, SupportSiteBase + path}));
    QVERIFY(registry.isLoaded(window));
    // A window that has a Label2 must show the full address of its page.
    if (auto* label = w->findChild<QLabel*>("Label2"))
        QCOMPARE(label->text(), SupportSiteBase + path);
}

// QTEST_MAIN creates the application object and runs every slot. The moc include is needed because
// a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
