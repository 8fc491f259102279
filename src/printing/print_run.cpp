#include "printing/print_run.h"

#include "datasource/record_source.h"
#include "printing/run_preparation.h"

#include <algorithm>

Result<Module1::LabelOutcome> PrintRunObserver::drawLabel(PrintSurface& surface,
                                                          Module1::LabelContent& content,
                                                          Module1::LabelProgress& progress) {
    return Module1::RenderLabel(surface, content, progress);
}

PrintRun::PrintRun(RecordSource& records, PrintSurface& surface, PrintRunSetup setup)
    : m_records(records), m_surface(surface), m_setup(std::move(setup)) {}

void PrintRun::setTitles(const QString& title1, const QString& title2) {
    m_title1 = title1;
    m_title2 = title2;
}

void PrintRun::cancel() {
    m_cancelled = true;
    m_setup.remaining = std::min(m_setup.remaining, 1);
    if (m_observer)
        m_observer->remainingChanged(m_setup.remaining);
}

bool PrintRun::cancelled(const PrintRunObserver& observer) {
    if (!m_cancelled && observer.cancelRequested())
        cancel();
    return m_cancelled;
}

// Lets the run's cancel reach the label being drawn.
class PrintRunProgress : public Module1::LabelProgress {
public:
    PrintRunProgress(PrintRun& run, const PrintRunObserver& observer) : m_run(run), m_observer(observer) {}
    bool cancelled() const override { return m_run.cancelled(m_observer); }

private:
    PrintRun& m_run;
    const PrintRunObserver& m_observer;
};

Module1::LabelContent PrintRun::labelContent(const QStringList& fields, const BarcodeImage& barcode) const {
    Module1::LabelContent content;
    content.inputs.code = fields.value(0);
    content.inputs.field1 = fields.value(1);
    content.inputs.field2 = fields.value(2);
    content.inputs.priceSource = fields.value(3);
    // Blanks padding a code from a fixed-width column would shift the digits printed under the bars.
    content.inputs.codeCopy = WithoutPadding(fields.value(0));
    content.inputs.size1 = m_setup.offsetX;
    content.inputs.size2 = m_setup.offsetY;
    content.inputs.size3 = m_setup.fontAdjust;
    content.inputs.barcode = barcode;
    content.title1 = m_title1;
    content.title2 = m_title2;
    return content;
}

PrintRunEnd PrintRun::ended(PrintRunEnd::Kind kind, const QString& message, qint64 row) const {
    PrintRunEnd end;
    end.kind = kind;
    end.message = message;
    end.failedRow = row;
    end.printed = m_printed;
    end.cancelled = m_cancelled;
    end.labelCap = m_setup.labelCap;
    return end;
}

bool PrintRun::printRecord(qint64 row, const QStringList& fields, PrintRunObserver& observer,
                           PrintRunEnd& end) {
    if (m_setup.range && !m_setup.range->contains(row))
        return true;
    // The barcode is made only for a record that is printed: a bad code elsewhere stops nothing.
    const QString code = fields.value(0);
    Result<BarcodeImage> barcode = MakeLabelBarcode(code, BarcodeParams::label());
    if (!barcode) {
        end = ended(PrintRunEnd::Failed, barcode.error(), row);
        return false;
    }
    observer.barcodeMade(code, barcode.value());
    if (m_setup.labelCap && --*m_setup.labelCap < 0) {
        end = ended(PrintRunEnd::Stopped);
        return false;
    }
    if (m_setup.range)
        observer.sequenceNumber(int(row));
    observer.beforeLabel();
    // A cancel from the hooks above drops this label before anything of it is drawn.
    if (cancelled(observer)) {
        end = ended(PrintRunEnd::Stopped);
        return false;
    }
    Module1::LabelContent content = labelContent(fields, barcode.value());
    PrintRunProgress progress(*this, observer);
    Result<Module1::LabelOutcome> drawn = observer.drawLabel(m_surface, content, progress);
    if (!drawn) {
        end = ended(PrintRunEnd::Failed, drawn.error(), row);
        return false;
    }
    if (drawn.value() == Module1::LabelOutcome::Printed)
        ++m_printed;
    return true;
}

PrintRunEnd PrintRun::printFields(const QStringList& fields, PrintRunObserver& observer) {
    m_observer = &observer;
    PrintRunEnd end;
    if (printRecord(1, fields, observer, end))
        end = ended(PrintRunEnd::Finished);
    m_observer = nullptr;
    return end;
}

PrintRunEnd PrintRun::run(PrintRunObserver& observer) {
    m_observer = &observer;
    PrintRunEnd end;
    for (qint64 row = 1;; ++row) {
        if (m_records.atEnd()) {
            end = ended(PrintRunEnd::Finished);
            break;
        }
        if (m_setup.remaining <= 0) {
            end = ended(PrintRunEnd::Stopped);
            break;
        }
        Result<QStringList> fields = m_records.fields(4);
        if (!fields) {
            end = ended(PrintRunEnd::Failed, fields.error(), row);
            break;
        }
        observer.recordRead(row, fields.value());
        if (!printRecord(row, fields.value(), observer, end))
            break;
        observer.remainingChanged(--m_setup.remaining);
        if (Status moved = m_records.next(); !moved) {
            end = ended(PrintRunEnd::Failed, moved.error(), row + 1);
            break;
        }
    }
    m_observer = nullptr;
    return end;
}
