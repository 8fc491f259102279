#pragma once

#include "common/result.h"
#include "layout/layout_selection.h"
#include "layout/print_adjustments.h"
#include "printing/label_drawing.h"
#include "printing/screen_surface.h"

#include <QList>
#include <QRectF>
#include <QString>

// A part of a label whose ink reaches past the printable area, and how far past each edge (mm, 0 where
// it stays inside). The printer leaves that ink out.
struct ElementOutside {
    LabelElement element = LabelElement::Other;
    int page = 0;
    QRectF ink;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// The parts whose ink reaches past a printable area `width` x `height` mm. The rule is judged only across
// the label: it is drawn to run on past the printable width and be cut at the edges.
QList<ElementOutside> ElementsOutside(const QList<ElementInk>& inks, double width, double height);

// The part's name as the user knows it ("タイトル1", "バーコード").
QString ElementName(LabelElement element);

// Whether the label, laid out for a printer of `paper` with the run's adjustments and titles, lies whole
// on the printable area: a sample record stands for the run's, whose texts differ only in length. When a
// part would fall outside, the message names each part, by how many millimetres, and which adjustment
// brings the label in, or that none can and a larger label is needed. Nothing is sent anywhere.
Status CheckLabelFits(const PaperGeometry& paper, const PrintAdjustments& adjustments,
                      const LabelTitles& titles);
