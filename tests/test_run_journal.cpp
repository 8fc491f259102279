// What printed survives Tagmill's own abnormal end: a command line run killed with SIGKILL goes on with
// --resume so that every row reaches the printer exactly once, judged by the labels the printers received
// and scanned; a journal that cannot be written prints nothing unwritten.
#include "journal/journal.h"
#include "settings/records.h"
#include "support/cups_queue.h"
#include "support/fixtures.h"
#include "support/label_dots.h"
#include "support/label_queues.h"
#include "support/print_run_fixture.h"
#include "support/zpl_listener.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// A run of the command line with the journal in `state`.
struct Tagmill {
    QProcess process;
    QString err;
    // `blocks`: a file size limit (ulimit -f), 0 for none.
    Tagmill(const QString& state, const QStringList& arguments, int blocks = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", state);
        process.setProcessEnvironment(env);
        if (blocks == 0)
            process.start(QStringLiteral(TAGMILL_EXECUTABLE), arguments);
        else
            process.start("sh",
                          QStringList{"-c", QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(blocks),
                                      QStringLiteral(TAGMILL_EXECUTABLE)} +
                              arguments);
    }
    // Reads what it said until `done` holds or it ends, up to `seconds`.
    bool waitUntil(const std::function<bool()>& done, int seconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            err += QString::fromUtf8(process.readAllStandardError());
            if (done() || process.state() == QProcess::NotRunning)
                return done();
            QTest::qWait(50);
        }
        return false;
    }
    int finish() {
        process.waitForFinished(180000);
        err += QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// A class of two ZPL printers on the tests' listeners, and settings whose records are `rows` in SQLite.
struct ClassAndRecords {
    ZplListener first;
    ZplListener second;
    LabelPrinterOfKind queue{QStringLiteral("class"), first, second};
    SettingsFixture settings;
    QString database = settings.temp.filePath(QStringLiteral("goods.db"));
    bool ready = false;

    explicit ClassAndRecords(const QList<SampleRow>& rows) {
        if (!first.listening() || !second.listening() || !queue.created)
            return;
        WriteSampleDatabase(database, rows);
        ready = WriteDatabaseSettings(settings.dir(),
                                      {"sqlite:" + database, {}, {}, "EMP", "select bar,hi,mei,as2 from "})
                    .ok();
    }
    int jobs() const { return int(first.jobs().size() + second.jobs().size()); }
    // Pauses the class; it prints again when the fixture goes.
    bool pause() const { return paused = RunCupsCommand("cupsdisable", {queue.name}); }
    ~ClassAndRecords() {
        if (paused)
            RunCupsCommand("cupsenable", {queue.name});
    }
    ClassAndRecords(const ClassAndRecords&) = delete;
    ClassAndRecords& operator=(const ClassAndRecords&) = delete;
    mutable bool paused = false;
};

// The labels the journal in `state` holds, as another process writes them; 0 while it cannot be read.
qint64 LabelsWritten(const QString& state) {
    const QString name = QStringLiteral("labels-written");
    qint64 count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(state + "/tagmill/journal.sqlite");
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM labels")) && q.next())
            count = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// The codes of the rows a text names as "N-M、K" in the first group of `line`.
QSet<QString> RowsNamed(const QString& text, const QList<SampleRow>& rows, const QRegularExpression& line) {
    QSet<QString> codes;
    for (const QRegularExpressionMatch& m : line.globalMatch(text))
        for (const QString& part : m.captured(1).split(u'、')) {
            const QStringList ends = part.split(u'-');
            for (int row = ends.first().toInt(); row <= ends.last().toInt(); ++row)
                if (row >= 1 && row <= rows.size())
                    codes.insert("EAN-13:" + rows[row - 1].code);
        }
    return codes;
}

// The codes of the rows a text names as "N-M、K行目のラベルは" followed by `said`.
QSet<QString> RowsSaid(const QString& text, const QList<SampleRow>& rows, const QString& said) {
    return RowsNamed(text, rows, QRegularExpression(QStringLiteral("([0-9、-]+)行目のラベルは") + said));
}

// The rows a text names as "N-M、K行目のラベルは印刷されたかどうか分かりません".
QSet<QString> RowsInDoubt(const QString& text, const QList<SampleRow>& rows) {
    return RowsSaid(text, rows, QStringLiteral("印刷されたかどうか分かりません"));
}

// After an end that left labels in doubt: no row reached the printers twice, and every row that did not
// reach them is one the run named in doubt. `wrong` says what is not so.
bool NoneTwiceNamedMissing(const LabelPrinterOfKind& queue, const QList<SampleRow>& rows, const QString& told,
                           const QString& scans, QString& wrong) {
    const QSet<QString> inDoubt = RowsInDoubt(told, rows);
    queue.waitForLabels(int(rows.size() - inDoubt.size()));
    QTest::qWait(1000);
    const QList<QImage> labels = queue.waitForLabels(0);
    QStringList scanned;
    for (qsizetype i = 0; i < labels.size(); ++i)
        scanned << Scan(labels[i], QStringLiteral("%1-%2.png").arg(scans).arg(i));
    for (const SampleRow& row : rows) {
        const QString code = "EAN-13:" + row.code;
        const qsizetype times = scanned.count(code);
        if (times > 1 || (times == 0 && !inDoubt.contains(code)))
            wrong += QStringLiteral("%1 printed %2 times\n").arg(code).arg(times);
    }
    if (scanned.size() < rows.size() - inDoubt.size())
        wrong += QStringLiteral("%1 labels, %2 in doubt\n").arg(scanned.size()).arg(inDoubt.size());
    return wrong.isEmpty();
}

} // namespace

class TestRunJournal : public QObject {
    Q_OBJECT
private slots:
    void killedRunResumes_data();
    void killedRunResumes();
    void killedWithSchedulerResumes_data();
    void killedWithSchedulerResumes();
    void schedulerWithoutHistory_data();
    void schedulerWithoutHistory();
    void schedulerRestartNamesTwice();
    void resumeOverDeletedRowRefused();
    void quietRunSaysNothingWhileWaiting();
    void killedReprintGoesOnFromJournal_data();
    void killedReprintGoesOnFromJournal();
    void oneJobAfterRunOfSameCode();
    void oneJobHalfNotedPrintsOnce();
    void reprintStopsOnSignal_data();
    void reprintStopsOnSignal();
    void unwritableJournalPrintsNothing();
    void fullJournalStopsRun();
    void twoProcessesAtOnce();
    void reprintKeepsOldValues();

private:
    QTemporaryDir m_dir;
};

void TestRunJournal::killedRunResumes_data() {
    QTest::addColumn<bool>("paused"); // killed while its labels wait at a paused printer, or as it prints
    QTest::addColumn<bool>("oneJob"); // its labels are pages of one job, sent at the end
    QTest::newRow("waiting at a paused class") << true << false;
    QTest::newRow("while printing") << false << false;
    QTest::newRow("one job, while drawing") << false << true;
}

// The run is killed part-way; the next `tagmill print` names it, and --resume prints the rest: every row
// reaches the printers once.
void TestRunJournal::killedRunResumes() {
    QFETCH(bool, paused);
    QFETCH(bool, oneJob);
    const int count = 45;
    const QList<SampleRow> rows = SampleRows(count);
    const ClassAndRecords fx(rows);
    const QStringList jobs = oneJob ? QStringList{"--one-job"} : QStringList{};
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    const LabelPrinterOfKind& queue = fx.queue;
    const SettingsFixture& settings = fx.settings;
    QTemporaryDir state;
    if (paused)
        QVERIFY(RunCupsCommand("cupsdisable", {queue.name}));
    {
        Tagmill killed(state.path(),
                       QStringList{"print", "--settings", settings.dir(), "--printer", queue.name} + jobs);
        // A single job reaches the printers only at the end: killed once labels are written down.
        const bool reached =
            paused ? killed.waitUntil([&] { return killed.err.contains("の印刷を待っています"); }, 120)
            : oneJob ? killed.waitUntil([&] { return LabelsWritten(state.path()) >= 3; }, 120)
                     : killed.waitUntil([&] { return fx.jobs() >= 3; }, 120);
        QVERIFY2(reached, qPrintable(killed.err));
        QVERIFY(::kill(pid_t(killed.process.processId()), SIGKILL) == 0);
        QVERIFY(killed.process.waitForFinished(10000));
    }
    if (oneJob)
        QCOMPARE(fx.jobs(), 0);
    if (paused)
        QVERIFY(RunCupsCommand("cupsenable", {queue.name}));

    // Any print names the run first; a PDF is not the run's resumption.
    Tagmill told(state.path(), {"print", "--settings", settings.dir(), "--pdf", m_dir.filePath("told.pdf")});
    QCOMPARE(told.finish(), 0);
    QVERIFY2(told.err.contains("前回の印刷（印刷番号 1、") &&
                 told.err.contains("プリンター「" + queue.name + "」") &&
                 told.err.contains("tagmill print --resume で"),
             qPrintable(told.err));

    Tagmill resumed(state.path(),
                    QStringList{"print", "--settings", settings.dir(), "--printer", queue.name, "--resume"} +
                        jobs);
    QCOMPARE(resumed.finish(), 0);
    QVERIFY2(resumed.err.contains("行目から続きを印刷します。"), qPrintable(resumed.err));
    // Nothing of a single job that was never sent is in doubt.
    QVERIFY2(!oneJob || resumed.err.contains("1行目から続きを印刷します。"), qPrintable(resumed.err));
    // Once resumed, the run is over: nothing is said of it again.
    Tagmill after(state.path(),
                  {"print", "--settings", settings.dir(), "--pdf", m_dir.filePath("after.pdf")});
    QCOMPARE(after.finish(), 0);
    QVERIFY2(!after.err.contains("前回の印刷"), qPrintable(after.err));

    const QString wrong =
        EachRowOnce(queue, rows, m_dir.filePath(QStringLiteral("resumed-%1-%2").arg(paused).arg(oneJob)));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestRunJournal::killedWithSchedulerResumes_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("waiting at a paused class") << true;
    QTest::newRow("while printing") << false;
}

// Tagmill and the scheduler are killed together; the scheduler comes back without the jobs it had not
// written down. Labels that waited at a paused class never reached a printer: --resume prints them again,
// and every row reaches the printers once. Labels that may have reached one are named, never printed
// twice.
void TestRunJournal::killedWithSchedulerResumes() {
    QFETCH(bool, paused);
    PrivateScheduler scheduler;
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    const SchedulerOverride ours(scheduler.server());
    const int count = 45;
    const QList<SampleRow> rows = SampleRows(count);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    const LabelPrinterOfKind& queue = fx.queue;
    const SettingsFixture& settings = fx.settings;
    if (paused)
        QVERIFY(RunCupsCommand("cupsdisable", {queue.name}));
    // Written down now, so that the class and its pause survive the kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    QTemporaryDir state;
    {
        Tagmill killed(state.path(), {"print", "--settings", settings.dir(), "--printer", queue.name});
        const bool reached =
            paused ? killed.waitUntil([&] { return killed.err.contains("の印刷を待っています"); }, 120)
                   : killed.waitUntil([&] { return fx.jobs() >= 3; }, 120);
        QVERIFY2(reached, qPrintable(killed.err));
        QVERIFY(::kill(pid_t(killed.process.processId()), SIGKILL) == 0);
        QVERIFY(scheduler.kill());
        // Waiting for the scheduler to go may have seen Tagmill go already.
        QVERIFY(killed.process.state() == QProcess::NotRunning || killed.process.waitForFinished(10000));
    }
    QVERIFY(scheduler.start());

    Tagmill resumed(state.path(),
                    {"print", "--settings", settings.dir(), "--printer", queue.name, "--resume"});
    if (!paused) {
        QCOMPARE(resumed.finish(), 0);
        // The labels the scheduler forgot were taken before it died.
        QVERIFY2(resumed.err.contains("受け付けた最後のラベルは"), qPrintable(resumed.err));

        QString wrong;
        QVERIFY2(
            NoneTwiceNamedMissing(queue, rows, resumed.err, m_dir.filePath("with-scheduler-printing"), wrong),
            qPrintable(wrong + u'\n' + resumed.err));
        return;
    }
    QVERIFY2(resumed.waitUntil([&] { return resumed.err.contains("の印刷を待っています"); }, 120),
             qPrintable(resumed.err));
    // Nothing was printed before: the run goes on from its first row, and no row is left in doubt.
    QVERIFY2(resumed.err.contains("1-31行目のラベルは印刷されていません。") &&
                 resumed.err.contains("1行目から続きを印刷します。") &&
                 !resumed.err.contains("印刷されたかどうか分かりません"),
             qPrintable(resumed.err));
    QVERIFY(RunCupsCommand("cupsenable", {queue.name}));
    QCOMPARE(resumed.finish(), 0);
    const QString wrong = EachRowOnce(queue, rows, m_dir.filePath(QStringLiteral("with-scheduler")));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestRunJournal::schedulerWithoutHistory_data() {
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("healthy run") << false << false;
    QTest::newRow("killed, last job not written down") << true << false;
    QTest::newRow("killed, scheduler restarted") << true << true;
}

// A scheduler that keeps no job history forgets each job as soon as it printed. A healthy run still ends
// well. After a kill that left a printed label without its job written down (a slow disk), --resume finds
// it printed; when the scheduler restarted too, nothing proves it was not, and it is named, not printed
// again. Every row reaches the printers once, or is named.
void TestRunJournal::schedulerWithoutHistory() {
    QFETCH(bool, killed);
    QFETCH(bool, restarted);
    PrivateScheduler scheduler(QStringLiteral("PreserveJobHistory No"));
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    const SchedulerOverride ours(scheduler.server());
    const QList<SampleRow> rows = SampleRows(40);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    // Written down now, so that the class survives a kill.
    QVERIFY(scheduler.shutDown());
    QVERIFY(scheduler.start());
    QTemporaryDir state;
    const QStringList print{"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name};
    if (!killed) {
        Tagmill run(state.path(), print);
        const int status = run.finish();
        QVERIFY2(status == 0 && !run.err.contains(QStringLiteral("分かりません")), qPrintable(run.err));
        const QString wrong = EachRowOnce(fx.queue, rows, m_dir.filePath(QStringLiteral("no-history")));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        return;
    }
    {
        Tagmill run(state.path(), print);
        QVERIFY(run.waitUntil([&] { return fx.jobs() >= 3; }, 120));
        QVERIFY(::kill(pid_t(run.process.processId()), SIGKILL) == 0);
        QVERIFY(run.process.waitForFinished(10000));
    }
    WaitUntilDrained(fx.queue.name);
    // The last job taken, as a slow disk leaves it: the label written down as sent, its job never noted.
    qint64 row = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("slow"));
        db.setDatabaseName(state.path() + "/tagmill/journal.sqlite");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT max(number) FROM labels WHERE job_id IS NOT NULL")) &&
                q.next());
        row = q.value(0).toLongLong();
        QVERIFY(row >= 1);
        QVERIFY(q.exec(QStringLiteral("UPDATE labels SET state = 'sent', job_id = NULL, job_uuid = NULL, "
                                      "accepted_at = NULL WHERE number = %1")
                           .arg(row)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("slow"));
    if (restarted) {
        QVERIFY(scheduler.kill());
        QVERIFY(scheduler.start());
    }
    Tagmill resumed(state.path(), print + QStringList{QStringLiteral("--resume")});
    const int status = resumed.finish();
    QVERIFY2(status == 0, qPrintable(resumed.err));
    QVERIFY2(!RowsSaid(resumed.err, rows, QStringLiteral("印刷されていません"))
                  .contains("EAN-13:" + rows[int(row) - 1].code),
             qPrintable(resumed.err));
    QString wrong;
    QVERIFY2(NoneTwiceNamedMissing(fx.queue, rows, resumed.err, m_dir.filePath(QStringLiteral("no-history")),
                                   wrong),
             qPrintable(wrong + u'\n' + resumed.err));
    // While the scheduler ran on, the watch saw every job print: nothing is left in doubt.
    if (!restarted)
        QVERIFY2(!resumed.err.contains(QStringLiteral("分かりません")), qPrintable(resumed.err));
}

// The scheduler is killed and started again while a run prints: the run stops, and names the labels the
// scheduler had taken that it may print again from what it restored. Every row that reached the printers
// twice is among them.
void TestRunJournal::schedulerRestartNamesTwice() {
    // It writes each job down at once, so that it restores them all.
    PrivateScheduler scheduler(QStringLiteral("DirtyCleanInterval 0"));
    QVERIFY2(scheduler.running(), "could not start a scheduler of the test's own");
    const SchedulerOverride ours(scheduler.server());
    const QList<SampleRow> rows = SampleRows(60);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    Tagmill run(state.path(), {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name});
    QVERIFY(run.waitUntil([&] { return fx.jobs() >= 5; }, 120));
    QVERIFY(scheduler.kill());
    QVERIFY(scheduler.start());
    QCOMPARE(run.finish(), 1);
    const QSet<QString> named =
        RowsNamed(run.err, rows, QRegularExpression(QStringLiteral("（([0-9、-]+)行目）は二度印刷された")));
    QVERIFY2(!named.isEmpty(), qPrintable(run.err));
    QTest::qWait(2000);
    const QList<QImage> labels = fx.queue.waitForLabels(0);
    QStringList scanned;
    for (qsizetype i = 0; i < labels.size(); ++i)
        scanned << Scan(labels[i], m_dir.filePath(QStringLiteral("restart-%1.png").arg(i)));
    for (const QString& code : std::as_const(scanned))
        QVERIFY2(scanned.count(code) == 1 || named.contains(code), qPrintable(code + u'\n' + run.err));
}

// A run killed while its labels wait at a paused class, which then prints them all; a row before the
// resume point is deleted meanwhile. --resume reads the last printed row again, finds another record there
// and refuses, naming the row: no record is printed as another's row, and none is left out unsaid.
void TestRunJournal::resumeOverDeletedRowRefused() {
    const QList<SampleRow> rows = SampleRows(45);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    QVERIFY(RunCupsCommand("cupsdisable", {fx.queue.name}));
    {
        Tagmill killed(state.path(), {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name});
        QVERIFY2(killed.waitUntil([&] { return killed.err.contains("の印刷を待っています"); }, 120),
                 qPrintable(killed.err));
        QVERIFY(::kill(pid_t(killed.process.processId()), SIGKILL) == 0);
        QVERIFY(killed.process.waitForFinished(10000));
    }
    QVERIFY(RunCupsCommand("cupsenable", {fx.queue.name}));
    WaitUntilDrained(fx.queue.name);
    // The label that waited for room was written down, but never sent.
    const int printed = int(LabelsWritten(state.path())) - 1;
    QVERIFY(printed > 1 && printed < rows.size());
    QCOMPARE(fx.queue.waitForLabels(printed).size(), printed);

    QList<SampleRow> changed = rows;
    changed.removeAt(printed / 2);
    QVERIFY(QFile::remove(fx.database));
    WriteSampleDatabase(fx.database, changed);
    Tagmill resumed(state.path(),
                    {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name, "--resume"});
    QCOMPARE(resumed.finish(), 1);
    QVERIFY2(resumed.err.contains(QStringLiteral("%1行目のコードが前回の印刷のとき").arg(printed)),
             qPrintable(resumed.err));
    QTest::qWait(1000);
    const QString wrong = EachRowOnce(fx.queue, rows.mid(0, printed), m_dir.filePath("deleted-row"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(fx.jobs(), printed);
}

// --quiet prints no waiting line while its labels wait at a paused printer; Ctrl-C still ends it.
void TestRunJournal::quietRunSaysNothingWhileWaiting() {
    const QList<SampleRow> rows = SampleRows(40);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    QVERIFY(fx.pause());
    Tagmill quiet(state.path(),
                  {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name, "--quiet"});
    // The label after the 30 waiting is written down, then waits for room.
    QVERIFY(quiet.waitUntil([&] { return LabelsWritten(state.path()) > 30; }, 120));
    QTest::qWait(1500);
    QVERIFY(::kill(pid_t(quiet.process.processId()), SIGINT) == 0);
    QCOMPARE(quiet.finish(), 130);
    QVERIFY2(!quiet.err.contains(QStringLiteral("待っています")), qPrintable(quiet.err));
}

// A reprint killed while its labels wait at a paused printer, the records changed meanwhile: print
// --resume does not go on with it from the database, and says how to reprint the rest from the journal;
// that reprint prints each remaining row once.
void TestRunJournal::killedReprintGoesOnFromJournal_data() {
    QTest::addColumn<bool>("withScheduler");
    QTest::newRow("scheduler kept") << false;
    // The scheduler comes back without the reprint's jobs, held at the paused class: they are printed
    // again, as a print run's would be.
    QTest::newRow("scheduler killed too") << true;
}

void TestRunJournal::killedReprintGoesOnFromJournal() {
    QFETCH(bool, withScheduler);
    std::optional<PrivateScheduler> scheduler;
    std::optional<SchedulerOverride> ours;
    if (withScheduler) {
        scheduler.emplace();
        QVERIFY2(scheduler->running(), "could not start a scheduler of the test's own");
        ours.emplace(scheduler->server());
    }
    const QList<SampleRow> rows = SampleRows(35);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    Tagmill printed(state.path(), {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name});
    QCOMPARE(printed.finish(), 0);
    QCOMPARE(fx.queue.waitForLabels(35).size(), 35);
    QVERIFY(RunCupsCommand("cupsdisable", {fx.queue.name}));
    // Written down now, so that the class and its pause survive a kill.
    if (scheduler)
        QVERIFY(scheduler->shutDown() && scheduler->start());
    {
        Tagmill reprint(state.path(), {"reprint", "1"});
        QVERIFY(reprint.waitUntil([&] { return LabelsWritten(state.path()) > 35 + 30; }, 120));
        QVERIFY(::kill(pid_t(reprint.process.processId()), SIGKILL) == 0);
        if (scheduler)
            QVERIFY(scheduler->kill() && scheduler->start());
        QVERIFY(reprint.process.state() == QProcess::NotRunning || reprint.process.waitForFinished(10000));
    }
    // A scheduler that lost the jobs held at its paused class is asked while the class is paused still.
    if (!scheduler) {
        QVERIFY(RunCupsCommand("cupsenable", {fx.queue.name}));
        WaitUntilDrained(fx.queue.name);
    }
    QList<SampleRow> changed = rows;
    for (SampleRow& row : changed)
        row.item = QStringLiteral("CHANGED");
    QVERIFY(QFile::remove(fx.database));
    WriteSampleDatabase(fx.database, changed);

    Tagmill resumed(state.path(),
                    {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name, "--resume"});
    QCOMPARE(resumed.finish(), 2);
    const QRegularExpressionMatch hint =
        QRegularExpression(QStringLiteral("tagmill reprint 1 --rows (\\d+)-35 で")).match(resumed.err);
    QVERIFY2(hint.hasMatch(), qPrintable(resumed.err));
    if (scheduler)
        QVERIFY(RunCupsCommand("cupsenable", {fx.queue.name}));
    const QString rest = hint.captured(1) + QStringLiteral("-35");
    // What the reprint's scheduler took printed, and nothing more.
    const int reprinted = hint.captured(1).toInt() - 1;
    QCOMPARE(fx.queue.waitForLabels(35 + reprinted).size(), 35 + reprinted);
    QTest::qWait(1000);
    QCOMPARE(fx.jobs(), 35 + reprinted);
    Tagmill after(state.path(), {"reprint", "1", "--rows", rest});
    QCOMPARE(after.finish(), 0);
    const QList<QImage> labels = fx.queue.waitForLabels(70);
    QCOMPARE(labels.size(), 70);
}

// A one-job run killed while drawing, just after another run printed its first code: the earlier run's job
// of the same name is not taken for this run's, so --resume prints every row of it; only the first row
// reaches the printers twice, once for each run.
void TestRunJournal::oneJobAfterRunOfSameCode() {
    const QList<SampleRow> rows = SampleRows(45);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    const QStringList print{"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name};
    Tagmill first(state.path(), print + QStringList{"--to", "1"});
    QCOMPARE(first.finish(), 0);
    QCOMPARE(fx.queue.waitForLabels(1).size(), 1);
    {
        Tagmill killed(state.path(), print + QStringList{"--one-job"});
        QVERIFY(killed.waitUntil([&] { return LabelsWritten(state.path()) >= 4; }, 120));
        QVERIFY(::kill(pid_t(killed.process.processId()), SIGKILL) == 0);
        QVERIFY(killed.process.waitForFinished(10000));
    }
    Tagmill resumed(state.path(), print + QStringList{"--one-job", "--resume"});
    QCOMPARE(resumed.finish(), 0);
    QVERIFY2(resumed.err.contains(QStringLiteral("1行目から続きを印刷します。")), qPrintable(resumed.err));
    const QList<QImage> labels = fx.queue.waitForLabels(46);
    QTest::qWait(1000);
    QStringList scanned;
    for (qsizetype i = 0; i < labels.size(); ++i)
        scanned << Scan(labels[i], m_dir.filePath(QStringLiteral("one-job-after-%1.png").arg(i)));
    for (qsizetype row = 0; row < rows.size(); ++row)
        QVERIFY2(scanned.count("EAN-13:" + rows[row].code) == (row == 0 ? 2 : 1),
                 qPrintable(QStringLiteral("row %1: %2 times")
                                .arg(row + 1)
                                .arg(scanned.count("EAN-13:" + rows[row].code))));
}

// A one-job run whose crash came while its pages were being noted with the job (the state an earlier
// release could leave: the first pages with the job, the rest "sent"): the rest are pages of the same job,
// so --resume prints none of them again, and each row reaches the printers once.
void TestRunJournal::oneJobHalfNotedPrintsOnce() {
    const QList<SampleRow> rows = SampleRows(20);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    QVERIFY(fx.pause());
    const QStringList print{"print",     "--settings",  fx.settings.dir(),
                            "--printer", fx.queue.name, "--one-job"};
    Tagmill run(state.path(), print);
    QCOMPARE(run.finish(), 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash"));
        db.setDatabaseName(state.path() + "/tagmill/journal.sqlite");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE labels SET state = 'sent', job_id = NULL, job_uuid = NULL, "
                                      "accepted_at = NULL WHERE run_id = 1 AND number >= 8")));
        QCOMPARE(q.numRowsAffected(), 13);
        QVERIFY(q.exec(QStringLiteral(
            "UPDATE runs SET ended = NULL, how = NULL, labels_printed = NULL, message = NULL WHERE id = 1")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crash"));
    Tagmill resumed(state.path(), print + QStringList{"--resume"});
    QCOMPARE(resumed.finish(), 0);
    QVERIFY2(resumed.err.contains(QStringLiteral("21行目から続きを印刷します。")), qPrintable(resumed.err));
    QVERIFY(RunCupsCommand("cupsenable", {fx.queue.name}));
    const QString wrong = EachRowOnce(fx.queue, rows, m_dir.filePath("one-job-half"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestRunJournal::reprintStopsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// A reprint to a paused printer, its labels waiting there, stops on a signal as a print does: at once,
// saying so, with the signal's status, and its end written down.
void TestRunJournal::reprintStopsOnSignal() {
    QFETCH(int, signal);
    const QList<SampleRow> rows = SampleRows(35);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    Tagmill printed(state.path(), {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name});
    QCOMPARE(printed.finish(), 0);
    QVERIFY(fx.pause());
    Tagmill reprint(state.path(), {"reprint", "1"});
    QVERIFY(reprint.waitUntil([&] { return LabelsWritten(state.path()) > 35 + 30; }, 120));
    QTest::qWait(1000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(::kill(pid_t(reprint.process.processId()), signal) == 0);
    QCOMPARE(reprint.finish(), 128 + signal);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(reprint.err.contains(QStringLiteral("中断しました。印刷しなおしたのは30枚です（印刷番号 2）")),
             qPrintable(reprint.err));
    Tagmill history(state.path(), {"history", "--json"});
    QCOMPARE(history.finish(), 0);
    const QJsonArray runs = QJsonDocument::fromJson(history.process.readAllStandardOutput()).array();
    QVERIFY(!runs.isEmpty());
    QCOMPARE(runs.first().toObject().value("origin").toString(), QStringLiteral("reprint"));
    QCOMPARE(runs.first().toObject().value("status").toString(), QStringLiteral("ended"));
}

// A journal that cannot be written (its folder is a file): the run does not start, and nothing prints.
void TestRunJournal::unwritableJournalPrintsNothing() {
    const ClassAndRecords fx(SampleRows(3));
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    const LabelPrinterOfKind& queue = fx.queue;
    const SettingsFixture& settings = fx.settings;
    QTemporaryDir state;
    QFile blocker(state.filePath("tagmill"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Tagmill run(state.path(), {"print", "--settings", settings.dir(), "--printer", queue.name});
    const int status = run.finish();
    QVERIFY2(status == 2 && run.err.contains("印刷履歴"), qPrintable(QString::number(status) + run.err));
    QTest::qWait(1000);
    QCOMPARE(fx.jobs(), 0);
}

// The journal's disk fills up part-way (a file size limit): the run stops before the label it cannot write
// down, and the printers have exactly the labels it counts as printed.
void TestRunJournal::fullJournalStopsRun() {
    const ClassAndRecords fx(SampleRows(200));
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    const LabelPrinterOfKind& queue = fx.queue;
    const SettingsFixture& settings = fx.settings;
    QTemporaryDir state;
    Tagmill run(state.path(),
                {"print", "--settings", settings.dir(), "--printer", queue.name, "--limit", "0"}, 600);
    QCOMPARE(run.finish(), 1);
    const QRegularExpression kept(QStringLiteral("それまでの(\\d+)枚は印刷済みです。"));
    const QRegularExpressionMatch match = kept.match(run.err);
    QVERIFY2(run.err.contains("印刷履歴") && match.hasMatch(), qPrintable(run.err));
    const int printed = match.captured(1).toInt();
    QVERIFY2(printed > 0 && printed < 200, qPrintable(run.err));
    QCOMPARE(queue.waitForLabels(printed).size(), printed);
    QTest::qWait(1000);
    QCOMPARE(queue.waitForLabels(printed).size(), printed);
}

// Two runs print at once into one journal: each is written down whole under its own number, neither is
// taken for one cut short, and every label reaches the printers once.
void TestRunJournal::twoProcessesAtOnce() {
    const QList<SampleRow> rows = SampleRows(40);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    QTemporaryDir state;
    Tagmill firstHalf(state.path(), {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name,
                                     "--from", "1", "--to", "20"});
    Tagmill secondHalf(state.path(), {"print", "--settings", fx.settings.dir(), "--printer", fx.queue.name,
                                      "--from", "21", "--to", "40"});
    QCOMPARE(firstHalf.finish(), 0);
    QCOMPARE(secondHalf.finish(), 0);
    QVERIFY2(!firstHalf.err.contains("前回の印刷") && !secondHalf.err.contains("前回の印刷"),
             qPrintable(firstHalf.err + secondHalf.err));
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    Result<OpenedJournal> opened = Journal::open(JournalPath());
    qunsetenv("XDG_STATE_HOME");
    QVERIFY(opened);
    Journal& journal = opened.value().journal;
    const Result<QList<JournalRun>> runs = journal.runs();
    QVERIFY(runs);
    QCOMPARE(runs->size(), 2);
    QSet<qint64> printedRows;
    for (const JournalRun& run : runs.value()) {
        QCOMPARE(run.end.value_or(RunEnd{}).how, RunEndHow::Finished);
        QCOMPARE(run.counts.total(), 20);
        const Result<QList<JournalLabelRecord>> labels = journal.labels(run.id);
        QVERIFY(labels);
        for (const JournalLabelRecord& label : labels.value()) {
            QVERIFY(label.jobId.has_value());
            printedRows.insert(label.label.row);
        }
    }
    QCOMPARE(printedRows.size(), 40);
    const Result<QList<JournalRun>> unfinished = journal.unfinishedRuns();
    QVERIFY(unfinished && unfinished->isEmpty());
    QCOMPARE(fx.queue.waitForLabels(40).size(), 40);
}

// A label reprinted after its database row changed is the label as it was printed, dot for dot.
void TestRunJournal::reprintKeepsOldValues() {
    QList<SampleRow> rows = SampleRows(2);
    const ClassAndRecords fx(rows);
    QVERIFY2(fx.ready, qPrintable(fx.queue.problem));
    const LabelPrinterOfKind& queue = fx.queue;
    const SettingsFixture& settings = fx.settings;
    const QString& database = fx.database;
    QTemporaryDir state;
    Tagmill printed(state.path(), {"print", "--settings", settings.dir(), "--printer", queue.name});
    QCOMPARE(printed.finish(), 0);
    const QList<QImage> before = queue.waitForLabels(2);
    QCOMPARE(before.size(), 2);
    // The row's texts and price change in the database.
    rows[0].item = QStringLiteral("改訂後の品名");
    rows[0].price = QStringLiteral("99999");
    QVERIFY(QFile::remove(database));
    WriteSampleDatabase(database, rows);

    Tagmill reprinted(state.path(), {"reprint", "1", "--rows", "1", "--printer", queue.name});
    QVERIFY2(reprinted.finish() == 0, qPrintable(reprinted.err));
    QVERIFY2(reprinted.err.contains("印刷番号 1 のラベル1枚を"), qPrintable(reprinted.err));
    const QList<QImage> after = queue.waitForLabels(3);
    QCOMPARE(after.size(), 3);
    // The jobs went to either printer of the class: the first row's label is there twice, dot for dot.
    const bool firstIsRow1 = Scan(before[0], m_dir.filePath("before0.png")) == "EAN-13:" + rows[0].code;
    const QImage& row1 = firstIsRow1 ? before[0] : before[1];
    const QImage& row2 = firstIsRow1 ? before[1] : before[0];
    QCOMPARE(after.count(row1), 2);
    QCOMPARE(after.count(row2), 1);

    // A run the journal does not have, or labels asked for two ways, are refused, and nothing prints.
    const QList<std::pair<QStringList, QString>> refused = {
        {{"reprint", "4242", "--printer", queue.name}, "印刷番号 4242 の印刷履歴はありません。"},
        {{"reprint", "--rows", "1-2"}, "印刷しなおす印刷番号を指定してください。"},
        {{"reprint", "1", "--rows", "1", "--code", rows[0].code},
         "--rows と --code は同時に指定できません。"},
        {{"reprint", "1", "--code", "4900000000000"}, "印刷番号 1 に、印刷しなおすラベルがありません。"}};
    for (const auto& [arguments, text] : refused) {
        Tagmill run(state.path(), arguments);
        QCOMPARE(run.finish(), 2);
        QVERIFY2(run.err.contains(text), qPrintable(run.err));
    }
    QTest::qWait(500);
    QCOMPARE(fx.jobs(), 3);
}

QTEST_MAIN(TestRunJournal)
#include "test_run_journal.moc"
