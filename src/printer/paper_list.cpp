/*
 * Builds the paper lists shown in the selection window from the sizes the printer system accepts,
 * adds the printer's current user-defined paper when it is missing, and shapes the records that
 * the paper and connection windows write. BuildPaperLists fills lines and codes in one ordered
 * walk. AddCurrentPaper depends on that pairing and that order to find, or insert, the row of the
 * current paper.
 */
#include "printer/paper_list.h"

#include "common/units.h"

#include <QHash>
#include <algorithm>

// Width and height are converted from twips. The name follows a second tab only when present, as
// in "256<TAB>62 x 29<TAB>62x29mm".
QString PaperListLine(int code, const QSizeF& twips, const QString& name) {
    QString line = QStringLiteral("%1\t%2 x %3")
                       .arg(code)
                       .arg(TwipsToMillimetres(twips.width()))
                       .arg(TwipsToMillimetres(twips.height()));
    if (!name.isEmpty())
        line += QLatin1Char('\t') + name;
    return line;
}

PaperLists BuildPaperLists(PrinterSystem& printers) {
    QHash<int, QSizeF> accepted;
    QList<AcceptedPaper> named;
    for (const AcceptedPaper& paper : printers.acceptedPaperSizes()) {
        // Named user-defined papers are kept once per name, and the first wins. A user-defined
        // paper without a name takes the else branch and is stored under its code like any
        // standard size. For any other code, the first size seen wins.
        if (paper.code == PaperCodes::UserDefined && !paper.name.isEmpty()) {
            const bool known = std::any_of(named.cbegin(), named.cend(),
                                           [&](const AcceptedPaper& p) { return p.name == paper.name; });
            if (!known)
                named << paper;
        } else if (!accepted.contains(paper.code)) {
            accepted.insert(paper.code, paper.twips);
        }
    }
    // One walk fills both lists, so they stay aligned line by line.
    PaperLists lists;
    // Codes outside 1 to 1024 are never listed. At the user-defined code, the named papers come
    // before any unnamed entry stored under that code.
    for (int code = 1; code <= 1024; ++code) {
        if (code == PaperCodes::UserDefined)
            for (const AcceptedPaper& paper : named) {
                lists.lines << PaperListLine(code, paper.twips, paper.name);
                lists.codes << QString::number(code);
            }
        const auto it = accepted.constFind(code);
        if (it == accepted.constEnd())
            continue;
        lists.lines << PaperListLine(code, *it);
        lists.codes << QString::number(code);
    }
    return lists;
}

int AddCurrentPaper(PaperLists& lists, PrinterSystem& printers) {
    const std::optional<int> code = printers.property(PrinterProperty::PaperSize);
    // When the printer reports no paper size, no row is current.
    if (!code)
        return -1;
    const QString key = QString::number(*code);
    if (*code != PaperCodes::UserDefined) {
        // A standard size the driver does not list is not offered.
        const qsizetype row = lists.codes.indexOf(key);
        return row >= 0 ? int(row) : -1;
    }
    const std::optional<QSizeF> twips = printers.pageSizeTwips();
    if (!twips)
        return -1;
    // The queue's named paper of that size, as the list shows it, is the current one.
    const QString line = PaperListLine(*code, *twips);
    for (qsizetype row = 0; row < lists.lines.size(); ++row)
        if (lists.codes[row] == key && (lists.lines[row] == line || lists.lines[row].startsWith(line + '\t')))
            return int(row);
    // Inserts before the first row whose code is not lower: with rows for codes 9, 256 and 257, a
    // new 256 row goes in at row 1, ahead of the existing 256 rows.
    qsizetype row = 0;
    while (row < lists.codes.size() && lists.codes[row].toInt() < *code)
        ++row;
    lists.lines.insert(row, PaperListLine(*code, *twips));
    lists.codes.insert(row, key);
    return int(row);
}

OutputSettings PaperChoiceRecord(OutputSettings record) {
    // Only the two titles and yoshi are filled; the other fields pass through unchanged.
    for (QString* value : {&record.title1, &record.title2, &record.yoshi})
        if (value->isEmpty())
            *value = QStringLiteral("_");
    return record;
}

OutputSettings ConnectionTypeRecord(const OutputSettings& loaded, const QString& marker) {
    if (!marker.isEmpty())
        return {loaded.title1, loaded.title2, marker, QStringLiteral("1")};
    return {loaded.title1, loaded.title2, loaded.yoshi, QStringLiteral("0")};
}

std::optional<double> ConnectionTypeNumber(const QString& printer) {
    bool ok = false;
    // Surrounding spaces are ignored, so " 1 " reads as 1. An empty or non-numeric value gives
    // nothing.
    const double value = printer.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
