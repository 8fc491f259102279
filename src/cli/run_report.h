#pragma once

#include "common/result.h"
#include "printing/print_run.h"
#include "printing/print_surface.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a `tagmill print` run ended: the engine's end and what became of the labels it sent.
struct BatchRunEnd {
    PrintRunEnd run;
    // The first row asked for (--from) and the --limit given (0: none).
    qint64 from = 1;
    qint64 limit = 0;
    bool quiet = false;
    // The signal that interrupted the run; 0 when none came.
    int signal = 0;
    // The printer's name, and the PDF file's path when the labels went into one.
    QString printer;
    std::optional<QString> pdf;
    // The single job's submission (or the PDF's writing and saving); ok when each label was its own job.
    Status sent;
    // Why the PDF file could not be written; nothing of it was saved.
    std::optional<QString> pdfProblem;
    // What the printer left uncertain of labels sent one job each.
    PrintSurface::SendDoubts doubts;
    // The row (from 1) of each label drawn, in the order sent.
    QList<qint64> labelRows;
    // Why the run journal could not be written; when the run did not start for it, nothing was printed.
    std::optional<QString> journalProblem;
    bool started = true;
};

// What the command says and the status it exits with.
struct CommandReport {
    int status = 0;
    QStringList messages;
};

// The report of a run that drew labels (or could have): every way it can end, worded once.
CommandReport ReportRun(const BatchRunEnd& end);
// A run interrupted by `signal` before its first label: nothing printed, no PDF file left.
CommandReport InterruptedBeforeLabels(bool pdf, int signal);
