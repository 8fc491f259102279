/*
 * Qt Test cases for the settings files: the reader that takes fields in file order
 * (ReadSettingsLines), the reader that looks them up by header name (QuerySettingsFile and the
 * typed readers), the writers, the reset from default files with its .bak copy, the search for the
 * default folder, and the start-up removal of leftover save files. Each test builds a settings
 * folder through SettingsFixture, or on a FullDisk, puts raw bytes or records into it, calls the
 * code and compares the values, the file bytes or whole-folder snapshots. Slots with a `_data`
 * partner run once per table row. POSIX calls (mkfifo, flock, chmod, capset) make file states that
 * QFile alone cannot.
 */
#include "settings/records.h"
#include "settings/settings_files.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "support/fixtures.h"
#include "support/full_disk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every private slot is a test case that QTEST_GUILESS_MAIN runs in order. A slot named `x_data`
// is not run as a test: it fills the table whose rows `x` fetches with QFETCH, and `x` runs once
// per row.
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
    void nonRegularFileRefused_data();
    void nonRegularFileRefused();
    void saveOnFullDiskKeepsOldFile_data();
    void saveOnFullDiskKeepsOldFile();
    void resetOnFullDiskKeepsLastGoodCopy_data();
    void resetOnFullDiskKeepsLastGoodCopy();
    void resetNeedsEveryDefault_data();
    void resetNeedsEveryDefault();
    void programDataDirectory_data();
    void programDataDirectory();
    void abandonedSaveFilesOnly_data();
    void abandonedSaveFilesOnly();
    void outputRecordComplete_data();
    void outputRecordComplete();
    void unsearchableFolderRefused();
};

namespace {
// A file of `size` bytes whose last field is one long quoted value of blanks and `a "` (quotes doubled),
// after the given leading bytes. Returns the bytes and, through `value`, what that field reads as.
QByteArray longRecord(const QByteArray& leading, qint64 size, QString* value) {
    // Each unit is four bytes inside the quotes, "a", a blank and a doubled quote, and it reads
    // back as three characters, `a "`.
    const QByteArray unit = "a \"\"";
    // Two bytes are kept for the opening and closing quote. For example, with 10 leading bytes and
    // size 25: room 13, units 3, one blank, so 10 + 1 + 1 + 12 + 1 = 25 bytes.
    const qint64 room = size - leading.size() - 2;
    const qint64 units = room / unit.size();
    // What the four-byte units cannot fill (room modulo 4) goes to leading blanks, so the result
    // is exactly `size` bytes long.
    const QByteArray blanks(room - units * unit.size(), ' ');
    QByteArray body = blanks;
    for (qint64 i = 0; i < units; ++i)
        body += unit;
    *value = QString::fromLatin1(blanks) + QString("a \"").repeated(units);
    return leading + '"' + body + '"';
}

// The settings directory as bytes per file name, to show that nothing in it changed.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    // Only files are listed, hidden ones included, so a folder standing where a file should be
    // adds no entry. Comparing two snapshots catches changed bytes as well as files that appeared
    // or vanished, such as temporary save files.
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(info.filePath());
        // A file that cannot be opened is recorded with a marker text instead of being skipped, so
        // it still shows in the comparison.
        files.insert(info.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

// Reads the default copy of a settings file shipped in the build folder. If it cannot be opened
// the result is empty, and a comparison against it then fails unless the other side is empty too.
QByteArray defaultBytes(const QString& name) {
    QFile def(BuiltProgramDir() + "/" + name);
    return def.open(QIODevice::ReadOnly) ? def.readAll() : QByteArray();
}
} // namespace

// Sequential reading: each row is a file's content (UTF-8 here, CP932 on disk) and what 5 fields read.
void TestSettings::readSettingsLines_data() {
    // Each row stores the file bytes as written to disk. The literals are ASCII except for the
    // deliberately bad byte, so no encoding step is needed.
    QTest::addColumn<QByteArray>("bytes");
    // Because an empty list means failure, no row can expect a successful read of zero fields.
    QTest::addColumn<QStringList>("expected"); // empty = an error
    const QByteArray header = "\"DB\",\"USER\",\"PASS\",\"TABLE\",\"KENSAKU\"\r\n";
    QTest::newRow("normal") << header +
                                   "\"OraDB\",\"scotto\",\"\",\"EMP\",\"select bar,hi,mei,as2 from \"\r\n"
                            << QStringList{"OraDB", "scotto", "", "EMP", "select bar,hi,mei,as2 from "};
    QTest::newRow("trailing blank kept") << header + "\"a\",\" b \",\"c\",\"d\",\"from \"\r\n"
                                         << QStringList{"a", " b ", "c", "d", "from "};
    // The last record has no CRLF after it, and it still reads.
    QTest::newRow("no final line end")
        << header + "\"a\",\"b\",\"c\",\"d\",\"e\"" << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("doubled quote") << header + "\"a\",\"p\"\"w\",\"c\",\"d\",\"e\"\r\n"
                                   << QStringList{"a", "p\"w", "c", "d", "e"};
    // A CRLF inside quotes belongs to the value and does not end the record.
    QTest::newRow("line break in quotes") << header + "\"a\",\"b\",\"c\",\"d\",\"select\r\nx from \"\r\n"
                                          << QStringList{"a", "b", "c", "d", "select\r\nx from "};
    // Blanks around unquoted fields are dropped, while blanks inside quotes stay (see the
    // "trailing blank kept" row).
    QTest::newRow("unquoted fields trimmed") << header + " a , b,c,d,e\r\n"
                                             << QStringList{"a", "b", "c", "d", "e"};
    // The reader counts fields across physical lines: two on one line and three on the next still
    // make the five requested.
    QTest::newRow("fields across line ends") << header + "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n"
                                             << QStringList{"a", "b", "c", "d", "e"};
    // Fields after the fifth are ignored rather than rejected.
    QTest::newRow("extra fields ignored") << header + "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\r\n"
                                          << QStringList{"a", "b", "c", "d", "e"};
    // Only three fields are found before the input ends, so the read fails instead of padding with
    // empty values.
    QTest::newRow("short record line") << header + "\"a\",\"b\",\"c\"\r\n" << QStringList{};
    QTest::newRow("header only") << header << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // The quote opened before `b,` never closes, so the input ends inside a quoted field.
    QTest::newRow("unbalanced quote") << header + "\"a\",\"b,\"c\",\"d\",\"e\r\n" << QStringList{};
    // Undecodable bytes fail the whole read instead of being replaced.
    QTest::newRow("not cp932") << header + "\"\x82\",\"b\",\"c\",\"d\",\"e\"\r\n" << QStringList{};
    // Far larger than MaxFileSize, so the size limit must refuse it, whatever its content.
    QTest::newRow("huge file") << header + QByteArray(50 * 1024 * 1024, 'x') << QStringList{};
    // A long unquoted field full of quotes once took half a minute to read.
    QTest::newRow("1 MiB of a-blank-quote")
        << QByteArray("a \"").repeated(SettingsFiles::MaxFileSize / 3) << QStringList{};
    const QByteArray leading = header + "\"a\",\"b\",\"c\",\"d\",";
    QString value;
    // The header and four quoted fields come first, and the fifth field pads the file to exactly
    // MaxFileSize bytes, so a file at the limit is accepted.
    const QByteArray atLimit = longRecord(leading, SettingsFiles::MaxFileSize, &value);
    QTest::newRow("value filling the limit") << atLimit << QStringList{"a", "b", "c", "d", value};
    // The same layout one byte longer must be refused. `value` is overwritten here, but this row
    // expects an error and does not use it.
    QTest::newRow("one byte over the limit")
        << longRecord(leading, SettingsFiles::MaxFileSize + 1, &value) << QStringList{};
}

void TestSettings::readSettingsLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    // Writes the row's bytes unchanged into the database settings file and asks for 5 fields, the
    // count of the header row used above.
    SettingsFixture fx(false);
    fx.writeBytes(SettingsFiles::Database, bytes);
    const Result<QStringList> r = ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5);
    if (expected.isEmpty()) {
        // On failure the message must also be non-empty.
        QVERIFY(!r.ok());
        QVERIFY(!r.error().isEmpty());
    } else {
        // On success the error text is printed if the check fails.
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.value(), expected);
    }
}

void TestSettings::querySettingsFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("expected"); // empty = an error
    // The output file layout is four named columns. Rows below pick columns by these names.
    const QByteArray header = "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n";
    const QStringList all{"TITLE1", "TITLE2", "YOSHI", "PRINTER"};
    QTest::newRow("all") << header + "\"t1\",\"t,2\",\"9\",\"0\"\r\n"
                         << all << QStringList{"t1", "t,2", "9", "0"};
    // Names match whatever their case, and the values come back in the requested order, not in
    // file order.
    QTest::newRow("by name, any case") << header + "\"t1\",\"t2\",\"9\",\"1\"\r\n"
                                       << QStringList{"printer", "Title1"} << QStringList{"1", "t1"};
    // The reader that looks up by name gives missing trailing values as empty strings, unlike the
    // sequential reader and QueryOutputSettings, which refuse short records.
    QTest::newRow("short record reads empty") << header + "\"t1\",\"t2\"\r\n"
                                              << all << QStringList{"t1", "t2", "", ""};
    QTest::newRow("doubled quote") << header + "\"say \"\"hi\"\"\",\"\",\"9\",\"0\"\r\n"
                                   << all << QStringList{"say \"hi\"", "", "9", "0"};
    QTest::newRow("line break in value") << header + "\"a\r\nb\",\"\",\"9\",\"0\"\r\n"
                                         << all << QStringList{"a\r\nb", "", "9", "0"};
    // Asking for a column that the header lacks is an error, not an empty value.
    QTest::newRow("missing column") << header + "\"t1\",\"t2\",\"9\",\"0\"\r\n"
                                    << QStringList{"SIZE1"} << QStringList{};
    QTest::newRow("header only") << header << all << QStringList{};
    QTest::newRow("empty file") << QByteArray() << all << QStringList{};
    QTest::newRow("unbalanced quote") << header + "\"t1,\"t2\",\"9\",\"0\r\n" << all << QStringList{};
    QTest::newRow("not cp932") << header + "\"\x81\",\"t2\",\"9\",\"0\"\r\n" << all << QStringList{};
    // The same slow-parse input as in the sequential table, here for the reader that looks up by
    // name.
    QTest::newRow("1 MiB of a-blank-quote")
        << QByteArray("a \"").repeated(SettingsFiles::MaxFileSize / 3) << all << QStringList{};
    QString value;
    // Three quoted fields and then one long fourth field fill the file to exactly MaxFileSize
    // bytes.
    const QByteArray atLimit =
        longRecord(header + "\"t1\",\"t2\",\"9\",", SettingsFiles::MaxFileSize, &value);
    QTest::newRow("value filling the limit") << atLimit << all << QStringList{"t1", "t2", "9", value};
}

void TestSettings::querySettingsFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, expected);
    SettingsFixture fx(false);
    fx.writeBytes(SettingsFiles::Output, bytes);
    // The typed OutputSettings reader is not used here: this is the generic query on the Output
    // file, with the row's column list.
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
    // Quotes, commas and blank-padded values must be quoted and escaped by the writer and undone
    // by both readers.
    QTest::newRow("quotes and commas") << QStringList{"a\"b", "\"", "x,y", "\"\"", " from  "};
    QTest::newRow("line breaks") << QStringList{"a\r\nb", "c\nd", "", "e", "f"};
    // Only characters that CP932 can encode, including half-width katakana and circled digits, so
    // the write succeeds.
    QTest::newRow("cp932 text") << QStringList{"ｶｽﾀﾏｲｽﾞ5255使用中", "商品名～", "①②", "ﾊﾞｰｺｰﾄﾞ", "税込売価"};
}

// What the writer stores, both readers read back unchanged.
void TestSettings::rewriteRoundTrip() {
    QFETCH(QStringList, values);
    SettingsFixture fx(false);
    // The header written is DatabaseSettings::columns(), the same header both readers then parse.
    QVERIFY(RewriteSettingsFile(fx.dir(), SettingsFiles::Database, DatabaseSettings::columns(), values).ok());
    const Result<QStringList> seq = ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5);
    QVERIFY2(seq.ok(), qPrintable(seq.error()));
    QCOMPARE(seq.value(), values);
    // With no column list, the values are expected in header order, the same order the writer
    // used.
    const Result<SettingsRow> row = QuerySettingsFile(fx.dir(), SettingsFiles::Database);
    QVERIFY2(row.ok(), qPrintable(row.error()));
    QCOMPARE(row->values(), values);
}

void TestSettings::rewriteReplacesWholeFile() {
    SettingsFixture fx(false);
    // The file starts longer than what is written next, so any old bytes left past the new end
    // would make the byte comparison below fail.
    fx.writeBytes(SettingsFiles::Output, QByteArray(5000, 'z'));
    const OutputSettings s{"ｶｽﾀﾏｲｽﾞ5255使用中", "t2", "9", "0"};
    QVERIFY(WriteOutputSettings(fx.dir(), s).ok());
    // The expected file: every field quoted, CRLF after the header and after the record, and
    // nothing else.
    const QString expected("\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n"
                           "\"ｶｽﾀﾏｲｽﾞ5255使用中\",\"t2\",\"9\",\"0\"\r\n");
    // windows-31j is the IANA name of CP932. The expected text is encoded the same way the writer
    // must encode it.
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
    // The emoji has no CP932 encoding, so the write must fail.
    const Status s = WriteOutputSettings(fx.dir(), {"😀", "b", "9", "0"});
    QVERIFY(!s.ok());
    // The failed write left the old record in place: the first title still reads `a`.
    QCOMPARE(QueryOutputSettings(fx.dir())->title1, QString("a"));
}

void TestSettings::passwordFileIsPrivate() {
    SettingsFixture fx(true);
    // Read and write bits for group and others. Owner bits and execute bits are not checked.
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The same check is done on the starting file, after a write, and on the backup that a reset
    // makes, so no step opens the password to other users.
    QCOMPARE(QFile::permissions(fx.file(SettingsFiles::Database)) & others, QFileDevice::Permissions());
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"db", "u", "secret", "t", "k"}).ok());
    QCOMPARE(QFile::permissions(fx.file(SettingsFiles::Database)) & others, QFileDevice::Permissions());
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    // The reset moved the record that holds the password into the .bak copy, and that copy must be
    // private too.
    QVERIFY(fx.readBytes(SettingsFiles::Database + ".bak").contains("secret"));
    QCOMPARE(QFile::permissions(fx.file(SettingsFiles::Database + ".bak")) & others,
             QFileDevice::Permissions());
}

void TestSettings::initialiseCopiesDefaultsAndKeepsBackup() {
    SettingsFixture fx(false);
    // With the folder gone completely, the reset must create it and every file in it.
    QDir(fx.dir()).removeRecursively();
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    for (const QString& name : SettingsFiles::all()) {
        QFile def(BuiltProgramDir() + "/" + name);
        QVERIFY(def.open(QIODevice::ReadOnly));
        QCOMPARE(fx.readBytes(name), def.readAll());
        // Nothing existed before the reset, so no backup is made.
        QVERIFY(!QFile::exists(fx.file(name) + ".bak"));
    }
    // The trailing blank in `k ` is part of the record, so the backup comparison also checks that
    // it is kept.
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"mine", "u", "p", "t", "k "}).ok());
    const QByteArray mine = fx.readBytes(SettingsFiles::Database);
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    // The second reset replaces the user's file with the default and keeps the user's bytes as
    // .bak.
    QCOMPARE(fx.readBytes(SettingsFiles::Database + ".bak"), mine);
}

void TestSettings::initialiseTwiceKeepsUserBackup() {
    SettingsFixture fx(true);
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"mine", "u", "p", "t", "k "}).ok());
    const QByteArray mine = fx.readBytes(SettingsFiles::Database);
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    // The second reset finds the default copy in place. The check below shows it does not back
    // that copy up over the user's .bak.
    QVERIFY(InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    QCOMPARE(fx.readBytes(SettingsFiles::Database + ".bak"), mine);
}

void TestSettings::positionRecordColumns() {
    const QStringList& c = PrintPositionRecord::columns();
    // The position record has 99 columns. The checks below pin both ends of the list and one entry
    // near the end.
    QCOMPARE(c.size(), 99);
    QCOMPARE(c.mid(0, 7), (QStringList{"DB1", "DB2", "SIZE1", "SIZE2", "SIZE3", "D1", "2"}));
    QCOMPARE(c[94], QString("90"));
    QCOMPARE(c.mid(95), (QStringList{"NA", "YU", "JYU", "TEL"}));
    SettingsFixture fx(true);
    PrintPositionRecord r = ReadPrintPositionRecord(fx.dir()).value();
    // Fields 2 to 4 are the SIZE columns and 40 is a plain field. Negative numbers and CP932 text
    // must survive the write.
    r.fields[2] = "2";
    r.fields[3] = "-1";
    r.fields[4] = "-1";
    r.fields[40] = "セル";
    QVERIFY(WritePrintPositionRecord(fx.dir(), r).ok());
    // The record must read back the same through the reader that looks up by name and through the
    // sequential one.
    QCOMPARE(QueryPrintPositionRecord(fx.dir()).value(), r);
    QCOMPARE(ReadPrintPositionRecord(fx.dir()).value(), r);
}

// A folder where a settings file should be: every reader and the writer fail with a message, and the
// reset restores the other files without touching the folder.
void TestSettings::directoryInPlaceOfFile() {
    SettingsFixture fx(true);
    // The database file is replaced by a folder of the same name.
    QFile::remove(fx.file(SettingsFiles::Database));
    QVERIFY(QDir().mkpath(fx.file(SettingsFiles::Database)));
    QVERIFY(!ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5).ok());
    QVERIFY(!QuerySettingsFile(fx.dir(), SettingsFiles::Database).ok());
    QVERIFY(!WriteDatabaseSettings(fx.dir(), {"a", "b", "c", "d", "e"}).ok());
    // The output file is damaged so that the reset's restoring of the other files can be seen.
    fx.writeBytes(SettingsFiles::Output, "broken");
    // The reset reports failure because the database file cannot be restored.
    QVERIFY(!InitialiseSettings(fx.dir(), BuiltProgramDir()).ok());
    // The folder is still there, and the reset did not delete or replace it.
    QVERIFY(QFileInfo(fx.file(SettingsFiles::Database)).isDir());
    // The output file was restored despite the failed reset, so it reads again.
    QVERIFY(QueryOutputSettings(fx.dir()).ok());
}

void TestSettings::nonRegularFileRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    // Symlinks to character devices: reading /dev/zero never ends, and /dev/null reads as empty.
    QTest::newRow("symlink to /dev/zero") << "/dev/zero";
    QTest::newRow("symlink to /dev/null") << "/dev/null";
    // The link's target is inside a folder that does not exist, so it cannot be created by opening
    // it.
    QTest::newRow("dangling symlink") << "dangling";
    // The link's target is a free name in the existing settings folder, so a write that follows
    // the link and creates files would create it. The checks below prove it does not.
    QTest::newRow("dangling symlink to a free name") << "dangling, creatable";
}

// Devices and FIFOs are neither read (a FIFO would block, /dev/zero never ends) nor written through, and
// a dangling link never makes a file where it points: the readers refuse them, the save refuses them as
// no settings file, and the reset restores the other files only.
void TestSettings::nonRegularFileRefused() {
    QFETCH(QString, kind);
    SettingsFixture fx(true);
    const QString entry = fx.file(SettingsFiles::Database);
    // The fixture's real database file is removed first, so the special entry can take its name.
    QVERIFY(QFile::remove(entry));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    else if (kind == "dangling")
        QVERIFY(QFile::link(fx.dir() + "/nowhere/file.txt", entry));
    else if (kind == "dangling, creatable")
        QVERIFY(QFile::link(fx.dir() + "/elsewhere.txt", entry));
    else
        QVERIFY(QFile::link(kind, entry));
    // The output file is damaged so that the reset's restoring can be checked at the end.
    fx.writeBytes(SettingsFiles::Output, "broken");

    QVERIFY(!ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5).ok());
    QVERIFY(!QuerySettingsFile(fx.dir(), SettingsFiles::Database).ok());
    const Status saved = WriteDatabaseSettings(fx.dir(), {"a", "b", "c", "d", "e"});
    QVERIFY(!saved.ok());
    // The save's error must be exactly the one for something that is not a settings file, and not
    // a failure to open or write.
    QCOMPARE(saved.error(), NotASettingsFileText(entry));
    const Status reset = InitialiseSettings(fx.dir(), BuiltProgramDir());
    QVERIFY(!reset.ok());
    // The reset fails and its message names the database file.
    QVERIFY2(reset.error().contains(SettingsFiles::Database), qPrintable(reset.error()));

    const QFileInfo after(entry);
    // The entry is unchanged: a FIFO stays a FIFO and not a link, and each link stays a link.
    QCOMPARE(after.isSymLink(), kind != "fifo");
    // No regular file took the entry's place.
    QVERIFY(!after.isFile());
    // Neither link's target was created.
    QVERIFY(!QFileInfo::exists(fx.dir() + "/nowhere"));
    QVERIFY(!QFileInfo::exists(fx.dir() + "/elsewhere.txt"));
    // The devices the links point to are still character devices, so the writes did not replace
    // them through the link.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        struct stat st {};
        QCOMPARE(::stat(device, &st), 0);
        QVERIFY2(S_ISCHR(st.st_mode), device);
    }
    // The output file holds the default bytes again, so the reset restored the files it could.
    QCOMPARE(fx.readBytes(SettingsFiles::Output), defaultBytes(SettingsFiles::Output));
}

void TestSettings::saveOnFullDiskKeepsOldFile_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("database") << SettingsFiles::Database;
    QTest::newRow("output") << SettingsFiles::Output;
    QTest::newRow("position") << SettingsFiles::Position;
}

// On a full disk the save fails with the system's reason and the old file stays byte for byte; nothing
// is left behind, and the same save works once there is room.
void TestSettings::saveOnFullDiskKeepsOldFile() {
    QFETCH(QString, file);
    // FullDisk gives a folder on storage that the test can fill and then empty again. The test
    // stops if it cannot be set up.
    FullDisk disk;
    QVERIFY(disk.isValid());
    const QString dir = disk.path() + "/tdx_ini3";
    QVERIFY(InitialiseSettings(dir, BuiltProgramDir()).ok());
    // One lambda covers all three files. The position record is read and then changed in field 0,
    // so only the mark differs between saves.
    const auto save = [&](const QString& mark) {
        if (file == SettingsFiles::Database)
            return WriteDatabaseSettings(dir, {mark, "u", "pw", "EMP", "select bar,hi,mei,as2 from "});
        if (file == SettingsFiles::Output)
            return WriteOutputSettings(dir, {mark, "t2", "9", "0"});
        PrintPositionRecord r = ReadPrintPositionRecord(dir).value();
        r.fields[0] = mark;
        return WritePrintPositionRecord(dir, r);
    };
    // The first save runs with room, so the snapshot below holds a file that the user saved.
    QVERIFY(save("first").ok());
    const QMap<QString, QByteArray> before = snapshot(dir);

    QVERIFY(disk.fill());
    const Status full = save("second");
    // The space is freed right after the failing save, so the checks and the retry below run with
    // room on the disk.
    disk.release();
    QVERIFY(!full.ok());
    // The message must hold the system's reason for the failure and the file's name.
    QVERIFY2(full.error().contains(disk.reason()), qPrintable(full.error()));
    QVERIFY2(full.error().contains(file), qPrintable(full.error()));
    // Equal snapshots mean the old bytes were kept and no temporary file was left in the folder.
    QCOMPARE(snapshot(dir), before);

    QVERIFY(save("second").ok());
    QVERIFY(QFile(SettingsFiles::path(dir, file)).size() > 0);
    // Latin-1 decoding is enough here because only the ASCII mark is looked for.
    QVERIFY(QString::fromLatin1(snapshot(dir).value(file)).contains("second"));
}

void TestSettings::resetOnFullDiskKeepsLastGoodCopy_data() {
    QTest::addColumn<QByteArray>(
        "current");                       // what the file holds when the reset runs; null = the user's record
    QTest::addColumn<bool>("goodBackup"); // the user's record is already kept as .bak
    // A null QByteArray means the file keeps the user's record, while the empty but non-null
    // QByteArray("") in later rows writes an empty file.
    QTest::newRow("user's record, no backup yet") << QByteArray() << false;
    QTest::newRow("user's record, backup of it") << QByteArray() << true;
    QTest::newRow("empty file, good backup") << QByteArray("") << true;
    // A quote, a byte that does not decode as CP932, and a quote: a file the readers refuse.
    QTest::newRow("undecodable file, good backup") << QByteArray("\"\x82\"") << true;
    QTest::newRow("cut file, good backup")
        << QByteArray("\"DB\",\"USER\",\"PASS\",\"TABLE\",\"KENSAKU\"\r\n\"OraDB\",\"sco\"") << true;
    QTest::newRow("empty file, no backup") << QByteArray("") << false;
    QTest::newRow("undecodable file, no backup") << QByteArray("\"\x82\"") << false;
}

// Whatever the reset meets, on a full disk or after, the user's last good record survives: a failed
// reset changes nothing, and neither a broken file nor a default copy ever replaces the backup.
void TestSettings::resetOnFullDiskKeepsLastGoodCopy() {
    QFETCH(QByteArray, current);
    QFETCH(bool, goodBackup);
    FullDisk disk;
    QVERIFY(disk.isValid());
    const QString dir = disk.path() + "/tdx_ini3";
    QVERIFY(InitialiseSettings(dir, BuiltProgramDir()).ok());
    QVERIFY(WriteDatabaseSettings(dir, {"OraDB", "scotto", "tiger", "EMP", "select bar from "}).ok());
    // The user's record as bytes, used as the file's content and as the expected backup.
    const QByteArray mine = snapshot(dir).value(SettingsFiles::Database);
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(SettingsFiles::path(dir, name));
        // Opening WriteOnly truncates the file, so the file then holds exactly `bytes`.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    };
    if (goodBackup)
        QVERIFY(put(SettingsFiles::Database + ".bak", mine));
    if (!current.isNull())
        QVERIFY(put(SettingsFiles::Database, current));
    // This snapshot is the state that a failed reset must leave untouched.
    const QMap<QString, QByteArray> before = snapshot(dir);

    QVERIFY(disk.fill());
    const Status full = InitialiseSettings(dir, BuiltProgramDir());
    disk.release();
    QVERIFY(!full.ok());
    QVERIFY2(full.error().contains(disk.reason()), qPrintable(full.error()));
    // The reset on a full disk failed with the system's reason and changed no file, .bak included.
    QCOMPARE(snapshot(dir), before);

    // With room again the reset goes through, and repeating it keeps the same backup.
    // An empty file holds nothing to keep; without a backup before, there is none after.
    const QByteArray expectedBackup = (goodBackup || current.isNull()) ? mine : current;
    // The second round meets the default copy in the database file and must leave the backup as
    // the first round made it.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(InitialiseSettings(dir, BuiltProgramDir()).ok());
        const QMap<QString, QByteArray> after = snapshot(dir);
        // Each round leaves the database file holding the default bytes.
        QCOMPARE(after.value(SettingsFiles::Database), defaultBytes(SettingsFiles::Database));
        // Whether .bak exists must match whether there is anything to keep.
        QCOMPARE(after.contains(SettingsFiles::Database + ".bak"), !expectedBackup.isEmpty());
        QCOMPARE(after.value(SettingsFiles::Database + ".bak"), expectedBackup);
    }
}

void TestSettings::resetNeedsEveryDefault_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes"); // what stands in for the default; null = missing
    // One row per settings file with that file's default removed.
    for (const QString& name : SettingsFiles::all())
        QTest::newRow(qPrintable(name + " missing")) << name << QByteArray();
    // A default that exists but is empty must be refused too.
    QTest::newRow("empty default") << SettingsFiles::Output << QByteArray("");
    // A position default cut to two header columns must be refused too.
    QTest::newRow("cut default") << SettingsFiles::Position << QByteArray("\"DB1\",\"DB2\"\r\n");
}

// A reset that lacks a default file writes nothing at all, names the file, and leaves every file as the
// user had it.
void TestSettings::resetNeedsEveryDefault() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QTemporaryDir defaults;
    QVERIFY(defaults.isValid());
    // A private copy of all defaults, so that one of them can be removed or damaged without
    // touching the build folder.
    for (const QString& name : SettingsFiles::all())
        QVERIFY(QFile::copy(BuiltProgramDir() + "/" + name, defaults.filePath(name)));
    // The chosen default is removed. When `bytes` is non-null, a file with those bytes is put in
    // its place.
    QVERIFY(QFile::remove(defaults.filePath(file)));
    if (!bytes.isNull()) {
        QFile f(defaults.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    SettingsFixture fx(true);
    // The user's folder holds a changed record, a broken output file and no position file, so any
    // restore or backup step would change the snapshot.
    QVERIFY(WriteDatabaseSettings(fx.dir(), {"mine", "u", "p", "t", "k "}).ok());
    fx.writeBytes(SettingsFiles::Output, "broken");
    QFile::remove(fx.file(SettingsFiles::Position));
    const QMap<QString, QByteArray> before = snapshot(fx.dir());

    const Status reset = InitialiseSettings(fx.dir(), defaults.path());
    QVERIFY(!reset.ok());
    // The error names the full path of the bad default file.
    QVERIFY2(reset.error().contains(defaults.filePath(file)), qPrintable(reset.error()));
    // Not even the missing position file was created nor the broken output file restored, so the
    // reset must check every default before writing any file.
    QCOMPARE(snapshot(fx.dir()), before);
}

void TestSettings::programDataDirectory_data() {
    QTest::addColumn<QStringList>("besideExecutable"); // default files put beside the executable
    QTest::addColumn<QString>("directoryInstead");     // a default that is a folder there, or empty
    QTest::addColumn<bool>("expectBeside");
    // All defaults beside the executable, as in a build folder.
    QTest::newRow("build folder") << SettingsFiles::all() << QString() << true;
    // None beside the executable, so the installed data folder is expected.
    QTest::newRow("installed program") << QStringList() << QString() << false;
    for (const QString& name : SettingsFiles::all()) {
        QStringList others = SettingsFiles::all();
        others.removeAll(name);
        QTest::newRow(qPrintable(name + " missing beside")) << others << QString() << false;
        // One name is a folder beside the executable, so only a regular file counts as present.
        QTest::newRow(qPrintable(name + " a folder beside")) << others << name << false;
    }
}

// The defaults come from beside the executable only when all of them are there, else from the data
// folder under the executable's prefix; a working directory full of defaults is never taken.
void TestSettings::programDataDirectory() {
    QFETCH(QStringList, besideExecutable);
    QFETCH(QString, directoryInstead);
    QFETCH(bool, expectBeside);
    // `prefix` plays the install prefix with `bin` under it, and `cwd` becomes the working
    // directory.
    QTemporaryDir prefix;
    QTemporaryDir cwd;
    QVERIFY(prefix.isValid() && cwd.isValid());
    const QString bin = prefix.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    const QString installed = SettingsFiles::installedDataDirectory(bin);
    // The installed data folder must lie under the prefix, so the lookup depends on the
    // executable's path only.
    QVERIFY2(installed.startsWith(prefix.path() + "/"), qPrintable(installed));
    QVERIFY(QDir().mkpath(installed));
    for (const QString& name : SettingsFiles::all()) {
        QVERIFY(QFile::copy(BuiltProgramDir() + "/" + name, QDir(installed).filePath(name)));
        // Full sets of defaults are put in the installed folder and in the working directory. The
        // working directory's copy must never be chosen.
        QVERIFY(QFile::copy(BuiltProgramDir() + "/" + name, cwd.filePath(name)));
    }
    for (const QString& name : besideExecutable)
        QVERIFY(QFile::copy(BuiltProgramDir() + "/" + name, QDir(bin).filePath(name)));
    if (!directoryInstead.isEmpty())
        QVERIFY(QDir(bin).mkdir(directoryInstead));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));

    const QString found = SettingsFiles::programDataDirectory(bin);
    // The working directory is restored before the comparison, because a failing QCOMPARE returns
    // at once and would leave it changed for later tests.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(found, expectBeside ? bin : installed);
}

void TestSettings::outputRecordComplete_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("err"); // empty: read
    QTest::newRow("every value") << QByteArray("\"t1\",\"t2\",\"9\",\"0\"") << QString();
    // An empty value still counts as present: only missing values are refused.
    QTest::newRow("empty last value") << QByteArray("\"t1\",\"t2\",\"9\",\"\"") << QString();
    QTest::newRow("two of four")
        << QByteArray("\"t1\",\"t2\"")
        << QStringLiteral(
               "設定ファイル vururoridav4.txt のレコードは 2 項目しかありません（見出しは 4 項目）。");
    QTest::newRow("one of four") << QByteArray("\"t1\"") << QStringLiteral("1 項目しかありません");
}

// The output record read by name (the layout and printer windows, the print runs) refuses a record line
// that lost values rather than reading titles, paper and connection type as empty.
void TestSettings::outputRecordComplete() {
    QFETCH(QByteArray, record);
    QFETCH(QString, err);
    SettingsFixture fx(true);
    // The fixture's output file is replaced by a header with four columns and the row's single
    // record line.
    fx.writeBytes(SettingsFiles::Output, "\"TITLE1\",\"TITLE2\",\"YOSHI\",\"PRINTER\"\r\n" + record + "\r\n");
    const Result<OutputSettings> read = QueryOutputSettings(fx.dir());
    if (err.isEmpty()) {
        QVERIFY2(read.ok(), qPrintable(read.error()));
        // On success, title2 is checked as an example of a value read by name.
        QCOMPARE(read->title2, QString("t2"));
    } else {
        QVERIFY(!read.ok());
        QVERIFY2(read.error().contains(err), qPrintable(read.error()));
    }
}

namespace {
// While it lives, the process's effective capabilities lack those that let root read and search any file
// (none to drop for another user); they come back from the permitted set when it goes. access() gives root
// its permitted capabilities back unless the process asks it not to, so that is asked too.
struct WithoutFileOverride {
    WithoutFileOverride() {
        // For a non-root user nothing changes: `ok` stays true and the destructor does nothing.
        if (::geteuid() != 0)
            return;
        // The current secure bits are kept in `bits` so the destructor can put them back. A
        // negative value means there are none to restore.
        bits = ::prctl(PR_GET_SECUREBITS);
        // SECBIT_NO_SETUID_FIXUP is added before the capabilities change. The current sets are
        // then read into `saved`. The `&&` chain stops at the first failure.
        ok = bits >= 0 && ::prctl(PR_SET_SECUREBITS, bits | SECBIT_NO_SETUID_FIXUP) == 0 &&
             ::syscall(SYS_capget, &header, saved) == 0;
        // The change is made on a copy, so `saved` keeps the sets for restoring.
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[cap / 32].effective &= ~(1U << (cap % 32));
        // capset runs only when everything before it succeeded.
        ok = ok && ::syscall(SYS_capset, &header, reduced) == 0;
        // `dropped` tells the destructor whether there are capabilities to restore.
        dropped = ok;
    }
    ~WithoutFileOverride() {
        // Capabilities are restored first and the secure bits after them. A failure stops the
        // whole test run, so no later test runs with a reduced process.
        if (dropped && ::syscall(SYS_capset, &header, saved) != 0)
            qFatal("could not restore the test's capabilities");
        if (bits >= 0 && ::prctl(PR_SET_SECUREBITS, bits) != 0)
            qFatal("could not restore the test's secure bits");
    }
    // Copying is disabled, so only one object ever restores the saved state.
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;
    bool ok = true;
    bool dropped = false;
    int bits = -1;
    // Version 3 of the capability interface uses two 32-bit data words, so `saved` holds two. Pid
    // 0 means the calling process.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
};
} // namespace

// A settings folder that may not be searched hides its files: every reader says the folder cannot be read,
// not that a file is missing.
void TestSettings::unsearchableFolderRefused() {
    // Root searches any folder: without the capabilities that let it, it meets the mode as a user does.
    const WithoutFileOverride asUser;
    // The test stops if root's capabilities could not be dropped.
    QVERIFY(asUser.ok);
    SettingsFixture fx(true);
    const QByteArray dir = QFile::encodeName(fx.dir());
    // Mode 0 removes search permission on the folder, so no file inside can be reached by path.
    QCOMPARE(::chmod(dir.constData(), 0), 0);
    // Declared after the fixture, so it runs before the fixture is destroyed and puts back the
    // owner's permissions, letting the folder be removed. The capabilities come back only after
    // both.
    const auto restore = qScopeGuard([&] { ::chmod(dir.constData(), 0700); });
    // The expected text is built from the folder and the system's message for EACCES. Each reader
    // must return exactly this, not a missing-file error.
    const QString err = SettingsFolderUnreadableText(fx.dir(), qt_error_string(EACCES));
    QCOMPARE(ReadSettingsLines(fx.dir(), SettingsFiles::Database, 5).error(), err);
    QCOMPARE(QueryOutputSettings(fx.dir()).error(), err);
    QCOMPARE(ReadPrintPositionRecord(fx.dir()).error(), err);
}

// Runs the test slots with a QCoreApplication and no GUI. The slots defined further down are
// declared in the class, so they run too.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

void TestSettings::abandonedSaveFilesOnly_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    // `old` dates the file an hour back, and `locked` holds an exclusive flock on it while the
    // cleanup runs.
    QTest::addColumn<bool>("old"); // last written an hour ago, else just now
    QTest::addColumn<bool>("locked");
    // What a killed save leaves: the hidden name and exact random suffix of the save's temporary file.
    QTest::newRow("killed save") << ".vururoridav2.txt.aB3xQz.tmp" << true << true << false;
    QTest::newRow("killed save of a backup") << ".vururoridav4.txt.bak.Q1w2E3.tmp" << true << true << false;
    // A save still running, or one that has only just begun, is left alone.
    QTest::newRow("save in progress") << ".vururoridav2.txt.aB3xQz.tmp" << false << true << true;
    // Unlocked but written just now, so a fresh file is kept too.
    QTest::newRow("just written") << ".vururoridav5.txt.k9LmN0.tmp" << false << false << false;
    // The user's own copies, whatever they look like.
    QTest::newRow("dated copy") << "vururoridav2.txt.202412" << false << true << false;
    QTest::newRow("quarter copy") << "vururoridav2.txt.2024Q4" << false << true << false;
    QTest::newRow("word copy") << "vururoridav2.txt.Backup" << false << true << false;
    QTest::newRow("dated backup copy") << "vururoridav4.txt.bak.201901" << false << true << false;
    QTest::newRow("random-looking copy") << "vururoridav2.txt.aB3xQz" << false << true << false;
    QTest::newRow("hidden, other ending") << ".vururoridav2.txt.aB3xQz.old" << false << true << false;
    // Kept even though `backup` also has six characters, like the suffixes that are removed.
    QTest::newRow("hidden, a word for suffix") << ".vururoridav2.txt.backup.tmp" << false << true << false;
    QTest::newRow("hidden, longer suffix") << ".vururoridav2.txt.aB3xQz7.tmp" << false << true << false;
    // The right shape around another file's name is not removed.
    QTest::newRow("other file's form") << ".notes.txt.aB3xQz.tmp" << false << true << false;
}

// Start-up removes only what a killed save of this program left, never a file of the user's.
void TestSettings::abandonedSaveFilesOnly() {
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QFETCH(bool, old);
    QFETCH(bool, locked);
    // The fixture's own settings files must survive the cleanup. This is checked at the end.
    SettingsFixture fx;
    const QString path = fx.dir() + "/" + name;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("x") == 1 && f.flush());
        if (old)
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
    }
    int fd = -1;
    if (locked) {
        // A separate descriptor holds the exclusive lock, as a running save would hold it.
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    }
    const Status cleaned = RemoveAbandonedSaveFiles(fx.dir());
    // Closing the descriptor releases the lock after the cleanup has run.
    if (fd >= 0)
        ::close(fd);
    QVERIFY2(cleaned.ok(), qPrintable(cleaned.error()));
    // The file is gone only in rows where `removed` is true, and a clean-up with nothing to remove
    // still succeeds.
    QCOMPARE(QFileInfo::exists(path), !removed);
    // No settings file was taken for a leftover save file.
    for (const QString& file : SettingsFiles::all())
        QVERIFY(QFileInfo::exists(fx.file(file)));
}
