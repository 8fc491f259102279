/*
 * Implements the test surface. Each drawing call marks a document open and appends a record to the
 * current list. endDocument moves that list into the shared log or, when failOnEnd is set, drops
 * it and counts an abort.
 */
#include "support/recording_surface.h"

void RecordingSurface::printText(const QString& text) {
    open = true;
    RecordedCall c;
    c.kind = RecordedCall::Text;
    c.x = m_x;
    c.y = m_y;
    c.font = fontState();
    c.text = text;
    current.append(c);
    // Texts stack: each one starts at the left edge of the line below the last.
    m_y += textHeight(text);
    m_x = 0;
}

void RecordingSurface::drawPicture(const BarcodeImage& image, double x, double y, double widthMm) {
    open = true;
    RecordedCall c;
    c.kind = RecordedCall::Picture;
    c.x = x;
    c.y = y;
    c.width = widthMm;
    // The recorded height is the image's own, whatever width is asked for.
    c.height = image.naturalHeightMm();
    c.text = image.code;
    current.append(c);
}

void RecordingSurface::drawLine(double x1, double y1, double x2, double y2) {
    open = true;
    RecordedCall c;
    c.kind = RecordedCall::Line;
    c.x = x1;
    c.y = y1;
    c.x2 = x2;
    c.y2 = y2;
    c.lineWidth = lineWidth();
    current.append(c);
}

void RecordingSurface::newPage() {
    open = true;
    RecordedCall c;
    c.kind = RecordedCall::NewPage;
    current.append(c);
}

Status RecordingSurface::endDocument() {
    if (!open)
        return {};
    open = false;
    if (failOnEnd) {
        current.clear();
        ++log->aborted;
        return Status::failure(QStringLiteral("プリンターに印刷できません。"));
    }
    log->documents.append(current);
    current.clear();
    return {};
}

void RecordingSurface::abortDocument() {
    // Counts only a document that was begun, so an abort on an idle surface adds nothing.
    if (open || !current.isEmpty())
        ++log->aborted;
    open = false;
    current.clear();
}

QStringList PrintedCodes(const PrintLog& log) {
    QStringList codes;
    for (const auto& doc : log.documents)
        for (const RecordedCall& call : doc)
            if (call.kind == RecordedCall::Picture)
                codes << call.text;
    return codes;
}
