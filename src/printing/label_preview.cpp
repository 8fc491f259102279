/*
 * Builds the on-screen preview of one record's label in two steps. ReadPreviewRecord moves the
 * record source to a row and keeps that record's four fields and whether another follows.
 * DrawPreviewLabel then hands the kept fields to a one-record print run on the screen surface, so
 * the label can be redrawn as adjustments or titles change without reading again. PaintPreviewPage
 * paints one sheet of the result at any zoom, and OutsideNote and RecordCaption give the texts
 * shown with it.
 */
#include "printing/label_preview.h"

#include "common/record_code.h"
#include "datasource/record_source.h"
#include "printing/print_run.h"

#include <QPainter>
#include <QPainterPath>

RecordPreview ReadPreviewRecord(RecordSource& records, int row) {
    RecordPreview preview;
    preview.row = row;
    if (Status moved = records.seek(row); !moved) {
        preview.message = moved.error();
        return preview;
    }
    // An empty source and a row past the end are told apart: row 0 gets the "no records" text,
    // while row 4 is reported as "5行目".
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
    // Cleared before printOne so that surface.label() afterwards holds this record's drawing only.
    surface.clearLabel();
    const PrintRunEnd end = run.printOne(preview.fields, observer);
    // A record a run would pass over is shown with the reason, as one it would stop on.
    if (!end.passedOver.isEmpty())
        preview.message = end.passedOver.first().reason;
    else if (end.failed())
        preview.message = end.message;
    else
        preview.label = surface.label();
    // Parts outside the printable area are measured only for a label that was drawn, from the
    // surface's ink rectangles in millimetres.
    if (preview.message.isEmpty())
        preview.outside =
            ElementsOutside(surface.labelInks(), surface.printableWidth(), surface.printableHeight());
    return preview;
}

void PaintPreviewPage(QPainter& painter, const LabelDrawing& label, const PaperGeometry& paper, int page,
                      double dotsPerMm, const QList<ElementOutside>& outside) {
    painter.save();
    painter.fillRect(QRectF(0, 0, paper.paper.width() * dotsPerMm, paper.paper.height() * dotsPerMm),
                     Qt::white);
    // The sheet's rectangle is given relative to the printable area, so negating its corner places
    // the printable area on the sheet: a corner of (-3, -2) mm at 4 units per mm starts it 12
    // units right and 8 down.
    const QRectF printable(-paper.paper.x() * dotsPerMm, -paper.paper.y() * dotsPerMm,
                           paper.printableWidth * dotsPerMm, paper.printableHeight * dotsPerMm);
    // What the printer leaves blank: the sheet outside its printable area.
    QPainterPath bands;
    bands.addRect(QRectF(0, 0, paper.paper.width() * dotsPerMm, paper.paper.height() * dotsPerMm));
    QPainterPath inside;
    inside.addRect(printable);
    painter.fillPath(bands.subtracted(inside), QBrush(QColor(160, 160, 160), Qt::BDiagPattern));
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
    // At 96 dpi the device has about 3.78 dots per mm; with dotsPerMm 7.56 the label is scaled by
    // 2.
    painter.scale(dotsPerMm / deviceDpmm, dotsPerMm / deviceDpmm);
    label.paintPage(painter, deviceDpmm, page);
    QPen frame(QColor(220, 0, 0));
    frame.setCosmetic(true);
    frame.setWidthF(1.5);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // The ink rectangles are in millimetres from the printable origin, which the painter now sits
    // at, so only the device resolution is applied; the cosmetic pen stays 1.5 device pixels at
    // any zoom.
    for (const ElementOutside& o : outside)
        if (o.page == page)
            painter.drawRect(QRectF(o.ink.x() * deviceDpmm, o.ink.y() * deviceDpmm,
                                    o.ink.width() * deviceDpmm, o.ink.height() * deviceDpmm));
    painter.restore();
}

QString OutsideNote(const QList<ElementOutside>& outside) {
    if (outside.isEmpty())
        return {};
    QStringList names;
    // Each part is named once, in the order first met, even when it is outside on several sheets.
    for (const ElementOutside& o : outside)
        if (!names.contains(ElementName(o.element)))
            names << ElementName(o.element);
    return QStringLiteral("赤枠の部分（%1）は印刷範囲の外にあり、印刷されません。"
                          "印刷位置・文字サイズの調整で範囲内に移してください。")
        .arg(names.join(QStringLiteral("、")));
}

QString RecordCaption(const RecordPreview& preview) {
    QString row = QStringLiteral("%1行目").arg(preview.row + 1);
    if (preview.code.isEmpty())
        return row;
    return row + QStringLiteral("　コード：") + WithoutPadding(preview.code);
}
