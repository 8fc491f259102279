#pragma once

#include "common/result.h"
#include "journal/journal_records.h"
#include "printing/print_run.h"
#include "printing/print_surface.h"

#include <QList>
#include <QString>
#include <functional>

class Journal;

// A reprint that started: its own run in the journal, how it ended and what the printer left in doubt.
struct JournalReprint {
    qint64 runId = 0;
    PrintRunEnd end;
    PrintSurface::SendDoubts doubts;
    // The journal could not write down the reprint's end; empty when it could.
    QString journalError;
};

// Prints `labels` of the journal's run `source` again from their stored values on `surface`, as a run of
// its own (origin Reprint, naming `source`) on `printer`. Fails when there is nothing to print or the
// reprint run cannot be written down; nothing is printed then.
// `beforeLabel` is told each label before it is drawn, to name its print job after it: the reprint is
// written down as a run whose jobs are named. When `cancelled` answers true (asked before each label and
// while one waits for the printer) the label being drawn is dropped and the reprint ends as cancelled.
// `printerWaiting` is told, as a print run's observer is, while a label waits for the printer to take the
// earlier ones (with what the printer reports) and once more when the wait is over.
Result<JournalReprint>
ReprintJournalLabels(Journal& journal, const JournalRun& source, const QList<JournalLabelRecord>& labels,
                     PrintSurface& surface, const QString& printer,
                     const std::function<void(const JournalLabel&)>& beforeLabel = {},
                     const std::function<bool()>& cancelled = {},
                     const std::function<void(bool waiting, const QString& condition)>& printerWaiting = {});
