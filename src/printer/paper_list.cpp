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
