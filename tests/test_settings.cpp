#include "settings/records.h"
#include "settings/settings_files.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void readSettingsLines_data();
    void readSettingsLines();
    void querySettingsFile_data();
    void querySettingsFile();
    void rewriteRoundTrip_data();
    void rewriteRoundTrip();
    void rewriteReplacesWholeFile();
    void rewriteRefusesUnencodableText();
    void passwordFileIsPrivate();
    void initialiseCopiesDefaultsAndKeepsBackup();
    void initialiseTwiceKeepsUserBackup();
    void positionRecordColumns();
    void directoryInPlaceOfFile();
};

// Sequential reading: each row is a file's content (UTF-8 here, CP932 on disk) and what 5 fields read.
void TestSettings::readSettingsLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected"); // empty = an error
    const QByteArray header = "\"DB\",\"USER\",\"PASS\",\"TABLE\",\"KENSAKU\"\r\n";
    QTest::newRow("normal") << header +
                                   "\"OraDB\",\"scotto\",\"\",\"EMP\",\"select bar,hi,mei,as2 from \"\r\n"
                            << QStringList{"OraDB", "scotto", "", "EMP", "select bar,hi,mei,as2 from "};
    QTest::newRow("trailing blank kept") << header + "\"a\",\" b \",\"c\",\"d\",\"from \"\r\n"
                                         << QStringList{"a", " b ", "c", "d", "from "};
    QTest::newRow("no final line end")
        << header + "\"a\",\"b\",\"c\",\"d\",\"e\"" << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("doubled quote") << header + "\"a\",\"p\"\"w\",\"c\",\"d\",\"e\"\r\n"
                                   << QStringList{"a", "p\"w", "c", "d", "e"};
    QTest::newRow("line break in quotes") << header + "\"a\",\"b\",\"c\",\"d\",\"select\r\nx from \"\r\n"
                                          << QStringList{"a", "b", "c", "d", "select\r\nx from "};
    QTest::newRow("unquoted fields trimmed") << header + " a , b,c,d,e\r\n"
                                             << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("fields across line ends") << header + "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n"
                                             << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("extra fields ignored") << header + "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\r\n"
                                          << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("short record line") << header + "\"a\",\"b\",\"c\"\r\n" << QStringList{};
    QTest::newRow("header only") << header << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("unbalanced quote") << header + "\"a\",\"b,\"c\",\"d\",\"e\r\n" << QStringList{};
    QTest::newRow("not cp932") << header + "\"\x82\",\"b\",\"c\",\"d\",\"e\"\r\n" << QStringList{};
    QTest::newRow("huge file") << header + QByteArray(50 * 1024 * 1024, 'x') << QStringList{};
}

void TestSettings::readSettingsLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    SettingsFixture fx(false);
    fx.writeBytes(SettingsFiles::Database, bytes);
    const Result<QStringList> r = ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5);
    if (expected.isEmpty()) {
        QVERIFY(!r.ok());
        QVERIFY(!r.error().isEmpty());
    } else {
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.value(), expected);
    }
}

void TestSettings::querySettingsFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("expected"); // empty = an error
    const QByteArray header = "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n";
    const QStringList all{"TITLE1", "TITLE2", "YOSHI", "PRINTER"};
    QTest::newRow("all") << header + "\"t1\",\"t,2\",\"9\",\"0\"\r\n"
                         << all << QStringList{"t1", "t,2", "9", "0"};
    QTest::newRow("by name, any case") << header + "\"t1\",\"t2\",\"9\",\"1\"\r\n"
                                       << QStringList{"printer", "Title1"} << QStringList{"1", "t1"};
    QTest::newRow("short record reads empty") << header + "\"t1\",\"t2\"\r\n"
                                              << all << QStringList{"t1", "t2", "", ""};
    QTest::newRow("doubled quote") << header + "\"say \"\"hi\"\"\",\"\",\"9\",\"0\"\r\n"
                                   << all << QStringList{"say \"hi\"", "", "9", "0"};
    QTest::newRow("line break in value") << header + "\"a\r\nb\",\"\",\"9\",\"0\"\r\n"
                                         << all << QStringList{"a\r\nb", "", "9", "0"};
    QTest::newRow("missing column") << header + "\"t1\",\"t2\",\"9\",\"0\"\r\n"
                                    << QStringList{"SIZE1"} << QStringList{};
    QTest::newRow("header only") << header << all << QStringList{};
    QTest::newRow("empty file") << QByteArray() << all << QStringList{};
    QTest::newRow("unbalanced quote") << header + "\"t1,\"t2\",\"9\",\"0\r\n" << all << QStringList{};
    QTest::newRow("not cp932") << header + "\"\x81\",\"t2\",\"9\",\"0\"\r\n" << all << QStringList{};
}

void TestSettings::querySettingsFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, expected);
    SettingsFixture fx(false);
    fx.writeBytes(SettingsFiles::Output, bytes);
    const Result<SettingsRow> r = QuerySettingsFile(fx.dir(), SettingsFiles::Output, columns);
    if (expected.isEmpty()) {
        QVERIFY(!r.ok());
        QVERIFY(!r.error().isEmpty());
    } else {
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r->values(), expected);
    }
}

void TestSettings::rewriteRoundTrip_data() {
    QTest::addColumn<QStringList>("values");
    QTest::newRow("plain") << QStringList{"OraDB", "scotto", "", "EMP", "select bar,hi,mei,as2 from "};
    QTest::newRow("quotes and commas") << QStringList{"a\"b", "\"", "x,y", "\"\"", " from  "};
    QTest::newRow("line breaks") << QStringList{"a\r\nb", "c\nd", "", "e", "f"};
    QTest::newRow("cp932 text") << QStringList{"ｶｽﾀﾏｲｽﾞ5255使用中", "商品名～", "①②", "ﾊﾞｰｺｰﾄﾞ", "税込売価"};
}

// What the writer stores, both readers read back unchanged.
void TestSettings::rewriteRoundTrip() {
    QFETCH(QStringList, values);
    SettingsFixture fx(false);
    QVERIFY(RewriteSettingsFile(fx.dir(), SettingsFiles::Database, DatabaseSettings::columns(), values).ok());
    const Result<QStringList> seq = ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5);
    QVERIFY2(seq.ok(), qPrintable(seq.error()));
    QCOMPARE(seq.value(), values);
    const Result<SettingsRow> row = QuerySettingsFile(fx.dir(), SettingsFiles::Database);
    QVERIFY2(row.ok(), qPrintable(row.error()));
    QCOMPARE(row->values(), values);
}

void TestSettings::rewriteReplacesWholeFile() {
    SettingsFixture fx(false);
    fx.writeBytes(SettingsFiles::Output, QByteArray(5000, 'z'));
    const OutputSettings s{"ｶｽﾀﾏｲｽﾞ5255使用中", "t2", "9", "0"};
    QVERIFY(WriteOutputSettings(fx.dir(), s).ok());
    const QString expected("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n"
                           "\"ｶｽﾀﾏｲｽﾞ5255使用中\",\"t2\",\"9\",\"0\"\r\n");
    QStringEncoder enc("windows-31j");
    QCOMPARE(fx.readBytes(SettingsFiles::Output), QByteArray(enc.encode(expected)));
    QCOMPARE(QueryOutputSettings(fx.dir()).value(), s);
    // A missing file is created.
    QFile::remove(fx.file(SettingsFiles::Output));
    QVERIFY(WriteOutputSettings(fx.dir(), s).ok());
    QCOMPARE(QueryOutputSettings(fx.dir()).value(), s);
}

void TestSettings::rewriteRefusesUnencodableText() {
    SettingsFixture fx(false);
    fx.writeBytes(SettingsFiles::Output,
                  "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n\"a\",\"b\",\"9\",\"0\"\r\n");
    const Status s = WriteOutputSettings(fx.dir(), {"😀", "b", "9", "0"});
    QVERIFY(!s.ok());
    QCOMPARE(QueryOutputSettings(fx.dir())->title1, QString("a"));
}

void TestSettings::passwordFileIsPrivate() {
    SettingsFixture fx(true);
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(fx.file(SettingsFiles::Database)) & others, QFileDevice::Permissions());
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"db", "u", "secret", "t", "k"}).ok());
    QCOMPARE(QFile::permissions(fx.file(SettingsFiles::Database)) & others, QFileDevice::Permissions());
}

void TestSettings::initialiseCopiesDefaultsAndKeepsBackup() {
    SettingsFixture fx(false);
    QDir(fx.dir()).removeRecursively();
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    for (const QString& name : SettingsFiles::all()) {
        QFile def(BuiltProgramDir() + "/" + name);
        QVERIFY(def.open(QIODevice::ReadOnly));
        QCOMPARE(fx.readBytes(name), def.readAll());
        QVERIFY(!QFile::exists(fx.file(name) + ".bak"));
    }
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"mine", "u", "p", "t", "k "}).ok());
    const QByteArray mine = fx.readBytes(SettingsFiles::Database);
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    QCOMPARE(fx.readBytes(SettingsFiles::Database + ".bak"), mine);
}

void TestSettings::initialiseTwiceKeepsUserBackup() {
    SettingsFixture fx(true);
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"mine", "u", "p", "t", "k "}).ok());
    const QByteArray mine = fx.readBytes(SettingsFiles::Database);
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    QCOMPARE(fx.readBytes(SettingsFiles::Database + ".bak"), mine);
}

void TestSettings::positionRecordColumns() {
    const QStringList& c = PrintPositionRecord::columns();
    QCOMPARE(c.size(), 99);
    QCOMPARE(c.mid(0, 7), (QStringList{"DB1", "DB2", "SIZE1", "SIZE2", "SIZE3", "D1", "2"}));
    QCOMPARE(c[94], QString("90"));
    QCOMPARE(c.mid(95), (QStringList{"NA", "YU", "JYU", "TEL"}));
    SettingsFixture fx(true);
    PrintPositionRecord r = ReadPrintPositionRecord(fx.dir()).value();
    r.fields[2] = "2";
    r.fields[3] = "-1";
    r.fields[4] = "-1";
    r.fields[40] = "セル";
    QVERIFY(WritePrintPositionRecord(fx.dir(), r).ok());
    QCOMPARE(QueryPrintPositionRecord(fx.dir()).value(), r);
    QCOMPARE(ReadPrintPositionRecord(fx.dir()).value(), r);
}

// A folder where a settings file should be: every reader and the writer fail with a message, and the
// reset restores the other files without touching the folder.
void TestSettings::directoryInPlaceOfFile() {
    SettingsFixture fx(true);
    QFile::remove(fx.file(SettingsFiles::Database));
    QVERIFY(QDir().mkpath(fx.file(SettingsFiles::Database)));
    QVERIFY(!ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5).ok());
    QVERIFY(!QuerySettingsFile(fx.dir(), SettingsFiles::Database).ok());
    QVERIFY(!WriteDatabaseSettings(fx.dir(), {"a", "b", "c", "d", "e"}).ok());
    fx.writeBytes(SettingsFiles::Output, "broken");
    QVERIFY(!InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    QVERIFY(QFileInfo(fx.file(SettingsFiles::Database)).isDir());
    QVERIFY(QueryOutputSettings(fx.dir()).ok());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
