/*
 * Provides a scripted printer system for tests. FakePrinterSystem serves the PrinterSystem calls
 * from a list of FakePrinter values and the index of the current one, and returns nothing or false
 * when no index is current. Property changes are checked against each printer's accepted values
 * and logged in attempts. select turns a queue name and a "WxHmm" paper back into those same steps
 * and logs each selection. FakePrintSetupDialog logs each call and lets the test's answer function
 * change the selection and decide the result.
 */
#include "support/fake_printers.h"

#include <QRegularExpression>
#include <algorithm>

FakePrinter FakePrinter::standard(const QString& name) {
    FakePrinter p;
    p.name = name;
    // Twips per millimetre: 1440 per inch over 25.4, about 56.69.
    const double mm = 1440 / 25.4;
    // Codes 1, 9 and 11 carry the Letter, A4 and A5 sizes.
    p.papers = {{1, {215.9 * mm, 279.4 * mm}}, {9, {210 * mm, 297 * mm}}, {11, {148 * mm, 210 * mm}}};
    p.pageTwips = {A4WidthTwips, A4HeightTwips};
    p.values = {{PrinterProperty::PaperSize, 9},  {PrinterProperty::Orientation, 1},
                {PrinterProperty::PaperBin, 7},   {PrinterProperty::PrintQuality, 600},
                {PrinterProperty::ColourMode, 2}, {PrinterProperty::Duplex, 1},
                {PrinterProperty::Scale, 100}};
    p.accepts = {{PrinterProperty::Orientation, {1, 2}},      {PrinterProperty::PaperBin, {1, 7}},
                 {PrinterProperty::PrintQuality, {300, 600}}, {PrinterProperty::ColourMode, {1, 2}},
                 {PrinterProperty::Duplex, {1, 2, 3}},        {PrinterProperty::Scale, {100}}};
    return p;
}

QStringList FakePrinterSystem::installedPrinters() {
    QStringList names;
    for (const FakePrinter& p : printers)
        names << p.name;
    return names;
}

QString FakePrinterSystem::currentPrinter() {
    return printer() ? printer()->name : QString();
}

bool FakePrinterSystem::makeCurrent(int index) {
    if (index < 0 || index >= printers.size())
        return false;
    current = index;
    return true;
}

std::optional<QString> FakePrinterSystem::driverName() {
    return printer() ? std::optional<QString>(printer()->driver) : std::nullopt;
}

std::optional<QString> FakePrinterSystem::port() {
    return printer() ? std::optional<QString>(printer()->port) : std::nullopt;
}

std::optional<int> FakePrinterSystem::property(PrinterProperty which) {
    return printer() ? printer()->values.value(which) : std::nullopt;
}

bool FakePrinterSystem::setProperty(PrinterProperty which, int value) {
    // Logged first, so attempts made with no current printer are recorded too.
    attempts.append({which, value});
    FakePrinter* p = printer();
    if (!p)
        return false;
    if (which == PrinterProperty::PaperSize) {
        // The user-defined code cannot be chosen directly; it succeeds only if the size is already
        // user-defined, and new sizes go through setUserPageSizeTwips.
        if (value == PaperCodes::UserDefined)
            return p->values.value(which) == PaperCodes::UserDefined;
        for (const AcceptedPaper& paper : p->papers)
            if (paper.code == value) {
                p->values[which] = value;
                // Choosing a paper also moves the page size to that paper's.
                p->pageTwips = paper.twips;
                return true;
            }
        return false;
    }
    // A property missing from accepts gives an empty list, so every value for it is refused.
    if (!p->accepts.value(which).contains(value))
        return false;
    p->values[which] = value;
    return true;
}

std::optional<QSizeF> FakePrinterSystem::pageSizeTwips() {
    return printer() ? std::optional<QSizeF>(printer()->pageTwips) : std::nullopt;
}

bool FakePrinterSystem::setUserPageSizeTwips(const QSizeF& twips) {
    FakePrinter* p = printer();
    // The `!(x > 0)` form also rejects NaN sizes.
    if (!p || !p->acceptsUserSize || !(twips.width() > 0) || !(twips.height() > 0))
        return false;
    p->values[PrinterProperty::PaperSize] = PaperCodes::UserDefined;
    p->pageTwips = twips;
    return true;
}

QList<AcceptedPaper> FakePrinterSystem::acceptedPaperSizes() {
    // Counted even when no printer is current.
    ++paperQueries;
    return printer() ? printer()->papers : QList<AcceptedPaper>{};
}

namespace {
// Rounds to 0.1 mm, and arg drops trailing zeros, so A4 becomes "210x297mm" and Letter
// "215.9x279.4mm".
QString Millimetres(const QSizeF& twips) {
    const QSizeF mm = twips * 25.4 / 1440;
    return QStringLiteral("%1x%2mm").arg(qRound(mm.width() * 10) / 10.0).arg(qRound(mm.height() * 10) / 10.0);
}
} // namespace

PrinterSelection FakePrinterSystem::selection() {
    const FakePrinter* p = printer();
    if (!p)
        return {};
    return {p->name, Millimetres(p->pageTwips), p->values.value(PrinterProperty::PrintQuality).value_or(0), 1,
            p->values.value(PrinterProperty::Orientation).value_or(0)};
}

bool FakePrinterSystem::select(const PrinterSelection& selection) {
    selections.append(selection);
    // An empty queue keeps the current printer; an unknown name fails before anything changes.
    if (!selection.queue.isEmpty()) {
        const qsizetype index = installedPrinters().indexOf(selection.queue);
        if (index < 0)
            return false;
        current = int(index);
    }
    FakePrinter* p = printer();
    if (!p)
        return false;
    bool applied = true;
    if (!selection.paper.isEmpty()) {
        static const QRegularExpression size(QStringLiteral("^([0-9.]+)x([0-9.]+)mm$"));
        const QRegularExpressionMatch m = size.match(selection.paper);
        const QSizeF twips = m.hasMatch()
                                 ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) * 1440 / 25.4
                                 : QSizeF();
        // Papers are matched by their 0.1 mm text, so "210.02x297mm" selects A4 while
        // "210.1x297mm" becomes a user-defined size.
        const auto paper = std::find_if(p->papers.cbegin(), p->papers.cend(), [&](const AcceptedPaper& a) {
            return Millimetres(a.twips) == Millimetres(twips);
        });
        if (paper != p->papers.cend())
            applied = setProperty(PrinterProperty::PaperSize, paper->code);
        else
            applied = m.hasMatch() && setUserPageSizeTwips(twips);
    }
    if (selection.orientation != 0)
        applied = setProperty(PrinterProperty::Orientation, selection.orientation) && applied;
    if (selection.resolution != 0)
        applied = setProperty(PrinterProperty::PrintQuality, selection.resolution) && applied;
    return applied;
}

bool FakePrintSetupDialog::exec(quint32 flags, PrinterSelection& selection) {
    // The selection is recorded before the answer function can change it.
    calls.append({flags, selection});
    return answer(selection);
}
