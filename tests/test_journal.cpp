// The run journal as Tagmill's processes use it: real SQLite files in temporary folders, real second
// processes (this program started again as a child, see main) and, for `tagmill history`, the built
// program.
#include "journal/journal.h"
#include "support/fixtures.h"
#include "support/journal_labels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Every test opens real journal files inside a QTemporaryDir, through Journal::open. SampleStart
// and SampleLabel build fixed records, and the tests compare what reads back against fresh copies
// of them. For work that needs another process, StartChild relaunches this binary with
// --journal-child. main then routes it to Child, which reports each step as one stdout line that
// ReadLine waits for. Tagmill() runs the built program with XDG_STATE_HOME pointed at a temporary
// folder, so `tagmill history` reads the journal that makeHistory or a test wrote there. RunEndHow
// is registered as a metatype so that runEndWords_data rows can carry it through QFETCH.
Q_DECLARE_METATYPE(RunEndHow)

namespace {

// Anchored at both ends, so a stamp with an offset such as +09:00, without milliseconds, or with
// fewer than three millisecond digits fails. roundTrip applies it to the raw SQL text, and
// historyJson to the JSON times.
const QRegularExpression UtcStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));

// roundTrip compares a reopened run against a fresh SampleStart(), so these values must stay
// fixed. The row range 5 to 40 and the dpi of 300 reappear in historyOfRun's run line and in
// historyJson's "to" and "dpi".
RunStart SampleStart(RunOrigin origin = RunOrigin::Command,
                     const QString& printer = QStringLiteral("Label_QL800")) {
    RunStart s;
    s.settingsDir = QStringLiteral("/home/clerk/.config/tdx_ini3");
    s.statementDigest = QStringLiteral("sha256:9f86d081884c7d65");
    s.printer = printer;
    s.paper = QStringLiteral("w171h85");
    s.dpi = 300;
    s.from = 5;
    s.to = 40;
    s.budget = 300;
    s.origin = origin;
    // jobsNamed is true only for Command starts. This mirrors what upgradeFromFirstSchema expects
    // of first-schema runs, where a 'command' run reads back true and a 'partial' one false.
    s.jobsNamed = origin == RunOrigin::Command;
    return s;
}

// The text holds half-width and wide characters and double quotes; the price and offsets are
// fractional, and one offset is negative. roundTrip and historyJson require all of these to come
// back exactly.
JournalLabel SampleLabel(qint64 number, const QString& code = QStringLiteral("4901234567894")) {
    JournalLabel l;
    l.number = number;
    // The row is always the number plus four, so label 1 sits on row 5, which is the "row" value
    // historyJson checks.
    l.row = number + 4;
    l.code = code;
    l.text1 = QStringLiteral("ｶｯﾌﾟ麺 しょうゆ味 \"大盛\"");
    l.text2 = QStringLiteral("2個入");
    l.price = 140.5;
    l.title1 = QStringLiteral("特売");
    l.title2 = QStringLiteral("本日限り");
    l.offsetXmm = 1.5;
    l.offsetYmm = -0.25;
    l.fontStepPt = 2;
    return l;
}

// Folds an id-or-error into a plain Status and keeps the error text. refusedChanges can then list
// addLabel refusals beside the calls that already return Status.
Status AsStatus(const Result<qint64>& r) {
    return r ? Status() : Status::failure(r.error());
}

// The mode of a file or folder without the type bits.
int Mode(const QString& path) {
    // A zeroed stat buffer. When stat fails, -1 is returned, which never equals an expected mode
    // such as 0700, so a missing file fails the comparison.
    struct stat st {};
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file-type bits.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Keeps the order of `runs`, so a comparison of Ids also checks that the runs come back newest
// first.
QList<qint64> Ids(const QList<JournalRun>& runs) {
    QList<qint64> ids;
    for (const JournalRun& r : runs)
        ids << r.id;
    return ids;
}

// A column of the history table starts at the same place on every line: a wide character takes two
// columns on a terminal, and the table only uses Japanese wide ones.
int Columns(const QString& text) {
    // Counts in UTF-16 units: any unit at or above U+1100 counts as two columns, anything else as
    // one. For example, three wide characters give 6, and "Office" also gives 6.
    int n = 0;
    for (const QChar c : text)
        n += c.unicode() >= 0x1100 ? 2 : 1;
    return n;
}

// This program started again as another Tagmill process with its own journal connection.
QProcess* StartChild(QObject* parent, const QStringList& args) {
    // The test object owns the process as its parent, so a child that StopChildren never reaches
    // is still deleted along with the test.
    auto* p = new QProcess(parent);
    // Separate channels keep the child's stderr out of stdout, so ReadLine sees only the lines
    // Child writes through `say`.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // The leading --journal-child makes main hand the remaining arguments (MODE PATH [N]) to Child
    // instead of running the tests.
    p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--journal-child")} + args);
    return p;
}

// Children a failed test left running end with it.
void StopChildren(const QList<QProcess*>& children) {
    // Runs from the tests' scope guards, so it also runs after a failed QVERIFY has returned early
    // while children are still alive.
    for (QProcess* p : children) {
        if (p->state() != QProcess::NotRunning) {
            // On Unix kill() sends SIGKILL, so the child gets no chance to end or close its run.
            p->kill();
            p->waitForFinished(10000);
        }
        // Deferred deletion, as the QProcess may still be referenced by the scope guard's caller
        // while this runs.
        p->deleteLater();
    }
}

// The next line the child writes, or an empty text when none comes.
QString ReadLine(QProcess& p) {
    // Waits at most 60 seconds in total, polling in one-second slices.
    QElapsedTimer waited;
    waited.start();
    // Stops early when a wait times out and the child has already exited, so a crashed child does
    // not cost the full minute.
    while (!p.canReadLine() && waited.elapsed() < 60000)
        if (!p.waitForReadyRead(1000) && p.state() == QProcess::NotRunning)
            break;
    // If no complete line came, readLine returns whatever partial text is buffered, or nothing.
    // Callers then fail their startsWith("run ") checks with that text in the message.
    return QString::fromUtf8(p.readLine()).trimmed();
}

// exitCode stays -1 when the program crashed or had to be killed, a value that no normal exit
// status can take.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// `tagmill ARGS` with its state folder (and so its journal) under `state`; as the user `asUser` (a uid)
// when one is given, for a root that writes through any mode.
CliRun Tagmill(const QStringList& args, const QString& state, int asUser = -1) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the program's journal at STATE/tagmill/journal.sqlite, the layout journalPath checks
    // for XDG_STATE_HOME.
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    // A fixed zone, so that historyTable can convert stored UTC times to Asia/Tokyo and expect the
    // same text the program prints.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    p.setProcessEnvironment(env);
    // setpriv sets the real and effective uid and gid to `asUser` and drops supplementary groups
    // before executing the program. Root would otherwise read and write through any file mode.
    if (asUser >= 0)
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=%1").arg(asUser),
                            QStringLiteral("--regid=%1").arg(asUser), "--clear-groups", "--",
                            QStringLiteral(TAGMILL_EXECUTABLE)} +
                    args);
    else
        p.start(QStringLiteral(TAGMILL_EXECUTABLE), args);
    // After two minutes the program is killed. The second wait then collects it, and its crashed
    // exit status turns into -1 below.
    if (!p.waitForFinished(120000))
        p.kill();
    p.waitForFinished();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Any parse error, or a top-level value that is not an array, yields a one-element array instead
// of an empty one. An expected "[]" or a size check then fails rather than passing by accident.
QJsonArray JsonArray(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isArray() ? doc.array()
                                                                    : QJsonArray{QStringLiteral("not json")};
}

// Sorted so that the comparison ignores the order in which the object lists its keys; callers sort
// their expected lists the same way.
QStringList Keys(const QJsonValue& v) {
    QStringList keys = v.toObject().keys();
    keys.sort();
    return keys;
}

// The first value `sql` reads from the file, on a connection of the test's own.
QString RawValue(const QString& path, const QString& sql) {
    // Stays a null string when the file cannot be opened. A failed or empty query gives "cannot
    // read" instead, so neither outcome can be mistaken for "ok" or a real value.
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            value = q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("cannot read");
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return value;
}

// What `PRAGMA quick_check` says of the file.
QString QuickCheck(const QString& path) {
    // SQLite answers "ok" for a sound file and lists the problems otherwise, so the tests compare
    // the result with "ok".
    return RawValue(path, QStringLiteral("PRAGMA quick_check"));
}

// A time as the journal writes it.
QString Stamp(const QDateTime& time) {
    // Converted to UTC and written with milliseconds and a trailing Z, the same form UtcStamp
    // accepts. upgradeFromFirstSchema uses it to fill first-schema rows as the journal itself
    // would.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Runs `sql` on the file through a connection of the test's own.
bool RawExec(const QString& path, const QStringList& statements) {
    // Starts as the result of opening. Because of the short-circuit, the first statement that
    // fails stops the rest from running, and false comes back.
    bool ok = true;
    {
        // A connection name separate from RawValue's "check", scoped so the handle is gone before
        // removeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& sql : statements)
            ok = ok && q.exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ok;
}

// Returns an empty array when the file cannot be opened, so a byte comparison against real content
// then fails.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened, every byte was written and the flush succeeded.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

// Five runs of five labels each, oldest first: cut short (its process gone), ended, closed, ended, and one
// `journal` still holds open.
struct FiveRuns {
    // Index 0 is the run cut short and index 4 the run still open, as makeFiveRuns builds them.
    // pruneByAge and pruneBySize refer to the runs by these places.
    QList<qint64> ids;
};

// The ids of the runs `kept` (by their place among the five, oldest first), newest first as runs() lists
// them.
QList<qint64> KeptIds(const FiveRuns& five, const QList<int>& kept) {
    // Prepending reverses the order of `kept`. For example, {0, 2, 3, 4} gives ids[4], ids[3],
    // ids[2], ids[0], the newest-first order that runs() returns.
    QList<qint64> ids;
    for (const int i : kept)
        ids.prepend(five.ids.at(i));
    return ids;
}

// QtTest calls each `_data` slot before its test slot and runs the test once per row it adds. The
// private helpers build shared journal contents and are not run as tests.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void journalPath_data();
    void journalPath();
    void roundTrip();
    void labelStates_data();
    void labelStates();
    void refusedChanges();
    void heldLabels();
    void upgradeFromFirstSchema();
    void labelsByCode();
    void twoJournalsOneFile();
    void twoProcessesAtOnce();
    void killedRunUnfinished();
    void damagedFileMovedAside_data();
    void damagedFileMovedAside();
    void damageFoundAfterOpen_data();
    void damageFoundAfterOpen();
    void lockedFileKeptInPlace();
    void cannotCreate_data();
    void cannotCreate();
    void fullDisk();
    void pruneByAge_data();
    void pruneByAge();
    void pruneBySize_data();
    void pruneBySize();
    void pruneGivesSpaceBack();
    void historyTable();
    void historyJson();
    void runEndWords_data();
    void runEndWords();
    void historyOfRun();
    void historyKeepDays();
    void historyWithoutJournal();
    void historyTableShowsTextsSafely();
    void journalNotWritable_data();
    void journalNotWritable();
    void historyUsage_data();
    void historyUsage();

private:
    // The first run is written through a connection of its own that closes at once. The other four
    // go through `journal`, so which runs count as cut short depends on that split.
    FiveRuns makeFiveRuns(Journal& journal, const QString& path);
    // A journal in `state` as `tagmill history` finds it: an ended run (two printed, one lost), one cut
    // short, and one `live` holds open.
    void makeHistory(const QString& state, std::optional<OpenedJournal>& live);
};

void TestJournal::journalPath_data() {
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    // With XDG_STATE_HOME set, the path is that folder followed by tagmill/journal.sqlite.
    QTest::newRow("XDG_STATE_HOME") << "/srv/state"
                                    << "/srv/state/tagmill/journal.sqlite";
    QTest::newRow("unset") << QString() << home + "/.local/state/tagmill/journal.sqlite";
    // A relative state folder is no place to keep the journal: the default one is used.
    QTest::newRow("relative") << "state" << home + "/.local/state/tagmill/journal.sqlite";
}

void TestJournal::journalPath() {
    QFETCH(QString, stateHome);
    QFETCH(QString, expected);
    // `had` tells an unset variable from one set to empty, so that the guard restores exactly the
    // state the test runner started with.
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const auto restore = qScopeGuard([&] {
        if (had)
            qputenv("XDG_STATE_HOME", old);
        else
            qunsetenv("XDG_STATE_HOME");
    });
    // A null QString in the row means unset; an empty but non-null string would set the variable
    // to empty instead.
    if (stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome.toUtf8());
    QCOMPARE(JournalPath(), expected);
}

// Everything given comes back as it was given, from a new connection after the first one closed; the
// journal's folders are its owner's alone, and its times UTC with milliseconds.
void TestJournal::roundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath("state/tagmill/journal.sqlite");
    // The journal stores times to the millisecond, so a start time can read back up to a
    // millisecond earlier than the true moment. One millisecond of margin on each side absorbs
    // that.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    qint64 first = 0;
    qint64 second = 0;
    // The reprint run leaves `to` and `budget` empty and gets reprintOf once the first run exists.
    // This checks that optional fields come back empty, not zero.
    RunStart reprint = SampleStart(RunOrigin::Reprint, QStringLiteral("Office"));
    reprint.to.reset();
    reprint.budget.reset();
    // The second label loses its price, and the third has a null code and a null text1. Both must
    // still compare equal to what was given after the reopen.
    QList<JournalLabel> given{SampleLabel(1), SampleLabel(2), SampleLabel(3, QString())};
    given[1].price.reset();
    given[2].text1 = QString();
    {
        Result<OpenedJournal> opened = Journal::open(path);
        QVERIFY2(opened, qPrintable(opened.error()));
        QCOMPARE(opened->notice, QString());
        Journal& journal = opened.value().journal;
        const Result<qint64> run = journal.beginRun(SampleStart());
        QVERIFY2(run, qPrintable(run.error()));
        first = run.value();
        for (const JournalLabel& l : given)
            QVERIFY(journal.addLabel(first, l));
        QVERIFY(journal.endRun(first, {RunEndHow::Finished, 3, QStringLiteral("3枚印刷しました。")}));
        reprint.reprintOf = first;
        const Result<qint64> again = journal.beginRun(reprint);
        QVERIFY2(again, qPrintable(again.error()));
        second = again.value();
    }
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    // The folders that open created must be 0700 and the file 0600.
    QCOMPARE(Mode(dir.filePath("state")), 0700);
    QCOMPARE(Mode(dir.filePath("state/tagmill")), 0700);
    QCOMPARE(Mode(path), 0600);

    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY2(opened, qPrintable(opened.error()));
    Journal& journal = opened.value().journal;
    // The write-ahead log only exists while a connection is open, which is why its mode is checked
    // only after the reopen.
    QCOMPARE(Mode(path + "-wal"), 0600);
    const Result<std::optional<JournalRun>> run = journal.run(first);
    QVERIFY(run && run.value());
    const JournalRun& r = *run.value();
    // A SampleStart() with default arguments is a Command start, so jobsNamed must read back true
    // as well.
    QCOMPARE(r.start, SampleStart());
    QCOMPARE(r.user.isEmpty(), false);
    QCOMPARE(r.host, QSysInfo::machineHostName());
    QCOMPARE(r.pid, QCoreApplication::applicationPid());
    QVERIFY(r.started >= before && r.started <= after);
    QCOMPARE(r.started.timeSpec(), Qt::UTC);
    QVERIFY(r.ended && *r.ended >= r.started && *r.ended <= after);
    QCOMPARE(r.end.value(), (RunEnd{RunEndHow::Finished, 3, QStringLiteral("3枚印刷しました。")}));
    QCOMPARE(r.closed, false);
    // The counts are in the order sent, accepted, completed, lost, cancelled, unknown: all three
    // labels are still sent.
    QCOMPARE(r.counts, (LabelCounts{3, 0, 0, 0, 0, 0}));

    const Result<QList<JournalLabelRecord>> labels = journal.labels(first);
    QVERIFY(labels);
    QCOMPARE(labels->size(), given.size());
    for (qsizetype i = 0; i < given.size(); ++i) {
        const JournalLabelRecord& l = labels->at(i);
        QCOMPARE(l.label, given.at(i));
        QCOMPARE(l.runId, first);
        QCOMPARE(l.state, LabelState::Sent);
        // No label has been accepted or settled, so each has only its sent time, which must fall
        // inside the run's span.
        QVERIFY(l.sentAt >= r.started && l.sentAt <= *r.ended);
        QVERIFY(!l.jobId && !l.jobUuid && !l.acceptedAt && !l.settledAt);
    }

    const Result<QList<JournalRun>> all = journal.runs();
    QVERIFY(all);
    // runs() lists the newest first, so the unended reprint comes before the first run.
    QCOMPARE(Ids(all.value()), (QList<qint64>{second, first}));
    QCOMPARE(all->first().start, reprint);
    QVERIFY(!all->first().ended && !all->first().end);
    // An argument limits the list to that many of the newest runs.
    QCOMPARE(Ids(journal.runs(1).value()), QList<qint64>{second});

    // The stored text itself, as another program reading the file sees it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stamps"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT r.started, r.ended, l.sent_at FROM runs r JOIN labels l ON "
                                      "l.run_id = r.id")));
        QVERIFY(q.next());
        // Checks three stamps: the run's start and end and the first label's sent time.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(UtcStamp.match(q.value(i).toString()).hasMatch(), qPrintable(q.value(i).toString()));
    }
    db.close();
    // The handle is released before removeDatabase for the same reason as in RawValue.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("stamps"));
}

void TestJournal::labelStates_data() {
    // `steps` are applied in order. `state` is the expected LabelState as an int, and the two
    // flags say whether an accepted time and a settled time must exist.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("settled");
    QTest::newRow("written, not yet submitted") << QStringList{} << int(LabelState::Sent) << false << false;
    QTest::newRow("waiting at the queue")
        << QStringList{"accepted"} << int(LabelState::Accepted) << true << false;
    QTest::newRow("printed") << QStringList{"accepted", "completed"} << int(LabelState::Completed) << true
                             << true;
    QTest::newRow("lost by the scheduler")
        << QStringList{"accepted", "lost"} << int(LabelState::Lost) << true << true;
    QTest::newRow("cancelled before the queue")
        << QStringList{"cancelled"} << int(LabelState::Cancelled) << false << true;
    // A label that went to unknown can still be settled later by an answer from the scheduler.
    QTest::newRow("unknown, then answered")
        << QStringList{"accepted", "unknown", "completed"} << int(LabelState::Completed) << true << true;
    QTest::newRow("scheduler never answered")
        << QStringList{"accepted", "unknown"} << int(LabelState::Unknown) << true << true;
}

// A label's state, job and the time of each change; the run's counts follow.
void TestJournal::labelStates() {
    QFETCH(QStringList, steps);
    QFETCH(int, state);
    QFETCH(bool, accepted);
    QFETCH(bool, settled);
    QTemporaryDir dir;
    Result<OpenedJournal> opened = Journal::open(dir.filePath("journal.sqlite"));
    QVERIFY2(opened, qPrintable(opened.error()));
    Journal& journal = opened.value().journal;
    const qint64 run = journal.beginRun(SampleStart()).value();
    const Result<qint64> label = journal.addLabel(run, SampleLabel(1));
    QVERIFY2(label, qPrintable(label.error()));
    const QString uuid = QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const QString& step : steps) {
        // "accepted" is the only step that goes through labelAccepted, with job 417 and a fresh
        // uuid. Every other step name must be valid for LabelStateFromName, as its result is
        // dereferenced.
        const Status done = step == "accepted"
                                ? journal.labelAccepted(label.value(), 417, uuid)
                                : journal.setLabelState(label.value(), *LabelStateFromName(step));
        QVERIFY2(done, qPrintable(done.error()));
    }
    const JournalLabelRecord l = journal.labels(run)->first();
    QCOMPARE(int(l.state), state);
    QCOMPARE(l.acceptedAt.has_value(), accepted);
    QCOMPARE(l.settledAt.has_value(), settled);
    // The job id and uuid are set only by labelAccepted, so they exist exactly in the rows that
    // were accepted.
    QCOMPARE(l.jobId, accepted ? std::optional<int>(417) : std::nullopt);
    QCOMPARE(l.jobUuid, accepted ? std::optional<QString>(uuid) : std::nullopt);
    if (l.acceptedAt)
        QVERIFY(*l.acceptedAt >= l.sentAt);
    // A cancelled label was never accepted, so its settled time is compared with its sent time
    // instead.
    if (l.settledAt)
        QVERIFY(*l.settledAt >= l.acceptedAt.value_or(l.sentAt));

    const LabelCounts counts = journal.run(run).value()->counts;
    QCOMPARE(counts.total(), 1);
    // Indexed by the int value of LabelState, which assumes the enum runs from Sent at 0 to
    // Unknown at 5. For example, Completed is 2 and picks counts.completed.
    const QList<qint64> byState{counts.sent, counts.accepted,  counts.completed,
                                counts.lost, counts.cancelled, counts.unknown};
    QCOMPARE(byState.at(state), 1);
}

// What makes no sense is refused with one line naming the journal, and changes nothing.
void TestJournal::refusedChanges() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY2(opened, qPrintable(opened.error()));
    Journal& journal = opened.value().journal;
    // The setup: one label completed and the run ended with one printed. Every refusal below is
    // measured against this state.
    const qint64 run = journal.beginRun(SampleStart()).value();
    const qint64 label = journal.addLabel(run, SampleLabel(1)).value();
    QVERIFY(journal.setLabelState(label, LabelState::Completed));
    QVERIFY(journal.endRun(run, {RunEndHow::Finished, 1, {}}));

    // Each call is made while the list is built, in the order written, so later calls run after
    // the earlier refusals.
    const QList<std::pair<const char*, Status>> refused{
        {"back to sent", journal.setLabelState(label, LabelState::Sent)},
        {"unknown label", journal.setLabelState(label + 100, LabelState::Lost)},
        {"unknown label accepted", journal.labelAccepted(label + 100, 3, {})},
        {"label of an ended run", AsStatus(journal.addLabel(run, SampleLabel(2)))},
        {"label of an unknown run", AsStatus(journal.addLabel(run + 100, SampleLabel(1)))},
        {"ended twice", journal.endRun(run, {RunEndHow::Failed, 0, {}})},
        {"closed after its end", journal.closeRun(run)},
        {"unknown run ended", journal.endRun(run + 100, {RunEndHow::Finished, 0, {}})},
        {"ended run adopted", journal.adoptRun(run)},
    };
    for (const auto& [what, status] : refused) {
        QVERIFY2(!status, what);
        // Each refusal must name the journal's path and stay on one line.
        QVERIFY2(status.error().contains(path) && !status.error().contains(u'\n'),
                 qPrintable(status.error()));
    }
    const JournalRun after = *journal.run(run).value();
    // Still one completed label. Neither the refused step back to sent nor the refused extra label
    // changed anything.
    QCOMPARE(after.counts, (LabelCounts{0, 0, 1, 0, 0, 0}));
    // The second endRun with Failed did not overwrite the end that was stored first.
    QCOMPARE(after.end->how, RunEndHow::Finished);
    QVERIFY(!after.closed);
    // A run that does not exist reads as an empty optional, not as an error.
    QVERIFY(!journal.run(run + 100).value());
}

// A code's labels come from every run, newest first, each with its own run.
// Whether a label's job waits at a paused printer follows the printer's answers: set when it was accepted
// so, changed for several labels in one commit, and a label of another run is not touched.
void TestJournal::heldLabels() {
    QTemporaryDir dir;
    Result<OpenedJournal> opened = Journal::open(dir.filePath("journal.sqlite"));
    QVERIFY2(opened, qPrintable(opened.error()));
    Journal& journal = opened.value().journal;
    const qint64 run = journal.beginRun(SampleStart()).value();
    QList<qint64> ids;
    for (int n = 1; n <= 3; ++n) {
        ids << journal.addLabel(run, SampleLabel(n)).value();
        // The last argument gives the held flag at acceptance, so labels 1 and 2 start held and
        // label 3 does not.
        QVERIFY(journal.labelAccepted(ids.last(), 100 + n, {}, n != 3));
    }
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{true, true, false}));
    // Label 3 becomes held and label 1 is released, both in one call; the expected flags are for
    // labels 1, 2 and 3 in turn.
    QVERIFY(journal.setLabelsHeld({ids[2]}, {ids[0]}));
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{false, true, true}));
    // A label the journal does not have changes nothing, not even the others of the same commit.
    const Status refused = journal.setLabelsHeld({ids[0]}, {ids[1], 4242});
    QVERIFY(!refused && refused.error().contains("4242"));
    QCOMPARE(HeldFlags(journal, run), (QList<bool>{false, true, true}));
}

// A journal of the first release is taken up where it stands: its runs and labels are kept, its command
// line runs' jobs count as named after their labels, no label counts as held, and its version stays, so
// that a Tagmill of that release still running reads it as its own.
void TestJournal::upgradeFromFirstSchema() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    const QString now = Stamp(QDateTime::currentDateTimeUtc());
    // Builds the first schema by hand: there is no jobs-named or held column, user_version is 1,
    // and two runs and one accepted label are inserted. RawExec stops at the first statement that
    // fails.
    QStringList firstSchema;
    firstSchema
        << "PRAGMA journal_mode = WAL"
        << "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"
        << "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, started TEXT NOT NULL, user_name TEXT "
           "NOT "
           "NULL, host TEXT NOT NULL, pid INTEGER NOT NULL, settings_dir TEXT NOT NULL, statement_digest "
           "TEXT "
           "NOT NULL, printer TEXT NOT NULL, paper TEXT NOT NULL, dpi INTEGER NOT NULL, row_from INTEGER NOT "
           "NULL, row_to INTEGER, budget INTEGER, origin TEXT NOT NULL CHECK (origin IN ('continuous', "
           "'partial', 'preview', 'command', 'reprint')), reprint_of INTEGER, ended TEXT, how TEXT, "
           "labels_printed INTEGER, message TEXT, closed INTEGER NOT NULL DEFAULT 0)"
        << "CREATE TABLE labels (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL REFERENCES "
           "runs "
           "(id) ON DELETE CASCADE, number INTEGER NOT NULL, record_row INTEGER NOT NULL, code TEXT NOT "
           "NULL, "
           "text1 TEXT NOT NULL, text2 TEXT NOT NULL, price REAL, title1 TEXT NOT NULL, title2 TEXT NOT "
           "NULL, "
           "offset_x_mm REAL NOT NULL, offset_y_mm REAL NOT NULL, font_step_pt REAL NOT NULL, job_id "
           "INTEGER, "
           "job_uuid TEXT, state TEXT NOT NULL CHECK (state IN ('sent', 'accepted', 'completed', 'lost', "
           "'cancelled', 'unknown')), sent_at TEXT NOT NULL, accepted_at TEXT, settled_at TEXT, UNIQUE "
           "(run_id, number))"
        << "CREATE INDEX labels_by_code ON labels (code)"
        << "CREATE INDEX labels_by_state ON labels (run_id, state)"
        << "INSERT INTO meta VALUES ('journal_id', 'b3f1c2d4-0000-4000-8000-000000000001'), ('keep_days', "
           "'90')";
    // Run 1 is a command run that ended normally.
    firstSchema << QStringLiteral(
                       "INSERT INTO runs (started, user_name, host, pid, settings_dir, statement_digest, "
                       "printer, paper, dpi, row_from, origin, ended, how, labels_printed, message) "
                       "VALUES ('%1', 'clerk', 'shop', 1, '/s', 'd', 'QL', '62x29mm', 300, 1, "
                       "'command', '%1', 'finished', 1, '')")
                       .arg(now);
    // Run 2 is a partial run that was closed and never ended.
    firstSchema << QStringLiteral(
                       "INSERT INTO runs (started, user_name, host, pid, settings_dir, statement_digest, "
                       "printer, paper, dpi, row_from, origin, closed) VALUES ('%1', 'clerk', 'shop', "
                       "1, '/s', 'd', 'QL', '62x29mm', 300, 1, 'partial', 1)")
                       .arg(now);
    // An accepted label of run 1 with job 17.
    firstSchema << QStringLiteral(
                       "INSERT INTO labels (run_id, number, record_row, code, text1, text2, title1, "
                       "title2, offset_x_mm, offset_y_mm, font_step_pt, job_id, state, sent_at) "
                       "VALUES (1, 1, 1, '4901234567894', 'a', 'b', '', '', 0, 0, 0, 17, 'accepted', "
                       "'%1')")
                       .arg(now);
    firstSchema << "PRAGMA user_version = 1";
    QVERIFY(RawExec(path, firstSchema));
    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY2(opened, qPrintable(opened.error()));
    QCOMPARE(opened->notice, QString());
    Journal& journal = opened.value().journal;
    const Result<QList<JournalRun>> runs = journal.runs();
    QVERIFY2(runs, qPrintable(runs.error()));
    // Newest first, so at(0) is the partial run 2 and at(1) is the command run 1.
    QCOMPARE(runs->size(), 2);
    QCOMPARE(runs->at(0).start.origin, RunOrigin::Partial);
    QCOMPARE(runs->at(0).start.jobsNamed, false);
    QCOMPARE(runs->at(1).start.jobsNamed, true);
    const QList<JournalLabelRecord> labels = journal.labels(1).value();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0].jobId, std::optional<int>(17));
    QCOMPARE(labels[0].heldAtPausedPrinter, false);
    // The upgraded file takes new runs with what the first schema lacked.
    const qint64 run = journal.beginRun(SampleStart()).value();
    const qint64 label = journal.addLabel(run, SampleLabel(1)).value();
    QVERIFY(journal.labelAccepted(label, 18, {}, true));
    QCOMPARE(journal.run(run).value()->start, SampleStart());
    QCOMPARE(journal.labels(run).value().first().heldAtPausedPrinter, true);
    // Opening and writing new rows leave user_version at 1.
    QCOMPARE(RawValue(path, QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
}

void TestJournal::labelsByCode() {
    QTemporaryDir dir;
    Result<OpenedJournal> opened = Journal::open(dir.filePath("journal.sqlite"));
    QVERIFY2(opened, qPrintable(opened.error()));
    Journal& journal = opened.value().journal;
    const QString code = QStringLiteral("4512345678906");
    // The older run has one label with another code and one with the searched code, and it ends
    // before the newer run starts.
    const qint64 older =
        journal.beginRun(SampleStart(RunOrigin::Continuous, QStringLiteral("First"))).value();
    QVERIFY(journal.addLabel(older, SampleLabel(1)));
    const qint64 oldHit = journal.addLabel(older, SampleLabel(2, code)).value();
    QVERIFY(journal.endRun(older, {RunEndHow::Finished, 2, {}}));
    const qint64 newer = journal.beginRun(SampleStart(RunOrigin::Reprint, QStringLiteral("Second"))).value();
    const qint64 newHit = journal.addLabel(newer, SampleLabel(1, code)).value();

    const Result<QList<JournalLabelHit>> hits = journal.labelsByCode(code);
    QVERIFY(hits);
    QCOMPARE(hits->size(), 2);
    QCOMPARE(hits->at(0).label.id, newHit);
    QCOMPARE(hits->at(0).run.id, newer);
    QCOMPARE(hits->at(0).run.start.printer, QStringLiteral("Second"));
    QCOMPARE(hits->at(1).label.id, oldHit);
    QCOMPARE(hits->at(1).label.label, SampleLabel(2, code));
    QCOMPARE(hits->at(1).run.id, older);
    // Each hit carries its run with counts. Both labels of the older run are still sent, because
    // ending a run does not change its labels' states.
    QCOMPARE(hits->at(1).run.counts.sent, 2);
    // An unknown code gives an empty list, not an error.
    QCOMPARE(journal.labelsByCode(QStringLiteral("0000000000000"))->size(), 0);
}

// Two connections on one file, as two windows of one process each with its own run: every write of
// both lands, in its run and order.
void TestJournal::twoJournalsOneFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    Result<OpenedJournal> a = Journal::open(path);
    Result<OpenedJournal> b = Journal::open(path);
    QVERIFY2(a && b, qPrintable(a.error() + b.error()));
    const qint64 runA = a.value().journal.beginRun(SampleStart(RunOrigin::Continuous)).value();
    const qint64 runB = b.value().journal.beginRun(SampleStart(RunOrigin::Partial)).value();
    // The writes of the two connections alternate label by label. Run A's labels end completed and
    // run B's end accepted, so the counts show which connection each write came from.
    for (int n = 1; n <= 50; ++n) {
        const Result<qint64> la = a.value().journal.addLabel(runA, SampleLabel(n));
        const Result<qint64> lb =
            b.value().journal.addLabel(runB, SampleLabel(n, QStringLiteral("4900000000004")));
        QVERIFY2(la && lb, qPrintable(la.error() + lb.error()));
        QVERIFY(a.value().journal.setLabelState(la.value(), LabelState::Completed));
        QVERIFY(b.value().journal.labelAccepted(lb.value(), n, {}));
    }
    QVERIFY(a.value().journal.endRun(runA, {RunEndHow::Finished, 50, {}}));
    QVERIFY(b.value().journal.endRun(runB, {RunEndHow::Cancelled, 0, {}}));

    // A third connection reads what both wrote.
    Result<OpenedJournal> reader = Journal::open(path);
    QVERIFY(reader);
    const QList<JournalRun> runs = reader.value().journal.runs().value();
    QCOMPARE(Ids(runs), (QList<qint64>{runB, runA}));
    // at(1) is run A, which started first: 50 completed. Run B has 50 accepted.
    QCOMPARE(runs.at(1).counts, (LabelCounts{0, 0, 50, 0, 0, 0}));
    QCOMPARE(runs.at(0).counts, (LabelCounts{0, 50, 0, 0, 0, 0}));
    const QList<JournalLabelRecord> labels = reader.value().journal.labels(runB).value();
    QCOMPARE(labels.size(), 50);
    // The labels come back in the order they were added, numbers 1 to 50.
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(labels.at(n - 1).label.number, n);
}

// Two Tagmill processes print at the same moment, each writing its labels and states: none of them waits
// out the busy time, and every write of both is there.
void TestJournal::twoProcessesAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    // The journal is created before the children start, so they do not both try to create it.
    QVERIFY(Journal::open(path)); // made once, so that both children find it
    constexpr int Labels = 150;
    QProcess* first = StartChild(this, {"write", path, QString::number(Labels)});
    QProcess* second = StartChild(this, {"write", path, QString::number(Labels)});
    const auto stop = qScopeGuard([&] { StopChildren({first, second}); });
    // Each child announces its run and then waits for the ".go" file. Writing that file lets both
    // start their label writes at nearly the same moment.
    const QString runFirst = ReadLine(*first);
    const QString runSecond = ReadLine(*second);
    QVERIFY2(runFirst.startsWith("run ") && runSecond.startsWith("run "), qPrintable(runFirst + runSecond));
    QVERIFY(WriteAll(path + ".go", "go"));
    for (QProcess* p : {first, second}) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 qPrintable(QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError())));
    }

    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(opened);
    Journal& journal = opened.value().journal;
    QList<QList<qint64>> labelIds;
    // Each line reads "run N", so the id starts at the fifth character.
    for (const QString& line : {runFirst, runSecond}) {
        const qint64 id = line.mid(4).toLongLong();
        const JournalRun run = *journal.run(id).value();
        QCOMPARE(run.end->how, RunEndHow::Finished);
        QCOMPARE(run.counts, (LabelCounts{0, 0, Labels, 0, 0, 0}));
        QList<qint64> ids;
        const QList<JournalLabelRecord> labels = journal.labels(id).value();
        for (const JournalLabelRecord& l : labels)
            ids << l.id;
        labelIds << ids;
    }
    // Their writes went in between each other's: the two really wrote at once.
    QVERIFY2(labelIds[0].first() < labelIds[1].last() && labelIds[1].first() < labelIds[0].last(),
             "the two processes wrote one after the other");
}

// A run whose process was killed is unfinished; one another live process is printing is not, nor this
// process's own. A run becomes unfinished when its Journal goes, and is no longer once closed or adopted.
void TestJournal::killedRunUnfinished() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    QVERIFY(Journal::open(path));
    // Each "hold" child begins a run, adds three labels, announces the run and then blocks on its
    // stdin.
    QProcess* killed = StartChild(this, {"hold", path});
    QProcess* live = StartChild(this, {"hold", path});
    const auto stop = qScopeGuard([&] { StopChildren({killed, live}); });
    const QString killedLine = ReadLine(*killed);
    const QString liveLine = ReadLine(*live);
    QVERIFY2(killedLine.startsWith("run ") && liveLine.startsWith("run "), qPrintable(killedLine + liveLine));
    const qint64 killedRun = killedLine.mid(4).toLongLong();
    const qint64 liveRun = liveLine.mid(4).toLongLong();
    killed->kill(); // SIGKILL: nothing of the child's own runs
    QVERIFY(killed->waitForFinished(30000));

    // Held in an optional so that this Journal can be destroyed partway through the test, which
    // turns its run into an unfinished one.
    std::optional<OpenedJournal> mine;
    {
        Result<OpenedJournal> opened = Journal::open(path);
        QVERIFY(opened);
        mine.emplace(std::move(opened.value()));
    }
    const qint64 ownRun = mine->journal.beginRun(SampleStart()).value();
    Result<OpenedJournal> other = Journal::open(path);
    QVERIFY(other);
    Journal& journal = other.value().journal;
    // Both of this process's connections list only the killed run. The live child's run and this
    // process's own run are not listed.
    for (Journal* j : {&mine->journal, &journal}) {
        const Result<QList<JournalRun>> unfinished = j->unfinishedRuns();
        QVERIFY2(unfinished, qPrintable(unfinished.error()));
        QCOMPARE(Ids(unfinished.value()), QList<qint64>{killedRun});
        // The three labels of the killed run are still sent.
        QCOMPARE(unfinished->first().counts.sent, 3);
    }
    const Status closeLive = journal.closeRun(liveRun);
    QVERIFY(!closeLive);
    // The refusal to close a run that a live process holds names that process's pid.
    QVERIFY2(closeLive.error().contains(QString::number(live->processId())), qPrintable(closeLive.error()));
    QVERIFY(!journal.adoptRun(liveRun));

    // This process's own run, once its Journal is gone.
    mine.reset();
    // Once its Journal is gone, this process's own run is listed too, after the killed run: here
    // the older run comes first.
    QCOMPARE(Ids(journal.unfinishedRuns().value()), (QList<qint64>{killedRun, ownRun}));
    QVERIFY(journal.closeRun(ownRun));
    QVERIFY(journal.run(ownRun).value()->closed);
    // Taken over by another Journal, the killed run is live again, and ends there.
    QVERIFY(journal.adoptRun(killedRun));
    QVERIFY(journal.addLabel(killedRun, SampleLabel(4)));
    Result<OpenedJournal> third = Journal::open(path);
    QVERIFY(third);
    QCOMPARE(Ids(third.value().journal.unfinishedRuns().value()), QList<qint64>{});
    QVERIFY(!third.value().journal.closeRun(killedRun));
    QVERIFY(journal.endRun(killedRun, {RunEndHow::Finished, 4, {}}));

    // Closing the child's stdin ends its blocking read, so the child ends its run as finished with
    // three labels and exits with 0.
    live->closeWriteChannel(); // the live child ends its run
    QVERIFY(live->waitForFinished(30000));
    QCOMPARE(live->exitCode(), 0);
    QCOMPARE(journal.run(liveRun).value()->end->how, RunEndHow::Finished);
    QCOMPARE(Ids(journal.unfinishedRuns().value()), QList<qint64>{});
    // The "runs" folder beside the file holds per-run lock files, as pruneByAge also shows. None
    // are left once every run has ended or been closed.
    QCOMPARE(QDir(dir.filePath("runs")).entryList(QDir::Files), QStringList{});
}

void TestJournal::damagedFileMovedAside_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("garbage bytes") << "garbage";
    QTest::newRow("garbage with its log") << "garbage with log";
    QTest::newRow("truncated database") << "truncated";
    QTest::newRow("another program's database") << "foreign";
    QTest::newRow("schema of a newer version") << "newer";
}

// A file that is no journal is moved aside with its log, byte for byte, and a new journal started; the
// notice says where the old one went.
void TestJournal::damagedFileMovedAside() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    if (kind.startsWith("garbage")) {
        QByteArray garbage(20000, '\0');
        // A fixed byte pattern of 20000 bytes that no database header matches.
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char(i * 7 + 3);
        QVERIFY(WriteAll(path, garbage));
        if (kind == "garbage with log") {
            // Log and index files that are not SQLite's either. They must be moved aside with the
            // main file.
            QVERIFY(WriteAll(path + "-wal", "not a log"));
            QVERIFY(WriteAll(path + "-shm", "not an index"));
        }
    } else if (kind == "truncated" || kind == "newer") {
        {
            Result<OpenedJournal> opened = Journal::open(path, JournalSync::Normal);
            QVERIFY(opened);
            const qint64 run = opened.value().journal.beginRun(SampleStart()).value();
            // 400 labels make the file span many pages, so cutting it in half removes real data.
            for (int n = 1; n <= 400; ++n)
                QVERIFY(opened.value().journal.addLabel(run, SampleLabel(n)));
        }
        if (kind == "newer") {
            // A schema version this code does not know.
            QVERIFY(RawExec(path, {"PRAGMA user_version = 99"}));
        } else {
            QFile f(path);
            // Cuts the file to half its size.
            QVERIFY(f.resize(f.size() / 2));
        }
    } else {
        // A valid SQLite database, but one without the journal's tables.
        QVERIFY(RawExec(path, {"CREATE TABLE goods (bar TEXT, hi TEXT, mei TEXT, as2 REAL)",
                               "INSERT INTO goods VALUES ('4901234567894', 'a', 'b', 1)"}));
    }
    // Closing the journal's own connection must leave no -wal file. Only the "garbage with log"
    // case has one, and it decides which files are expected to move.
    QVERIFY(!QFile::exists(path + "-wal") || kind == "garbage with log");
    const QStringList suffixes =
        QFile::exists(path + "-wal") ? QStringList{"", "-wal", "-shm"} : QStringList{""};
    QList<QByteArray> before;
    for (const QString& suffix : suffixes)
        before << ReadAll(path + suffix);

    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY2(opened, qPrintable(opened.error()));
    // One moved file for each original: the main file plus its -wal and -shm when those existed.
    const QStringList aside = QDir(dir.path()).entryList({"journal.sqlite.damaged-*"}, QDir::Files);
    QCOMPARE(aside.size(), suffixes.size());
    const QString moved = dir.filePath(aside.first());
    // The suffix is eight digits, a dash and six digits.
    QVERIFY2(QRegularExpression("^journal\\.sqlite\\.damaged-\\d{8}-\\d{6}$").match(aside.first()).hasMatch(),
             qPrintable(aside.first()));
    for (qsizetype i = 0; i < suffixes.size(); ++i)
        QCOMPARE(ReadAll(moved + suffixes.at(i)), before.at(i));
    const QString& notice = opened->notice;
    // The notice names both the old place and the new one on a single line.
    QVERIFY2(notice.contains(path) && notice.contains(moved) && !notice.contains(u'\n'), qPrintable(notice));

    Journal& journal = opened.value().journal;
    const Result<qint64> run = journal.beginRun(SampleStart());
    QVERIFY2(run, qPrintable(run.error()));
    // The new journal holds only the run begun after the move.
    QCOMPARE(Ids(journal.runs().value()), QList<qint64>{run.value()});
    QCOMPARE(QuickCheck(path), QStringLiteral("ok"));
}

void TestJournal::damageFoundAfterOpen_data() {
    QTest::addColumn<bool>("checkedToday");
    QTest::newRow("read through today") << true;
    QTest::newRow("read through yesterday") << false;
}

// Pages in the middle of the file are overwritten. The file is read through once a day: checked
// yesterday, the open's check finds the damage and moves the file aside. Checked today, the first read
// that meets it notes it: met by the open's own pruning, the open tries once more and moves the file
// aside; met by a later read, that read fails with one line naming the file and the next open moves it.
// Nothing is ever deleted.
void TestJournal::damageFoundAfterOpen() {
    QFETCH(bool, checkedToday);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    qint64 run = 0;
    {
        Result<OpenedJournal> opened = Journal::open(path, JournalSync::Normal);
        QVERIFY(opened);
        run = opened.value().journal.beginRun(SampleStart()).value();
        for (int n = 1; n <= 400; ++n)
            QVERIFY(opened.value().journal.addLabel(run, SampleLabel(n)));
    }
    // With no log left after the close, every page sits in the main file that is damaged below.
    QVERIFY(!QFile::exists(path + "-wal"));
    if (!checkedToday)
        QVERIFY(RawExec(path, {"UPDATE meta SET value = '2026-01-01' WHERE key = 'checked'"}));
    QByteArray bytes = ReadAll(path);
    // Overwrites ten 4096-byte blocks starting at offset 16384. The start of the file, including
    // its header, stays intact, so opening alone does not reveal the damage.
    QVERIFY(bytes.size() > 16 * 4096);
    for (qsizetype i = 4 * 4096; i < 14 * 4096; ++i)
        bytes[i] = char(0xA5 ^ (i & 0xff));
    QVERIFY(WriteAll(path, bytes));
    const auto movedAside = [&] {
        return QDir(dir.path()).entryList({"journal.sqlite.damaged-*"}, QDir::Files);
    };

    Result<OpenedJournal> opened = Journal::open(path);
    // An open that succeeded without a notice has not met the damage. The first read that meets it
    // must fail on one line naming the file and move nothing; the next open moves the file aside.
    if (checkedToday && opened && opened->notice.isEmpty()) {
        const Result<QList<JournalLabelRecord>> labels = opened.value().journal.labels(run);
        QVERIFY(!labels);
        QVERIFY2(labels.error().contains(path) && !labels.error().contains(u'\n'),
                 qPrintable(labels.error()));
        QVERIFY(movedAside().isEmpty());
        opened = Journal::open(path);
    }
    QVERIFY2(opened, qPrintable(opened.error()));
    QVERIFY2(opened->notice.contains(path), qPrintable(opened->notice));
    QCOMPARE(movedAside().size(), 1);
    // The moved file holds exactly the damaged bytes, so nothing of the old journal was lost.
    QCOMPARE(ReadAll(dir.filePath(movedAside().first())), bytes);
    // A ".check" file beside the journal must not remain after the check.
    QVERIFY(!QFile::exists(path + ".check"));
    QVERIFY(opened.value().journal.beginRun(SampleStart()));
    QCOMPARE(QuickCheck(path), QStringLiteral("ok"));
}

// A journal another connection keeps locked is busy, not damaged: it stays where it is, and the open
// fails with a message naming it.
void TestJournal::lockedFileKeptInPlace() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    QVERIFY(Journal::open(path));
    const QByteArray bytes = ReadAll(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Exclusive locking mode plus an open exclusive transaction keep the file locked against
        // every other connection until the rollback.
        QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // The open fails while the lock is held, and the message names the file on one line.
        const Result<OpenedJournal> opened = Journal::open(path);
        QVERIFY(!opened);
        QVERIFY2(opened.error().contains(path) && !opened.error().contains(u'\n'),
                 qPrintable(opened.error()));
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // A busy file is neither moved aside nor changed, and it opens again once the lock is gone.
    QCOMPARE(QDir(dir.path()).entryList({"*.damaged-*"}, QDir::Files), QStringList{});
    QCOMPARE(ReadAll(path), bytes);
    QVERIFY(Journal::open(path));
}

void TestJournal::cannotCreate_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("a file where the folder goes") << "file";
}

// A journal that cannot be created is one clear message naming it, and nothing is left behind.
void TestJournal::cannotCreate() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString base = dir.filePath("base");
    QVERIFY(QDir().mkpath(base));
    // Gives the owner full access back on every exit, so QTemporaryDir can remove the folder.
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(dir.filePath("base"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (kind == "file") {
        // A plain file named "state" stands where the first folder of the path must be created.
        QVERIFY(WriteAll(base + "/state", "a file"));
    } else if (::geteuid() == 0) {
        // Root writes through any mode; the process's own folder of the proc file system takes no new folder.
        base = QStringLiteral("/proc/self");
    } else {
        // Read and execute only: the folder can be listed, but nothing can be created in it.
        QVERIFY(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // The folder's listing before the open is compared with the listing after, so no leftover from
    // the failed attempt may remain.
    const QStringList before = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString path = base + "/state/tagmill/journal.sqlite";
    const Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(!opened);
    QVERIFY2(opened.error().contains(path) && opened.error().contains(QStringLiteral("作成できません")) &&
                 !opened.error().contains(u'\n'),
             qPrintable(opened.error()));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// The disk fills up under a run (a file size limit in a second process): the label that cannot be
// written is refused with the journal's message and leaves nothing of itself; once there is room the
// same label is written and the file is sound.
void TestJournal::fullDisk() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    QProcess* child = StartChild(this, {"full", path});
    const auto stop = qScopeGuard([&] { StopChildren({child}); });
    // The child prints exactly three lines, in order: the run, the refused label, then the same
    // label written again.
    const QString run = ReadLine(*child);
    const QString refused = ReadLine(*child);
    const QString again = ReadLine(*child);
    QVERIFY(child->waitForFinished(60000));
    QVERIFY2(child->exitCode() == 0, qPrintable(QString::fromUtf8(child->readAllStandardError())));
    QVERIFY2(run.startsWith("run "), qPrintable(run));
    QVERIFY2(refused.startsWith("refused ") && refused.contains(path) &&
                 refused.contains(QStringLiteral("書き込めません")),
             qPrintable(refused));
    QVERIFY2(again.startsWith("written "), qPrintable(again));

    QCOMPARE(QuickCheck(path), QStringLiteral("ok"));
    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(opened);
    QCOMPARE(opened->notice, QString());
    const QList<JournalLabelRecord> labels = opened.value().journal.labels(run.mid(4).toLongLong()).value();
    // Three labels from before the limit, plus label 4, written once room returned. The refused
    // attempt left no row, so the count is 4 and every label equals its sample.
    QCOMPARE(labels.size(), 4);
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(labels.at(n - 1).label, SampleLabel(n));
}

FiveRuns TestJournal::makeFiveRuns(Journal& journal, const QString& path) {
    FiveRuns five;
    {
        // This connection closes at the end of the block, so run 0 has no Journal behind it: it is
        // the run cut short.
        Result<OpenedJournal> gone = Journal::open(path);
        five.ids << gone.value().journal.beginRun(SampleStart()).value();
        for (int n = 1; n <= 5; ++n)
            gone.value().journal.addLabel(five.ids.last(), SampleLabel(n));
    }
    // Run 1 is ended, run 2 closed, run 3 ended, and run 4 is left open in `journal`. The
    // addLabel, endRun and closeRun results are not checked.
    for (int i = 0; i < 4; ++i) {
        five.ids << journal.beginRun(SampleStart()).value();
        for (int n = 1; n <= 5; ++n)
            journal.addLabel(five.ids.last(), SampleLabel(n));
        if (i == 0 || i == 2)
            journal.endRun(five.ids.last(), {RunEndHow::Finished, 5, {}});
        else if (i == 1)
            journal.closeRun(five.ids.last());
    }
    return five;
}

void TestJournal::pruneByAge_data() {
    QTest::addColumn<int>("keepDays");
    // keepDays 0 keeps the default. daysLater moves "now" forward for the prune. `kept` lists the
    // places, oldest first, of the runs that must remain.
    QTest::addColumn<int>("daysLater");
    QTest::addColumn<QList<int>>("kept"); // of the five runs, oldest first
    QTest::newRow("inside the default 90 days") << 0 << 89 << QList<int>{0, 1, 2, 3, 4};
    // Past the days kept, only run 4 stays, because this process is still printing it.
    QTest::newRow("past the default 90 days") << 0 << 91 << QList<int>{4};
    QTest::newRow("inside 30 days") << 30 << 29 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("past 30 days") << 30 << 31 << QList<int>{4};
}

// Runs older than the days kept go, their labels and lock files with them, whatever their end; the
// run this process still prints stays.
void TestJournal::pruneByAge() {
    QFETCH(int, keepDays);
    QFETCH(int, daysLater);
    QFETCH(QList<int>, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(opened);
    Journal& journal = opened.value().journal;
    const FiveRuns five = makeFiveRuns(journal, path);
    QCOMPARE(journal.size()->runs, 5);
    QCOMPARE(journal.size()->labels, 25);
    // A new journal keeps the default number of days.
    QCOMPARE(journal.keepDays().value(), Journal::DefaultKeepDays);
    if (keepDays) {
        // setKeepDays prunes at once. All five runs are new, so none go.
        QCOMPARE(journal.setKeepDays(keepDays).value().runs, 0);
        QCOMPARE(journal.keepDays().value(), keepDays);
    }
    // Only run 0 is unfinished: its Journal closed without ending it.
    QCOMPARE(Ids(journal.unfinishedRuns().value()), QList<qint64>{five.ids.first()});

    // Pruning as if it were daysLater days from now. For example, with 30 days kept and 31 days
    // later, runs 0 to 3 go: 4 runs and 20 labels.
    const Result<PruneResult> pruned = journal.prune(QDateTime::currentDateTimeUtc().addDays(daysLater));
    QVERIFY2(pruned, qPrintable(pruned.error()));
    const QList<qint64> expected = KeptIds(five, kept);
    QCOMPARE(Ids(journal.runs().value()), expected);
    QCOMPARE(pruned->runs, 5 - kept.size());
    QCOMPARE(pruned->labels, 5 * (5 - kept.size()));
    QCOMPARE(journal.size()->labels, 5 * kept.size());
    // Labels of a pruned run read as an empty list, not as an error.
    for (const qint64 id : five.ids)
        if (!expected.contains(id))
            QCOMPARE(journal.labels(id)->size(), 0);
    // Only the lock of the run still printing is left.
    QCOMPARE(QDir(dir.filePath("runs")).entryList(QDir::Files).size(), 1);
}

void TestJournal::pruneBySize_data() {
    QTest::addColumn<int>("maxLabels");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("room for all") << 25 << QList<int>{0, 1, 2, 3, 4};
    // Bound 20 against 25 labels: one run must go. The oldest, run 0, is protected, so run 1 goes,
    // the oldest run that ended or closed.
    QTest::newRow("one run too many") << 20 << QList<int>{0, 2, 3, 4};
    // The oldest run was cut short and is younger than the days kept: it stays to be resumed.
    QTest::newRow("room for two") << 12 << QList<int>{0, 4};
    // Bound 0 cannot be met. The protected runs 0 and 4 stay with 10 labels, and the prune still
    // succeeds.
    QTest::newRow("room for none") << 0 << QList<int>{0, 4};
}

// Beyond the bound on labels the oldest ended or closed runs go first; a run cut short within the days
// kept, or one still printing, never.
void TestJournal::pruneBySize() {
    QFETCH(int, maxLabels);
    QFETCH(QList<int>, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(opened);
    Journal& journal = opened.value().journal;
    const FiveRuns five = makeFiveRuns(journal, path);
    QCOMPARE(journal.size()->runs, 5);
    QCOMPARE(journal.size()->labels, 25);
    // The prune runs at the present moment, so age removes nothing and only the label bound
    // decides.
    const Result<PruneResult> pruned = journal.prune(QDateTime::currentDateTimeUtc(), maxLabels);
    QVERIFY2(pruned, qPrintable(pruned.error()));
    const QList<qint64> expected = KeptIds(five, kept);
    QCOMPARE(Ids(journal.runs().value()), expected);
    QCOMPARE(pruned->labels, 5 * (5 - kept.size()));
    QCOMPARE(Ids(journal.unfinishedRuns().value()), QList<qint64>{five.ids.first()});
}

// Pruning gives the space back: the file (with its log) shrinks to about what is left.
void TestJournal::pruneGivesSpaceBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    Result<OpenedJournal> opened = Journal::open(path, JournalSync::Normal);
    QVERIFY(opened);
    Journal& journal = opened.value().journal;
    const qint64 run = journal.beginRun(SampleStart()).value();
    JournalLabel label = SampleLabel(1);
    // 300 wide characters take 900 bytes in UTF-8. Over 3000 labels that is about 2.7 MB, which is
    // enough to pass the 2,000,000-byte check.
    label.text2 = QString(300, u'長');
    for (int n = 1; n <= 3000; ++n) {
        label.number = n;
        QVERIFY(journal.addLabel(run, label));
    }
    QVERIFY(journal.endRun(run, {RunEndHow::Finished, 3000, {}}));
    // The file size plus its write-ahead log, since pruned pages might otherwise move from one to
    // the other rather than leave the disk.
    const auto onDisk = [&] { return QFileInfo(path).size() + QFileInfo(path + "-wal").size(); };
    const qint64 full = onDisk();
    QVERIFY2(full > 2'000'000, qPrintable(QString::number(full)));
    // 91 days later is past the default 90, so the ended run goes with all 3000 labels.
    QCOMPARE(journal.prune(QDateTime::currentDateTimeUtc().addDays(91))->labels, 3000);
    QVERIFY2(onDisk() < 100'000, qPrintable(QString::number(onDisk())));
    QCOMPARE(QuickCheck(path), QStringLiteral("ok"));
    // The journal still takes new runs after giving the space back.
    QVERIFY(journal.beginRun(SampleStart()));
}

void TestJournal::makeHistory(const QString& state, std::optional<OpenedJournal>& live) {
    // The same place where Tagmill() makes the program look, given that the state folder is
    // XDG_STATE_HOME.
    const QString path = state + "/tagmill/journal.sqlite";
    {
        Result<OpenedJournal> opened = Journal::open(path);
        QVERIFY(opened);
        Journal& journal = opened.value().journal;
        const qint64 ended =
            journal.beginRun(SampleStart(RunOrigin::Command, QStringLiteral("Label_QL800"))).value();
        // In a new file the first run id is 1, which is the number the history tests pass on the
        // command line.
        QCOMPARE(ended, 1);
        // Labels 1 and 2 share a code and end completed; label 3 has the searched code and ends
        // lost. Label 2 has no price, and the jobs are 41 to 43 with uuids urn:uuid:1 to 3.
        for (int n = 1; n <= 3; ++n) {
            JournalLabel l =
                SampleLabel(n, n == 3 ? QStringLiteral("4512345678906") : QStringLiteral("4901234567894"));
            if (n == 2)
                l.price.reset();
            const qint64 id = journal.addLabel(ended, l).value();
            QVERIFY(journal.labelAccepted(id, 40 + n, QStringLiteral("urn:uuid:%1").arg(n)));
            QVERIFY(journal.setLabelState(id, n == 3 ? LabelState::Lost : LabelState::Completed));
        }
        // The end stores 2 printed with a one-line message, which historyOfRun expects as its
        // second line.
        QVERIFY(
            journal.endRun(ended, {RunEndHow::Finished, 2, QStringLiteral("1枚が印刷されませんでした。")}));
        // Run 2 keeps one label and loses its Journal when this block ends, so the history shows
        // it as unfinished.
        const qint64 cut =
            journal.beginRun(SampleStart(RunOrigin::Continuous, QStringLiteral("Office"))).value();
        QVERIFY(journal.addLabel(cut, SampleLabel(1, QStringLiteral("4512345678906"))));
    }
    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(opened);
    // Run 3 stays running for as long as the caller keeps `live`. A QVERIFY failure here returns
    // only from this helper, which is why callers check currentTestFailed afterwards.
    live.emplace(std::move(opened.value()));
    const qint64 going =
        live->journal.beginRun(SampleStart(RunOrigin::Partial, QStringLiteral("Label_QL800"))).value();
    QVERIFY(live->journal.addLabel(going, SampleLabel(1)));
}

// Record texts reach the terminal's table without their control characters (an escape sequence, line
// breaks, NUL) and cut to the column; the JSON keeps them exactly. An ended run's printed count is the one
// it wrote at its end, though its labels still read "accepted".
void TestJournal::historyTableShowsTextsSafely() {
    QTemporaryDir state;
    // Holds an escape sequence, a CR LF pair, a NUL and the C1 character U+009B.
    const QString raw =
        QStringLiteral("\x1b[31mRED\r\nline") + QChar(0) + QStringLiteral("end") + QChar(0x9B);
    const QString huge(1000000, u'x');
    {
        Result<OpenedJournal> opened = Journal::open(state.path() + "/tagmill/journal.sqlite");
        QVERIFY(opened);
        Journal& journal = opened.value().journal;
        // Three labels, accepted but never settled. The run then ends claiming 3 printed.
        const qint64 run = journal.beginRun(SampleStart(RunOrigin::Command, QStringLiteral("Q"))).value();
        for (int n = 1; n <= 3; ++n) {
            JournalLabel label = SampleLabel(n);
            label.text1 = raw;
            label.text2 = huge;
            const qint64 id = journal.addLabel(run, label).value();
            QVERIFY(journal.labelAccepted(id, 40 + n, QStringLiteral("urn:uuid:%1").arg(n)));
        }
        QVERIFY(journal.endRun(run, {RunEndHow::Finished, 3, {}}));
    }
    const CliRun table = Tagmill({"history", "1"}, state.path());
    QCOMPARE(table.exitCode, 0);
    // A million-character text2 on each label must still leave the whole table under 2000
    // characters.
    QVERIFY2(table.out.size() < 2000, qPrintable(QString::number(table.out.size())));
    // Every character printed must be a newline or printable: at least a space, not DEL, and not
    // in the C1 range U+0080 to U+009F.
    for (const QChar c : table.out)
        QVERIFY2((c >= u' ' && c != QChar(0x7F) && !(c >= QChar(0x80) && c <= QChar(0x9F))) || c == u'\n',
                 qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
    // Control characters appear as the visible symbols standing for them, in place.
    QVERIFY2(table.out.contains(QStringLiteral("␛[31mRED␍␊line␀end")), qPrintable(table.out));
    // A long text is cut to its column and ends with an ellipsis.
    QVERIFY2(table.out.contains(QStringLiteral("xxx…")), qPrintable(table.out));

    const QJsonArray json = JsonArray(Tagmill({"history", "1", "--json"}, state.path()).out);
    QCOMPARE(json.size(), 3);
    // The JSON output carries both texts unchanged, including the control characters and the full
    // million characters.
    QCOMPARE(json[0].toObject().value("text1").toString(), raw);
    QCOMPARE(json[0].toObject().value("text2").toString(), huge);

    const CliRun runs = Tagmill({"history"}, state.path());
    const QStringList lines = runs.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // A header line plus the one run. Printed is the 3 stored at the end, with 0 lost and 0
    // cancelled.
    QVERIFY2(lines[1].contains(QRegularExpression("\\s3\\s+0\\s+0\\s")), qPrintable(lines[1]));
}

void TestJournal::journalNotWritable_data() {
    QTest::addColumn<bool>("folderReadable");
    QTest::newRow("a file only to read") << true;
    QTest::newRow("a folder that cannot be read") << false;
}

// A journal this user may read but not write is someone's history: never moved aside, shown as it is, and
// a run that would write to it is refused. One that cannot be read at all is no empty history: status 1.
void TestJournal::journalNotWritable() {
    QFETCH(bool, folderReadable);
    QTemporaryDir state;
    {
        // `live` is local to this block, so run 3 loses its Journal here. The history below shows
        // three runs and no running one.
        std::optional<OpenedJournal> live;
        makeHistory(state.path(), live);
        if (QTest::currentTestFailed())
            return;
    }
    const QString folder = state.path() + "/tagmill";
    const QString path = folder + "/journal.sqlite";
    const QByteArray before = ReadAll(path);
    // Root reads and writes through any mode: the commands run as another user, who owns the journal.
    const bool root = ::geteuid() == 0;
    const int user = root ? 65534 : -1;
    if (root) {
        // Others get search permission on the state folder, so that uid 65534 can reach the
        // tagmill folder inside it.
        QVERIFY(
            QFile::setPermissions(state.path(), QFile::permissions(state.path()) | QFileDevice::ExeOther));
        // Only the readable case hands the files to 65534. In the other case the folder stays
        // root's with mode 0700, so the other user cannot enter it.
        if (folderReadable)
            QVERIFY(RunTool("chown", {"-R", "65534:65534", state.path()}).isEmpty());
    }
    // Gives ownership and folder access back, so the checks at the end can read the file and
    // QTemporaryDir can remove it. The guard covers an early return from a failed check.
    const auto giveBack = [&] {
        if (root)
            RunTool("chown", {"-R", "0:0", state.path()});
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    auto restore = qScopeGuard(giveBack);
    // Owner-read only: the history can be shown, but nothing can be written.
    if (folderReadable)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    else if (!root)
        QVERIFY(QFile::setPermissions(folder, {}));

    const CliRun shown = Tagmill({"history"}, state.path(), user);
    if (folderReadable) {
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shown.err.contains(QStringLiteral("書き込めません")) &&
                     shown.err.contains(QStringLiteral("読むだけで表示します")),
                 qPrintable(shown.err));
        // A header plus the three runs.
        QCOMPARE(shown.out.split(u'\n', Qt::SkipEmptyParts).size(), 4);
        const CliRun reprint = Tagmill({"reprint", "1"}, state.path(), user);
        // A reprint would write to the journal, so it is refused with status 2 and the path.
        QCOMPARE(reprint.exitCode, 2);
        QVERIFY2(reprint.err.contains(path) && reprint.err.contains(QStringLiteral("書き込めません")),
                 qPrintable(reprint.err));
    } else {
        // A journal that cannot be read is reported as an error with status 1, not shown as an
        // empty history.
        QCOMPARE(shown.exitCode, 1);
        QVERIFY2(shown.err.contains(path) && shown.err.contains(QStringLiteral("読めません")),
                 qPrintable(shown.err));
    }
    // Run by hand and the guard dismissed, so that the final comparisons read the file under
    // normal permissions.
    giveBack();
    restore.dismiss();
    // Neither command moved the file aside or changed a byte of it.
    QCOMPARE(QDir(folder).entryList({"*.damaged-*"}, QDir::Files), QStringList{});
    QCOMPARE(ReadAll(path), before);
}

// The runs as a table: newest first, local times, printed / lost / cancelled, how each ended, and the
// columns aligned for a terminal, wide characters and all.
void TestJournal::historyTable() {
    QTemporaryDir state;
    std::optional<OpenedJournal> live;
    makeHistory(state.path(), live);
    if (QTest::currentTestFailed())
        return;
    const CliRun r = Tagmill({"history"}, state.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].contains(QStringLiteral("番号")) && lines[0].contains(QStringLiteral("印刷済")) &&
                 lines[0].contains(QStringLiteral("紛失")) && lines[0].contains(QStringLiteral("取消")),
             qPrintable(lines[0]));
    // Newest first: run 3 running, run 2 unfinished, run 1 ended. Cells split on whitespace give
    // the id, date, time, origin and printer, with the state last.
    const QList<QStringList> expected{
        {"3", QStringLiteral("部分印刷"), "Label_QL800", QStringLiteral("印刷中")},
        {"2", QStringLiteral("連続印刷"), "Office", QStringLiteral("未完了")},
        {"1", QStringLiteral("コマンド"), "Label_QL800", QStringLiteral("完了")},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QStringList cells = lines[i + 1].split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        QCOMPARE(cells.first(), expected[i][0]);
        // The started time read back through the live connection and converted to Asia/Tokyo must
        // match the date and time cells, as the program was run with that TZ.
        const QDateTime started = live->journal.run(cells.first().toLongLong()).value()->started;
        QCOMPARE(cells.at(1) + ' ' + cells.at(2),
                 started.toTimeZone(QTimeZone("Asia/Tokyo")).toString("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(cells.at(3), expected[i][1]);
        QCOMPARE(cells.at(4), expected[i][2]);
        QCOMPARE(cells.last(), expected[i][3]);
    }
    // Printed, lost and cancelled of the ended run.
    QVERIFY2(lines[3].contains(QRegularExpression("\\s2\\s+1\\s+0\\s")), qPrintable(lines[3]));
    // Every line's last column starts at the same place on the screen.
    QSet<int> starts;
    // The cut ends just after the last double space, where the last column starts. Every line must
    // give the same width, counting wide characters as two.
    for (const QString& line : lines)
        starts << Columns(line.left(line.lastIndexOf("  ") + 2));
    QCOMPARE(starts.size(), 1);
}

// For scripts: the runs, one run's labels and a code's labels as JSON arrays with fixed English keys.
void TestJournal::historyJson() {
    QTemporaryDir state;
    std::optional<OpenedJournal> live;
    makeHistory(state.path(), live);
    if (QTest::currentTestFailed())
        return;
    const CliRun runs = Tagmill({"history", "--json"}, state.path());
    QCOMPARE(runs.exitCode, 0);
    const QJsonArray runArray = JsonArray(runs.out);
    QCOMPARE(runArray.size(), 3);
    // The exact set of keys each run object must have, no more and no fewer.
    const QStringList runKeys{"budget",   "dpi",     "ended",
                              "from",     "host",    "how",
                              "id",       "labels",  "labels_printed",
                              "message",  "origin",  "paper",
                              "pid",      "printer", "reprint_of",
                              "settings", "started", "statement_digest",
                              "status",   "to",      "user"};
    QStringList sortedKeys = runKeys;
    sortedKeys.sort();
    for (const QJsonValue& v : runArray)
        QCOMPARE(Keys(v), sortedKeys);
    // Oldest last, so at(2) is run 1.
    const QJsonObject ended = runArray.at(2).toObject();
    QCOMPARE(ended["id"].toInteger(), 1);
    QCOMPARE(ended["origin"].toString(), "command");
    QCOMPARE(ended["status"].toString(), "ended");
    QCOMPARE(ended["how"].toString(), "finished");
    // The printed count stored at the end, 2 here.
    QCOMPARE(ended["labels_printed"].toInteger(), 2);
    QCOMPARE(ended["to"].toInteger(), 40);
    QCOMPARE(ended["dpi"].toInteger(), 300);
    QVERIFY(UtcStamp.match(ended["started"].toString()).hasMatch());
    QVERIFY(UtcStamp.match(ended["ended"].toString()).hasMatch());
    const QJsonObject counts = ended["labels"].toObject();
    QCOMPARE(counts["completed"].toInteger(), 2);
    QCOMPARE(counts["lost"].toInteger(), 1);
    QCOMPARE(counts["sent"].toInteger(), 0);
    // Run 2 is unfinished and has null end fields; run 3 is running.
    QCOMPARE(runArray.at(1)["status"].toString(), "unfinished");
    QVERIFY(runArray.at(1)["ended"].isNull() && runArray.at(1)["how"].isNull());
    QCOMPARE(runArray.at(0)["status"].toString(), "running");
    QCOMPARE(runArray.at(0)["origin"].toString(), "partial");

    const CliRun labels = Tagmill({"history", "1", "--json"}, state.path());
    QCOMPARE(labels.exitCode, 0);
    const QJsonArray labelArray = JsonArray(labels.out);
    QCOMPARE(labelArray.size(), 3);
    // The exact keys of a label object.
    QStringList labelKeys{"accepted_at", "code",   "font_step_pt", "id",          "job_id",
                          "job_uuid",    "number", "offset_x_mm",  "offset_y_mm", "price",
                          "row",         "run",    "sent_at",      "settled_at",  "state",
                          "text1",       "text2",  "title1",       "title2"};
    labelKeys.sort();
    QCOMPARE(Keys(labelArray.at(0)), labelKeys);
    const QJsonObject first = labelArray.at(0).toObject();
    QCOMPARE(first["number"].toInteger(), 1);
    // Label 1 sits on row 5, because of SampleLabel's offset of four.
    QCOMPARE(first["row"].toInteger(), 5);
    QCOMPARE(first["code"].toString(), "4901234567894");
    QCOMPARE(first["text1"].toString(), SampleLabel(1).text1);
    QCOMPARE(first["price"].toDouble(), 140.5);
    QCOMPARE(first["offset_y_mm"].toDouble(), -0.25);
    QCOMPARE(first["state"].toString(), "completed");
    // Label 1 was accepted with job 41 and uuid urn:uuid:1.
    QCOMPARE(first["job_id"].toInteger(), 41);
    QCOMPARE(first["job_uuid"].toString(), "urn:uuid:1");
    QVERIFY(UtcStamp.match(first["settled_at"].toString()).hasMatch());
    // Label 2 has no price, which comes out as JSON null.
    QVERIFY(labelArray.at(1)["price"].isNull());
    QCOMPARE(labelArray.at(2)["state"].toString(), "lost");

    const CliRun code = Tagmill({"history", "--code", "4512345678906", "--json"}, state.path());
    QCOMPARE(code.exitCode, 0);
    const QJsonArray hits = JsonArray(code.out);
    // Both labels with the code, newest run first: run 2's label, then label 3 of run 1.
    QCOMPARE(hits.size(), 2);
    QCOMPARE(hits.at(0)["run"].toInteger(), 2);
    QCOMPARE(hits.at(0)["run_origin"].toString(), "continuous");
    QCOMPARE(hits.at(0)["run_printer"].toString(), "Office");
    QCOMPARE(hits.at(1)["run"].toInteger(), 1);
    QCOMPARE(hits.at(1)["number"].toInteger(), 3);
    // No hits gives an empty array followed by a newline.
    QCOMPARE(Tagmill({"history", "--code", "0000000000000", "--json"}, state.path()).out,
             QStringLiteral("[]\n"));
}

// One run's labels as a table under a line about the run; a code's labels with their runs.
// How a run ended is stored, listed and shown by its word; a later release's word reads as unknown and
// reaches the history unchanged.
void TestJournal::runEndWords_data() {
    // `stored` is the word in the runs table, and `shown` is what the table output must contain.
    QTest::addColumn<RunEndHow>("how");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("finished") << RunEndHow::Finished << "finished" << QStringLiteral("完了");
    QTest::newRow("cancelled") << RunEndHow::Cancelled << "cancelled" << QStringLiteral("中止");
    QTest::newRow("failed") << RunEndHow::Failed << "failed" << QStringLiteral("失敗");
    QTest::newRow("budget") << RunEndHow::Budget << "budget" << QStringLiteral("上限");
    // A word this code does not know: it reads as Unknown and must come out unchanged in the JSON
    // and in the table.
    QTest::newRow("later release") << RunEndHow::Unknown << "paused"
                                   << "paused";
}

void TestJournal::runEndWords() {
    QFETCH(RunEndHow, how);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QTemporaryDir state;
    const QString path = state.path() + "/tagmill/journal.sqlite";
    {
        Result<OpenedJournal> opened = Journal::open(path);
        QVERIFY(opened);
        const qint64 run = opened.value().journal.beginRun(SampleStart()).value();
        // endRun cannot write Unknown, so that row ends as Failed, and its stored word is
        // overwritten below.
        QVERIFY(
            opened.value().journal.endRun(run, {how == RunEndHow::Unknown ? RunEndHow::Failed : how, 0, {}}));
    }
    if (how == RunEndHow::Unknown)
        QVERIFY(RawExec(path, {QStringLiteral("UPDATE runs SET how = '%1'").arg(stored)}));
    // Checks the raw column first, so the reads below are known to start from this exact word.
    QCOMPARE(RawValue(path, QStringLiteral("SELECT how FROM runs")), stored);

    Result<OpenedJournal> opened = Journal::open(path);
    QVERIFY(opened);
    const RunEnd end = opened.value().journal.run(1).value()->end.value();
    QCOMPARE(end.how, how);
    // howName gives back the stored word even for an Unknown end.
    QCOMPARE(end.howName(), stored);
    const CliRun json = Tagmill({"history", "--json"}, state.path());
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(JsonArray(json.out).at(0)["how"].toString(), stored);
    const CliRun table = Tagmill({"history"}, state.path());
    QCOMPARE(table.exitCode, 0);
    QVERIFY2(table.out.contains(shown), qPrintable(table.out));
}

void TestJournal::historyOfRun() {
    QTemporaryDir state;
    std::optional<OpenedJournal> live;
    makeHistory(state.path(), live);
    if (QTest::currentTestFailed())
        return;
    const CliRun r = Tagmill({"history", "1"}, state.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Six lines: the run, its message, the column header and the three labels.
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].startsWith(QStringLiteral("印刷 1 ")) && lines[0].contains("Label_QL800") &&
                 lines[0].contains(QStringLiteral("行 5〜40")) && lines[0].contains(QStringLiteral("完了")),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("1枚が印刷されませんでした。"));
    for (const char* column : {"番号", "行", "コード", "文字1", "文字2", "価格", "状態", "ジョブ", "時刻"})
        QVERIFY2(lines[2].contains(QString::fromUtf8(column)), qPrintable(lines[2]));
    // The job number must stand as a cell of its own, with a space on each side.
    QVERIFY2(lines[3].contains("4901234567894") && lines[3].contains(QStringLiteral("しょうゆ味")) &&
                 lines[3].contains("140.5") && lines[3].contains(QStringLiteral("印刷済")) &&
                 lines[3].contains(" 41 "),
             qPrintable(lines[3]));
    // Label 2 has no price, so 140.5 must not appear on its line.
    QVERIFY2(!lines[4].contains("140.5"), qPrintable(lines[4]));
    QVERIFY2(lines[5].contains("4512345678906") && lines[5].contains(QStringLiteral("紛失")),
             qPrintable(lines[5]));

    const CliRun code = Tagmill({"history", "--code", "4512345678906"}, state.path());
    QCOMPARE(code.exitCode, 0);
    const QStringList hits = code.out.split(u'\n', Qt::SkipEmptyParts);
    // A header plus the two hits: run 2's label, still sent, then run 1's lost label.
    QCOMPARE(hits.size(), 3);
    QVERIFY2(hits[0].startsWith(QStringLiteral("印刷")), qPrintable(hits[0]));
    QVERIFY2(hits[1].trimmed().startsWith("2 ") && hits[1].contains(QStringLiteral("送信中")),
             qPrintable(hits[1]));
    QVERIFY2(hits[2].trimmed().startsWith("1 ") && hits[2].contains(QStringLiteral("紛失")),
             qPrintable(hits[2]));
}

// --keep-days stores the days in the journal, prunes at once and says what is kept.
void TestJournal::historyKeepDays() {
    QTemporaryDir state;
    std::optional<OpenedJournal> live;
    makeHistory(state.path(), live);
    if (QTest::currentTestFailed())
        return;
    const CliRun r = Tagmill({"history", "--keep-days", "30"}, state.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // One line of output. All runs are new, so the immediate prune keeps all 3 runs and their 5
    // labels (3 + 1 + 1).
    QCOMPARE(r.out.count(u'\n'), 1);
    QVERIFY2(r.out.contains(QStringLiteral("30日")) && r.out.contains(QStringLiteral("印刷 3 件")) &&
                 r.out.contains(QStringLiteral("ラベル 5 枚")),
             qPrintable(r.out));
    // The days are stored in the file, so the live connection of this process reads the new value.
    QCOMPARE(live->journal.keepDays().value(), 30);
}

// No journal yet: nothing to show, and looking creates none.
void TestJournal::historyWithoutJournal() {
    QTemporaryDir state;
    const CliRun table = Tagmill({"history"}, state.path());
    QCOMPARE(table.exitCode, 0);
    QCOMPARE(table.out, QString());
    // Exactly one line on stderr explains that there is no journal yet.
    QCOMPARE(table.err.count(u'\n'), 1);
    const CliRun json = Tagmill({"history", "--json"}, state.path());
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.out, QStringLiteral("[]\n"));
    // With no journal there is no run 1, so asking for it is a usage error with status 2.
    QCOMPARE(Tagmill({"history", "1"}, state.path()).exitCode, 2);
    // Looking left nothing behind, not even the tagmill folder.
    QCOMPARE(QDir(state.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

void TestJournal::historyUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // Each row gives the arguments and a fragment that the one-line error must contain. The
    // journal from makeHistory exists, so every failure here comes from the arguments themselves.
    QTest::newRow("unknown run") << QStringList{"history", "99"}
                                 << QStringLiteral("番号 99 の印刷はありません");
    QTest::newRow("run 0") << QStringList{"history", "0"} << QStringLiteral("「0」");
    QTest::newRow("run not a number") << QStringList{"history", "x1"} << QStringLiteral("「x1」");
    QTest::newRow("two runs") << QStringList{"history", "1", "2"} << QStringLiteral("余分な引数");
    QTest::newRow("run and code") << QStringList{"history", "1", "--code", "4901234567894"}
                                  << QStringLiteral("--code");
    QTest::newRow("code without value")
        << QStringList{"history", "--code"} << QStringLiteral("--code の後に値");
    QTest::newRow("keep no days") << QStringList{"history", "--keep-days", "0"} << QStringLiteral("「0」");
    QTest::newRow("keep days and more")
        << QStringList{"history", "--keep-days", "5", "--json"} << QStringLiteral("--keep-days");
    QTest::newRow("settings of print") << QStringList{"history", "--settings", "/tmp"}
                                       << QStringLiteral("--settings は history では使えません");
    QTest::newRow("json with print") << QStringList{"print", "--json"}
                                     << QStringLiteral("--json は history でだけ");
    QTest::newRow("unknown option") << QStringList{"history", "--all"} << QStringLiteral("「--all」");
}

void TestJournal::historyUsage() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QTemporaryDir state;
    std::optional<OpenedJournal> live;
    makeHistory(state.path(), live);
    if (QTest::currentTestFailed())
        return;
    // Every row must exit with 2, print nothing on stdout and write exactly one line on stderr.
    const CliRun r = Tagmill(args, state.path());
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(err) && r.err.count(u'\n') == 1, qPrintable(r.err));
}

namespace {

// The second Tagmill process of the tests: `--journal-child MODE PATH [N]`. It writes what the test
// waits for on standard output, one line each.
int Child(const QStringList& args) {
    // The mode picks the scenario and the path names the journal. "write" also takes a label
    // count.
    const QString mode = args.value(0);
    const QString path = args.value(1);
    // Each line is flushed at once, because stdout is a pipe and the test's ReadLine waits for
    // complete lines.
    const auto say = [](const QString& line) {
        std::fputs(qPrintable(line + u'\n'), stdout);
        std::fflush(stdout);
    };
    // Every mode opens the journal and begins a run first. A failure there is reported as an
    // "error" line with status 1.
    Result<OpenedJournal> opened = Journal::open(path);
    if (!opened) {
        say(QStringLiteral("error ") + opened.error());
        return 1;
    }
    Journal& journal = opened.value().journal;
    const Result<qint64> run = journal.beginRun(SampleStart());
    if (!run) {
        say(QStringLiteral("error ") + run.error());
        return 1;
    }
    const auto fail = [&](const QString& error) {
        say(QStringLiteral("error ") + error);
        return 1;
    };

    // "hold" adds three labels, announces the run and then blocks until the test closes stdin or
    // kills this process.
    if (mode == QLatin1String("hold")) {
        for (int n = 1; n <= 3; ++n)
            if (Result<qint64> l = journal.addLabel(run.value(), SampleLabel(n)); !l)
                return fail(l.error());
        say(QStringLiteral("run %1").arg(run.value()));
        // Printing until the test closes standard input, or kills this process.
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return fail(QStringLiteral("stdin"));
        // Returns only at end of input, when the test closes the write channel.
        in.readAll();
        const Status ended = journal.endRun(run.value(), {RunEndHow::Finished, 3, {}});
        return ended ? 0 : fail(ended.error());
    }

    // "write" announces the run first, then waits for the go file before writing, so both children
    // start together.
    if (mode == QLatin1String("write")) {
        say(QStringLiteral("run %1").arg(run.value()));
        // Checks every 2 ms until the test writes the file.
        while (!QFile::exists(path + QStringLiteral(".go")))
            QThread::msleep(2);
        const int count = args.value(2).toInt();
        // Each label is added, accepted with job n and completed: three writes per label.
        for (int n = 1; n <= count; ++n) {
            const Result<qint64> l = journal.addLabel(run.value(), SampleLabel(n));
            if (!l)
                return fail(l.error());
            if (Status s = journal.labelAccepted(l.value(), n, {}); !s)
                return fail(s.error());
            if (Status s = journal.setLabelState(l.value(), LabelState::Completed); !s)
                return fail(s.error());
            // The pause lets the other process's writes fall between this one's.
            QThread::msleep(1); // the label prints meanwhile
        }
        const Status ended = journal.endRun(run.value(), {RunEndHow::Finished, count, {}});
        return ended ? 0 : fail(ended.error());
    }

    // "full" adds three labels, then forbids any file from growing while it tries label 4, and
    // tries again after lifting the limit.
    if (mode == QLatin1String("full")) {
        say(QStringLiteral("run %1").arg(run.value()));
        for (int n = 1; n <= 3; ++n)
            if (Result<qint64> l = journal.addLabel(run.value(), SampleLabel(n)); !l)
                return fail(l.error());
        // No file may grow: every write fails as on a full disk.
        rlimit old{};
        if (::getrlimit(RLIMIT_FSIZE, &old) != 0)
            return fail(QStringLiteral("getrlimit"));
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old;
        // A soft limit of 0 bytes, with the hard limit unchanged so the old limit can be put back.
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0)
            return fail(QStringLiteral("setrlimit"));
        const Result<qint64> refused = journal.addLabel(run.value(), SampleLabel(4));
        // The limit is restored before anything is printed, so the "refused" line and the retry
        // run with normal limits.
        if (::setrlimit(RLIMIT_FSIZE, &old) != 0)
            return fail(QStringLiteral("setrlimit"));
        say(refused ? QStringLiteral("written while full") : QStringLiteral("refused ") + refused.error());
        // The same label 4 again, now that files may grow.
        const Result<qint64> again = journal.addLabel(run.value(), SampleLabel(4));
        say(again ? QStringLiteral("written %1").arg(again.value())
                  : QStringLiteral("error ") + again.error());
        return 0;
    }
    // An unknown mode is reported as an error with status 1.
    return fail(QStringLiteral("unknown mode ") + mode);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // A child run never reaches QTest, so the child arguments are not parsed as test options.
    if (args.size() > 1 && args.at(1) == QLatin1String("--journal-child"))
        return Child(args.mid(2));
    TestJournal test;
    // Otherwise the tests run, and the command line selects test functions and rows as usual.
    return QTest::qExec(&test, argc, argv);
}

#include "test_journal.moc"
