#include "printing/label_preview.h"

#include "datasource/record_source.h"
#include "printing/print_run.h"

#include <QPainter>

RecordPreview ReadPreviewRecord(RecordSource& records, int row) {
    RecordPreview preview;
    preview.row = row;
    if (Status moved = records.seek(row); !moved) {
        preview.message = moved.error();
        return preview;
    }
    if (records.atEnd()) {
        preview.message = row == 0 ? QStringLiteral("表示するレコードがありません。")
                                   : QStringLiteral("%1行目のレコードはありません。").arg(row + 1);
        return preview;
    }
    preview.exists = true;
    if (Result<QStringList> fields = records.fields(4); fields) {
        preview.fields = fields.value();
        preview.code = preview.fields.value(0);
    } else {
        preview.message = fields.error();
    }
    // A failure to read further only hides the next record.
    preview.hasNext = records.next().ok() && !records.atEnd();
    return preview;
}

RecordPreview DrawPreviewLabel(const RecordPreview& read, RecordSource& records, const PreviewSetup& setup,
                               ScreenSurface& surface) {
    RecordPreview preview = read;
    if (!preview.readable())
        return preview;
    if (!setup.adjustments) {
        preview.message = setup.adjustments.error();
        return preview;
    }
    PrintRunSetup runSetup;
    runSetup.adjustments = setup.adjustments.value();
    runSetup.titles = setup.titles;
    PrintRun run(records, surface, runSetup);
    PrintRunObserver observer;
    surface.clearLabel();
    const PrintRunEnd end = run.printOne(preview.fields, observer);
    // A record a run would pass over is shown with the reason, as one it would stop on.
    if (!end.passedOver.isEmpty())
        preview.message = end.passedOver.first().reason;
    else if (end.failed())
        preview.message = end.message;
    else
        preview.label = surface.label();
    return preview;
}

void PaintPreviewPage(QPainter& painter, const LabelDrawing& label, const PaperGeometry& paper, int page,
                      double dotsPerMm) {
    painter.save();
    painter.fillRect(QRectF(0, 0, paper.paper.width() * dotsPerMm, paper.paper.height() * dotsPerMm),
                     Qt::white);
    const QRectF printable(-paper.paper.x() * dotsPerMm, -paper.paper.y() * dotsPerMm,
                           paper.printableWidth * dotsPerMm, paper.printableHeight * dotsPerMm);
    QPen outline(QColor(200, 200, 200));
    outline.setStyle(Qt::DotLine);
    painter.setPen(outline);
    painter.drawRect(printable);
    // What reaches the margins is drawn, as a PDF keeps it; a printer may leave it out.
    painter.setClipRect(QRectF(0, 0, paper.paper.width() * dotsPerMm, paper.paper.height() * dotsPerMm),
                        Qt::IntersectClip);
    painter.translate(printable.topLeft());
    // Fonts become pixels at the device's own resolution: the label is painted at that resolution and
    // scaled, so its texts keep their printed size at every zoom.
    const double deviceDpmm = painter.device()->logicalDpiY() / 25.4;
    painter.scale(dotsPerMm / deviceDpmm, dotsPerMm / deviceDpmm);
    label.paintPage(painter, deviceDpmm, page);
    painter.restore();
}

QString RecordCaption(const RecordPreview& preview) {
    QString row = QStringLiteral("%1行目").arg(preview.row + 1);
    if (preview.code.isEmpty())
        return row;
    return row + QStringLiteral("　コード：") + preview.code.trimmed();
}
