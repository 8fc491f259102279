/*
 * Builds the Japanese message texts that the print windows show. The error texts put the caller's
 * description into a fixed sentence. SendDoubtsText joins one paragraph for each kind of doubtful
 * label. PassedOverText lists skipped records up to a limit and then gives the count of the rest.
 */
#include "ui/printing/print_run_texts.h"

#include <algorithm>

QString RunErrorText(const QString& description) {
    // The description is appended after the fixed sentence, with no separator.
    return QStringLiteral(
               "印刷設定又はDB設定/SQL構文のﾌｨｰﾙﾄﾞ順序が不正です。設定しなおしてください Error_Message:") +
           description;
}

QString PrinterFailureText(const QString& description) {
    return QStringLiteral(
               "ラベルを印刷できませんでした。%1\nプリンターの状態を確かめてから、もう一度印刷してください。")
        .arg(description);
}

namespace {
// "3枚目", or "3枚目から5枚目".
QString LabelSpan(const std::vector<int>& labels) {
    // Callers pass only non-empty lists. For {5, 3, 4}, low is 3 and high is 5, which gives
    // "3枚目から5枚目"; for {2}, it gives "2枚目".
    const auto [low, high] = std::minmax_element(labels.begin(), labels.end());
    return *low == *high ? QStringLiteral("%1枚目").arg(*low)
                         : QStringLiteral("%1枚目から%2枚目").arg(*low).arg(*high);
}
} // namespace

QString SendDoubtsText(const PrintSurface::SendDoubts& doubts) {
    QString text;
    // The paragraphs are appended without separators, in the fixed order lost, possibly printed,
    // possibly twice, then unconfirmed. Lost labels show only their count and the smallest number.
    if (!doubts.lostLabels.empty())
        text += QStringLiteral(
                    "この印刷で送ったラベルのうち%1枚（最初は%2枚目）は、印刷スケジューラーが受け付けた"
                    "後に失ったため印刷されていません。")
                    .arg(doubts.lostLabels.size())
                    .arg(*std::min_element(doubts.lostLabels.begin(), doubts.lostLabels.end()));
    if (!doubts.possiblyPrintedLabels.empty())
        text +=
            QStringLiteral("この印刷で送ったラベルのうち%1枚（%2）は、印刷スケジューラーが受け付けた後に"
                           "失いましたが、その前にプリンターが受け取った可能性があるため、印刷されたかどうか"
                           "分かりません。プリンターで確かめてください。")
                .arg(doubts.possiblyPrintedLabels.size())
                .arg(LabelSpan(doubts.possiblyPrintedLabels));
    if (!doubts.possiblyTwiceLabels.empty())
        text +=
            QStringLiteral("この印刷で送ったラベルのうち%1枚（%2）は、印刷スケジューラーが印刷の途中で"
                           "再起動したため、二度印刷された可能性があります。プリンターで確かめてください。")
                .arg(doubts.possiblyTwiceLabels.size())
                .arg(LabelSpan(doubts.possiblyTwiceLabels));
    if (!doubts.unconfirmedLabels.empty())
        text +=
            QStringLiteral("この印刷で送ったラベルのうち%1枚（%2）は、印刷スケジューラーに確認できないため、"
                           "印刷されるかどうか分かりません。プリンターで確かめてください。")
                .arg(doubts.unconfirmedLabels.size())
                .arg(LabelSpan(doubts.unconfirmedLabels));
    // If all four lists are empty, the result is an empty string.
    return text;
}

QString PassedOverText(const QList<PassedOverRecord>& records, qint64 rowOffset, int shown) {
    QString text =
        QStringLiteral("バーコードを作成できないため、次の%1件は印刷しませんでした。").arg(records.size());
    // Each row shown is counted from rowOffset: row 105 with offset 100 shows as "5行目".
    for (qsizetype i = 0; i < records.size() && i < shown; ++i)
        text += QStringLiteral("\n%1行目: %2").arg(records[i].row - rowOffset).arg(records[i].reason);
    // For 25 records with shown 20, the first 20 are listed and then "ほか5件".
    if (records.size() > shown)
        text += QStringLiteral("\nほか%1件").arg(records.size() - shown);
    return text;
}
