#include "printing/print_run.h"

#include "datasource/record_source.h"
#include "printing/run_preparation.h"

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
    m_cancelLabel = true;
    m_cancelled = true;
    m_setup.remaining = 1;
}

namespace {
// Lets the run's cancel reach the label being drawn.
class RunProgress : public Module1::LabelProgress {
public:
    RunProgress(const bool& cancel) : m_cancel(cancel) {}
    bool cancelled() const override { return m_cancel; }

private:
    const bool& m_cancel;
};
} // namespace

Module1::LabelContent PrintRun::labelContent(const QStringList& fields, const BarcodeImage& barcode) const {
    Module1::LabelContent content;
    content.inputs.code = fields.value(0);
    content.inputs.field1 = fields.value(1);
    content.inputs.field2 = fields.value(2);
    content.inputs.priceSource = fields.value(3);
    // Blanks padding a code from a fixed-width column would shift the digits printed under the bars.
    content.inputs.codeCopy = fields.value(0).trimmed();
    content.inputs.size1 = m_setup.offsetX;
    content.inputs.size2 = m_setup.offsetY;
    content.inputs.size3 = m_setup.fontAdjust;
    content.inputs.barcode = barcode;
    content.title1 = m_title1;
    content.title2 = m_title2;
    return content;
}

PrintRunEnd PrintRun::run(PrintRunObserver& observer) {
    PrintRunEnd end;
    const auto finish = [&](PrintRunEnd::Kind kind, const QString& message = {}, qint64 row = 0) {
        end.kind = kind;
        end.message = message;
        end.failedRow = row;
        end.cancelled = m_cancelled;
        end.labelCap = m_setup.labelCap;
        return end;
    };
    for (qint64 row = 1;; ++row) {
        if (m_records.atEnd())
            return finish(PrintRunEnd::Finished);
        if (m_setup.remaining <= 0)
            return finish(PrintRunEnd::Stopped);
        Result<QStringList> fields = m_records.fields(4);
        if (!fields)
            return finish(PrintRunEnd::Failed, fields.error(), row);
        observer.recordRead(row, fields.value());
        if (!m_setup.range || m_setup.range->contains(row)) {
            // The barcode is made only for a record that is printed: a bad code elsewhere stops nothing.
            const QString code = fields->value(0);
            Result<BarcodeImage> barcode = MakeLabelBarcode(code, BarcodeParams::label());
            if (!barcode)
                return finish(PrintRunEnd::Failed, barcode.error(), row);
            observer.barcodeMade(code, barcode.value());
            if (m_setup.labelCap && --*m_setup.labelCap < 0)
                return finish(PrintRunEnd::Stopped);
            if (m_setup.range)
                observer.sequenceNumber(int(row));
            observer.beforeLabel();
            Module1::LabelContent content = labelContent(fields.value(), barcode.value());
            m_cancelLabel = false;
            RunProgress progress(m_cancelLabel);
            Result<Module1::LabelOutcome> drawn = observer.drawLabel(m_surface, content, progress);
            if (!drawn)
                return finish(PrintRunEnd::Failed, drawn.error(), row);
            if (drawn.value() == Module1::LabelOutcome::Printed)
                ++end.printed;
        }
        observer.remainingChanged(--m_setup.remaining);
        if (Status moved = m_records.next(); !moved)
            return finish(PrintRunEnd::Failed, moved.error(), row + 1);
    }
}
