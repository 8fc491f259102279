#include "printing/crash_rule.h"

#include <QTest>
#include <functional>

namespace {

// A label of the crashed run: its state in the journal, its job's number (0: none noted), and whether it
// waited at a paused printer at the run's last answer. Its code is "C" and its number.
struct Label {
    LabelState state = LabelState::Sent;
    int job = 0;
    bool held = false;
};

struct Case {
    const char* name;
    QList<Label> labels;
    std::function<void(SchedulerSnapshot&)> answers;
    QList<LabelFate> fates;
    QList<LabelChange> changes;
    bool oneJob = false;
    QList<qint64> twice = {}; // the labels named as possibly printed twice
};

RunJob Job(int id) {
    return {id, {}};
}

ListedJob Listed(int id, const QString& code) {
    return {Job(id), LabelJobName(code), QDateTime::currentSecsSinceEpoch()};
}

WatchedJobs Watch(bool whole, const QList<EndedJob>& ended = {}) {
    return {whole, false, ended};
}

LabelChange Change(qint64 label, std::optional<int> job, std::optional<LabelState> state) {
    return {label, job ? std::optional(Job(*job)) : std::nullopt, state};
}

using F = LabelFate;
using S = LabelState;

const QList<Case>& Cases() {
    static const QList<Case> cases{
        {"completed", {{S::Completed, 5}}, {}, {F::Printed}, {}},
        {"still waiting at the queue",
         {{S::Accepted, 5}},
         [](SchedulerSnapshot& s) {
             s.answered = true;
             s.waiting = {Job(5)};
         },
         {F::Printed},
         {}},
        {"printed since",
         {{S::Accepted, 5}},
         [](SchedulerSnapshot& s) { s.answered = true; },
         {F::Printed},
         {Change(1, {}, S::Completed)}},
        {"forgotten, no watch",
         {{S::Accepted, 5}},
         [](SchedulerSnapshot& s) {
             s.answered = true;
             s.unknown = {Job(5)};
         },
         {F::MayHavePrinted},
         {}},
        {"forgotten, the watch saw it print",
         {{S::Accepted, 5}},
         [](SchedulerSnapshot& s) {
             s.answered = true;
             s.unknown = {Job(5)};
             s.watch = Watch(true, {{5, LabelJobName("C1"), true}});
         },
         {F::Printed},
         {Change(1, {}, S::Completed)}},
        {"cancelled before it started",
         {{S::Accepted, 5}},
         [](SchedulerSnapshot& s) {
             s.answered = true;
             s.unknown = s.neverStarted = {Job(5)};
         },
         {F::NotPrinted},
         {Change(1, {}, S::Lost)}},
        {"forgotten while held at a printer paused still",
         {{S::Accepted, 5, true}},
         [](SchedulerSnapshot& s) {
             s.answered = s.paused = true;
             s.unknown = {Job(5)};
         },
         {F::NotPrinted},
         {Change(1, {}, S::Lost)}},
        {"sent, never made, the watch whole",
         {{S::Completed, 5}, {S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{};
             s.watch = Watch(true);
         },
         {F::Printed, F::NotPrinted},
         {Change(2, {}, S::Cancelled)}},
        {"sent, not listed, the watch lost events",
         {{S::Completed, 5}, {S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{};
             s.watch = Watch(false);
         },
         {F::Printed, F::MayHavePrinted},
         {}},
        {"sent, not listed, no watch",
         {{S::Sent}},
         [](SchedulerSnapshot& s) { s.listed = QList<ListedJob>{}; },
         {F::MayHavePrinted},
         {}},
        {"sent, not listed, the printer paused before and since",
         {{S::Accepted, 5, true}, {S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{Listed(5, "C1")};
             s.answered = s.paused = true;
             s.waiting = {Job(5)};
         },
         {F::Printed, F::NotPrinted},
         {Change(2, {}, S::Cancelled)}},
        {"sent, found by name and withdrawn",
         {{S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{Listed(7, "C1")};
             s.answered = true;
             s.waiting = {Job(7)};
             s.withdrawn = {{7, true}};
         },
         {F::NotPrinted},
         {Change(1, 7, S::Cancelled)}},
        {"sent, found by name, withdrawal failed",
         {{S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{Listed(7, "C1")};
             s.answered = true;
             s.waiting = {Job(7)};
             s.withdrawn = {{7, false}};
         },
         {F::MayHavePrinted},
         {Change(1, 7, {})}},
        {"sent, printed and forgotten at once",
         {{S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{};
             s.watch = Watch(true, {{7, LabelJobName("C1"), true}});
         },
         {F::Printed},
         {Change(1, 7, S::Completed)}},
        {"sent, another run's job by that name",
         {{S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{Listed(7, "C1")};
             s.othersJobs = {{"C1", {Job(7)}}};
             s.watch = Watch(true);
         },
         {F::NotPrinted},
         {Change(1, {}, S::Cancelled)}},
        {"sent, not listed, another job forgotten",
         {{S::Accepted, 5}, {S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{};
             s.watch = Watch(true);
             s.answered = true;
             s.unknown = {Job(5)};
         },
         {F::MayHavePrinted, F::MayHavePrinted},
         {}},
        {"one job, half its pages noted",
         {{S::Accepted, 9}, {S::Sent}},
         [](SchedulerSnapshot& s) {
             s.answered = true;
             s.waiting = {Job(9)};
         },
         {F::Printed, F::Printed},
         {Change(2, 9, S::Accepted)},
         true},
        {"scheduler restarted, jobs restored",
         {{S::Accepted, 5}, {S::Accepted, 6, true}},
         [](SchedulerSnapshot& s) {
             s.answered = true;
             s.waiting = {Job(5), Job(6)};
             s.watch = WatchedJobs{false, true, {}};
         },
         {F::Printed, F::Printed},
         {},
         false,
         {1}},
        {"one job, never made",
         {{S::Sent}, {S::Sent}},
         [](SchedulerSnapshot& s) {
             s.listed = QList<ListedJob>{};
             s.watch = Watch(true);
         },
         {F::NotPrinted, F::NotPrinted},
         {Change(1, {}, S::Cancelled), Change(2, {}, S::Cancelled)},
         true},
    };
    return cases;
}

} // namespace

class TestCrashRule : public QObject {
    Q_OBJECT
private slots:
    void fates_data();
    void fates();
    void asksOnlyWhatItNeeds();
};

void TestCrashRule::fates_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < Cases().size(); ++i)
        QTest::newRow(Cases()[i].name) << i;
}

// Each label's fate after a crash, from what the journal holds and what the scheduler answers; and what
// the journal is to note.
void TestCrashRule::fates() {
    QFETCH(int, index);
    const Case& c = Cases()[index];
    JournalRun run;
    run.id = 1;
    run.start.printer = QStringLiteral("labels");
    run.start.jobsNamed = true;
    run.start.oneJob = c.oneJob;
    run.jobWatch = 3;
    QList<JournalLabelRecord> labels;
    for (int i = 0; i < c.labels.size(); ++i) {
        JournalLabelRecord label;
        label.id = i + 1;
        label.runId = 1;
        label.label.number = label.label.row = i + 1;
        label.label.code = QStringLiteral("C%1").arg(i + 1);
        label.state = c.labels[i].state;
        if (c.labels[i].job)
            label.jobId = c.labels[i].job;
        label.heldAtPausedPrinter = c.labels[i].held;
        label.sentAt = QDateTime::currentDateTimeUtc();
        labels << label;
    }
    SchedulerSnapshot snapshot;
    if (c.answers)
        c.answers(snapshot);
    const CrashVerdict verdict = JudgeCrash(run, labels, snapshot);
    QList<LabelFate> fates;
    for (const JournalLabelRecord& label : verdict.unfinished.labels)
        fates << verdict.unfinished.fates.value(label.id);
    QCOMPARE(fates, c.fates);
    QCOMPARE(verdict.changes, c.changes);
    QCOMPARE(verdict.unfinished.possiblyTwice, c.twice);
}

// The scheduler is asked only what the journal cannot tell: nothing for a run whose labels all settled;
// the queue's list and the watch for a label sent without its job; and a withdrawal only for a job found
// by its name that has not started.
void TestCrashRule::asksOnlyWhatItNeeds() {
    JournalRun run;
    run.start.jobsNamed = true;
    run.jobWatch = 3;
    JournalLabelRecord settled;
    settled.id = 1;
    settled.label.code = QStringLiteral("C1");
    settled.state = LabelState::Completed;
    settled.jobId = 5;
    CrashRule quiet(run, {settled});
    QVERIFY(!quiet.jobsListNeeded() && !quiet.watchNeeded() && quiet.jobsToAsk().isEmpty());

    JournalLabelRecord sent = settled;
    sent.id = 2;
    sent.label.number = 2;
    sent.label.code = QStringLiteral("C2");
    sent.state = LabelState::Sent;
    sent.jobId.reset();
    sent.sentAt = QDateTime::currentDateTimeUtc();
    CrashRule rule(run, {settled, sent});
    QVERIFY(rule.jobsListNeeded() && rule.watchNeeded());
    QCOMPARE(rule.codesToLookUp(), QStringList{QStringLiteral("C2")});
    SchedulerSnapshot snapshot;
    snapshot.listed = QList<ListedJob>{Listed(8, QStringLiteral("C2"))};
    rule.findSentJobs(snapshot);
    QCOMPARE(rule.jobsToAsk(), QList<RunJob>{Job(8)});
    snapshot.answered = true;
    snapshot.waiting = snapshot.started = {Job(8)};
    QVERIFY(rule.jobsToWithdraw(snapshot).isEmpty());
    snapshot.started.clear();
    QCOMPARE(rule.jobsToWithdraw(snapshot), QList<int>{8});
}

QTEST_GUILESS_MAIN(TestCrashRule)
#include "test_crash_rule.moc"
