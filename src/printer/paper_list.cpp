#include "printer/paper_list.h"

#include "common/units.h"

#include <QHash>

QString PaperListLine(int code, const QSizeF& twips) {
    return QStringLiteral("%1\t%2 x %3")
        .arg(code)
        .arg(TwipsToMillimetres(twips.width()))
        .arg(TwipsToMillimetres(twips.height()));
}

PaperLists BuildPaperLists(PrinterSystem& printers) {
    QHash<int, QSizeF> accepted;
    for (const AcceptedPaper& paper : printers.acceptedPaperSizes())
        if (!accepted.contains(paper.code))
            accepted.insert(paper.code, paper.twips);
    // One walk fills both lists, so they stay aligned line by line.
    PaperLists lists;
    for (int code = 1; code <= 1024; ++code) {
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
    if (!code)
        return -1;
    const QString key = QString::number(*code);
    if (const qsizetype row = lists.codes.indexOf(key); row >= 0)
        return int(row);
    // Only a user-defined size is missing from the accepted ones; a standard size the driver does not
    // list is not offered.
    if (*code != PaperCodes::UserDefined)
        return -1;
    const std::optional<QSizeF> twips = printers.pageSizeTwips();
    if (!twips)
        return -1;
    qsizetype row = 0;
    while (row < lists.codes.size() && lists.codes[row].toInt() < *code)
        ++row;
    lists.lines.insert(row, PaperListLine(*code, *twips));
    lists.codes.insert(row, key);
    return int(row);
}

OutputSettings PaperChoiceRecord(OutputSettings record) {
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
    const double value = printer.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
