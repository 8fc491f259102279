// The run journal's cost per label: a label written "sent" (on the disk before it returns), accepted with
// its job and then completed, as a print run records it, with the journal's commits forced to the disk
// (FULL) and left to the checkpoints (NORMAL). Prints the median and the 90th percentile per label over N
// labels (default 3,000) of one run; DIR places the journal on the disk to measure (default $TMPDIR).
//
//     bench_journal [N] [DIR]
#include "journal/journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double median = 0;
    double p90 = 0;
    double addMedian = 0; // the part that must reach the disk before the label is submitted
};

double Percentile(std::vector<qint64> ns, double p) {
    std::sort(ns.begin(), ns.end());
    return double(ns.at(std::min(ns.size() - 1, size_t(double(ns.size()) * p)))) / 1e6;
}

std::optional<Figures> Measure(const QString& folder, JournalSync sync, int labels) {
    const QString path = folder + (sync == JournalSync::Full ? "/full.sqlite" : "/normal.sqlite");
    Result<OpenedJournal> opened = Journal::open(path, sync);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return std::nullopt;
    }
    Journal& journal = opened.value().journal;
    RunStart start;
    start.printer = QStringLiteral("Label_QL800");
    start.dpi = 203;
    const Result<qint64> run = journal.beginRun(start);
    if (!run) {
        std::fprintf(stderr, "%s\n", qPrintable(run.error()));
        return std::nullopt;
    }
    JournalLabel label;
    label.code = QStringLiteral("4901234567894");
    label.text1 = QStringLiteral("ｶｯﾌﾟ麺 しょうゆ味");
    label.text2 = QStringLiteral("2個入");
    label.price = 140;
    label.title1 = QStringLiteral("特売");
    label.title2 = QStringLiteral("本日限り");
    std::vector<qint64> whole;
    std::vector<qint64> added;
    QElapsedTimer timer;
    for (int n = 1; n <= labels; ++n) {
        label.number = n;
        label.row = n;
        timer.start();
        const Result<qint64> id = journal.addLabel(run.value(), label);
        const qint64 addNs = timer.nsecsElapsed();
        if (!id || !journal.labelAccepted(id.value(), n, QStringLiteral("urn:uuid:0")) ||
            !journal.setLabelState(id.value(), LabelState::Completed)) {
            std::fprintf(stderr, "label %d could not be recorded\n", n);
            return std::nullopt;
        }
        whole.push_back(timer.nsecsElapsed());
        added.push_back(addNs);
    }
    if (!journal.endRun(run.value(), {RunEndHow::Finished, labels, {}})) {
        std::fprintf(stderr, "the run could not be ended\n");
        return std::nullopt;
    }
    return Figures{Percentile(whole, 0.5), Percentile(whole, 0.9), Percentile(added, 0.5)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int labels = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3000;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/bench_journal-XXXXXX" : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("%d labels, journal in %s\n", labels, qPrintable(dir.path()));
    // Twice each, alternating, so that a change in the machine's load shows as a spread.
    for (const JournalSync sync :
         {JournalSync::Full, JournalSync::Normal, JournalSync::Full, JournalSync::Normal}) {
        const std::optional<Figures> f = Measure(dir.path(), sync, labels);
        if (!f)
            return 1;
        std::printf(
            "%-6s per label: median %.3f ms, 90%% %.3f ms (the label's \"sent\" alone: median %.3f ms)\n",
            sync == JournalSync::Full ? "FULL" : "NORMAL", f->median, f->p90, f->addMedian);
    }
    return 0;
}
