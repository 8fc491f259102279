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
    // Asked before each label and while it is drawn: true cancels the run as cancel() does.
    virtual bool cancelRequested() const { return false; }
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
    // The label of one record whose fields are already read, as the run would print it at row 1 of its
    // walk; no record is read. The label preview draws the same record again this way.
    PrintRunEnd printFields(const QStringList& fields, PrintRunObserver& observer);

    // Drops the label being drawn, or the next one when none is (nothing of it is sent), and ends the
    // run. Safe to call from the observer's hooks and from events processed while a label is drawn; the
    // observer of a run in progress hears of the remaining count it leaves.
    void cancel();

    int remaining() const { return m_setup.remaining; }
    // Labels drawn and sent so far.
    int printed() const { return m_printed; }

private:
    friend class PrintRunProgress;
    // Whether the run is cancelled, by cancel() or by the observer.
    bool cancelled(const PrintRunObserver& observer);
    // One record at `row` of the walk: false when the run ends there, with `end` saying how.
    bool printRecord(qint64 row, const QStringList& fields, PrintRunObserver& observer, PrintRunEnd& end);
    PrintRunEnd ended(PrintRunEnd::Kind kind, const QString& message = {}, qint64 row = 0) const;
    Module1::LabelContent labelContent(const QStringList& fields, const BarcodeImage& barcode) const;

    RecordSource& m_records;
    PrintSurface& m_surface;
    PrintRunSetup m_setup;
    QString m_title1;
    QString m_title2;
    PrintRunObserver* m_observer = nullptr; // while run() or printFields() is in progress
    int m_printed = 0;
    bool m_cancelled = false;
};
