/*
 * Reads a run's labels from the journal and returns each label's paused-printer flag in order; a
 * failed read yields an empty list.
 */
#include "support/journal_labels.h"

#include "journal/journal.h"

QList<bool> HeldFlags(Journal& journal, qint64 run) {
    QList<bool> flags;
    const Result<QList<JournalLabelRecord>> labels = journal.labels(run);
    if (!labels)
        return flags;
    for (const JournalLabelRecord& label : labels.value())
        flags << label.heldAtPausedPrinter;
    return flags;
}
