#pragma once

#include "common/result.h"
#include "printing/barcode.h"
#include "printing/label_renderer.h"

#include <QString>
#include <QStringList>
#include <optional>

class PrintSurface;
class RecordSource;

// Rows of a walk to print, counted from 1 at the row the walk starts on, both ends included.
struct RowRange {
    qint64 from = 1;
    qint64 to = 1;
    bool contains(qint64 row) const { return from <= row && row <= to; }
};

// What a run needs besides its records and its printer.
struct PrintRunSetup {
    // Print adjustments as the user typed them: horizontal and vertical offset (mm), font size change (pt).
    QString offsetX;    // SIZE1
    QString offsetY;    // SIZE2
    QString fontAdjust; // SIZE3
    // Records the run may still use. Each record walked takes one, printed or skipped; cancel leaves one,
    // so the run ends after the label being drawn. 0 ends the run before its first record.
    int remaining = 0;
    // Labels left to the one who started the run (the continuous window's 300 per opening); taken before
    // each label is drawn. Unset: no such cap.
    std::optional<int> labelCap;
    // Only these rows are printed (the partial run); unset prints every row walked.
    std::optional<RowRange> range;
};

// How a run ended. Finished: the records ran out. Stopped: its remaining count or label cap was used up,
// or it was cancelled. Failed: a record, the printer or the database stopped it; `message` says why.
struct PrintRunEnd {
    enum Kind { Finished, Stopped, Failed };
    Kind kind = Finished;
    QString message;
    // Labels sent, and the row (from 1 in the walk) of the record the run stopped on when it failed.
    int printed = 0;
    qint64 failedRow = 0;
    bool cancelled = false;
    // What the run left of the label cap it was given.
    std::optional<int> labelCap;
};

// What the people watching a run see of it; every hook may do nothing.
class PrintRunObserver {
public:
    virtual ~PrintRunObserver() = default;
    // The record at `row` (from 1 in the walk) was read; `fields` are its code, two texts and price.
    virtual void recordRead(qint64 /*row*/, const QStringList& /*fields*/) {}
    // The record's barcode was made; it is about to be printed.
    virtual void barcodeMade(const QString& /*code*/, const BarcodeImage& /*image*/) {}
    // The sequence number of the label about to be drawn, when the run prints a range of rows.
    virtual void sequenceNumber(int /*number*/) {}
    // Before each label: the printer chosen at the start applies again.
    virtual void beforeLabel() {}
    // Draws and sends one label. The default draws it with no progress shown and the titles given.
    virtual Result<Module1::LabelOutcome> drawLabel(PrintSurface& surface, Module1::LabelContent& content,
                                                    Module1::LabelProgress& progress);
    // The remaining count changed (after each record, and on cancel).
    virtual void remainingChanged(int /*remaining*/) {}
};

// One print run over a record set: for each record its fields, the barcode of its code, the printer made
// current again, the label drawn and sent as one document, and the count. The continuous and partial
// print windows, the batch command and the benchmark all print through it.
class PrintRun {
public:
    PrintRun(RecordSource& records, PrintSurface& surface, PrintRunSetup setup);

    // Titles printed on every label, unless the observer's drawLabel supplies its own.
    void setTitles(const QString& title1, const QString& title2);

    PrintRunEnd run(PrintRunObserver& observer);

    // Drops the label being drawn (nothing of it is sent) and ends the run after it. Safe to call from
    // the observer's hooks and from events processed while a label is drawn.
    void cancel();
    bool cancelRequested() const { return m_cancelLabel; }

    int remaining() const { return m_setup.remaining; }
    std::optional<int> labelCap() const { return m_setup.labelCap; }

private:
    Module1::LabelContent labelContent(const QStringList& fields, const BarcodeImage& barcode) const;

    RecordSource& m_records;
    PrintSurface& m_surface;
    PrintRunSetup m_setup;
    QString m_title1;
    QString m_title2;
    bool m_cancelLabel = false;
    bool m_cancelled = false;
};
