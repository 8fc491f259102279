/*
 * Builds the user's Japanese messages for printer failures and conditions from the values the
 * adapters report. Some texts are fixed, others fill in a file, folder, queue, printer or paper
 * name with arg. The job failure text is put together from the failure's kind, cause and
 * maybePrinted flag. The condition line is joined from translated reason keywords. The functions
 * are independent, and the only state they keep is PrinterReasonText's keyword table.
 */
#include "printing/printer_texts.h"

#include <QHash>

QString PrinterUnusableText() {
    return QStringLiteral("プリンターに印刷できません。プリンターの設定と接続を確認してください。");
}

QString SpoolWriteFailureText(const QString& file, const QString& reason) {
    return QStringLiteral("印刷ジョブを一時ファイル「%1」に書き込めません: %2 ラベルは印刷していません。")
        .arg(file, reason);
}

QString SpoolCreateFailureText(const QString& folder, const QString& reason) {
    return QStringLiteral("印刷ジョブの一時ファイルを作れません（%1）: %2 ラベルは印刷していません。")
        .arg(folder, reason);
}

QString UnsentJobText() {
    return QStringLiteral("終了しなかった印刷ジョブは送りませんでした。");
}

namespace {
// Stated passes the scheduler's words through unchanged, the other causes give fixed words, and
// SpoolUnreadable wraps the file's error in its own; a cause outside the enum falls back to
// reason.
QString FailureReason(const PrintJobFailure& failure) {
    using Cause = PrintJobFailure::Cause;
    switch (failure.cause) {
    case Cause::Stated:
        return failure.reason;
    case Cause::ConnectionClosed:
        return QStringLiteral("接続が切れました");
    case Cause::NoJobNumber:
        return QStringLiteral("ジョブ番号が返されませんでした");
    case Cause::SpoolUnreadable:
        return QStringLiteral("印刷ジョブの一時ファイルを読めません: %1").arg(failure.reason);
    }
    return failure.reason;
}
} // namespace

QString PrintJobFailureText(const PrintJobFailure& failure, const QString& printer,
                            std::chrono::milliseconds bound) {
    using Kind = PrintJobFailure::Kind;
    // The trimmed reason is wrapped in brackets only when it is not empty, so an empty reason
    // leaves no empty brackets in the sentence.
    const QString reason = FailureReason(failure).trimmed();
    const QString because = reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason);
    const QString printed =
        failure.maybePrinted
            ? QStringLiteral("このラベルが印刷されたかどうか、プリンターで確かめてください。")
            : QStringLiteral("このラベルは印刷されていません。");
    const QString check = QStringLiteral("プリンターの設定と接続を確認してください。");
    // Each kind except Cancelled ends with the printed-or-not sentence and then the advice to
    // check the printer; Cancelled gives only the printed-or-not sentence.
    switch (failure.kind) {
    case Kind::NotAccepting:
        return QStringLiteral("プリンター「%1」は印刷を受け付けていません%2。").arg(printer, because) +
               printed + check;
    case Kind::NoSuchQueue:
        return QStringLiteral("プリンター「%1」が見つかりません%2。").arg(printer, because) + printed + check;
    case Kind::Refused:
        return QStringLiteral("プリンター「%1」が印刷を受け付けませんでした%2。").arg(printer, because) +
               printed + check;
    case Kind::Unreachable:
        return QStringLiteral("印刷スケジューラーに接続できないため、プリンター「%1」に印刷できません%2。")
                   .arg(printer, because) +
               printed + check;
    case Kind::ConnectionLost:
        return QStringLiteral("プリンター「%1」への送信中に印刷スケジューラーとの接続が切れました%2。")
                   .arg(printer, because) +
               printed + check;
    // TimedOut leaves out the reason and shows the bound in whole seconds rounded up: 1500 ms
    // gives 2 and 1000 ms gives 1.
    case Kind::TimedOut:
        return QStringLiteral("プリンター「%1」の印刷スケジューラーが%2秒待っても応答しません。")
                   .arg(printer)
                   .arg((bound.count() + 999) / 1000) +
               printed + check;
    case Kind::Cancelled:
        return QStringLiteral("プリンター「%1」への送信を中止しました。").arg(printer) + printed;
    }
    // A kind outside the enum gives an empty text.
    return {};
}

QString PrinterReasonText(const QString& keyword) {
    // The static table is built once, on the first call; two media keywords and both door keywords
    // map to the same words.
    static const QHash<QString, QString> words{
        {QStringLiteral("paused"), QStringLiteral("一時停止中")},
        {QStringLiteral("offline"), QStringLiteral("オフライン")},
        {QStringLiteral("connecting-to-device"), QStringLiteral("プリンターに接続中")},
        {QStringLiteral("media-empty"), QStringLiteral("用紙切れ")},
        {QStringLiteral("media-needed"), QStringLiteral("用紙切れ")},
        {QStringLiteral("media-jam"), QStringLiteral("紙づまり")},
        {QStringLiteral("cover-open"), QStringLiteral("カバーが開いています")},
        {QStringLiteral("door-open"), QStringLiteral("カバーが開いています")},
        {QStringLiteral("marker-supply-empty"), QStringLiteral("インク・リボン切れ")},
        {QStringLiteral("toner-empty"), QStringLiteral("トナー切れ")},
        {QStringLiteral("shutdown"), QStringLiteral("停止中")},
        {QStringLiteral("timed-out"), QStringLiteral("応答がありません")},
        {QStringLiteral("stopped-partly"), QStringLiteral("一部停止中")},
        {QStringLiteral("stopping"), QStringLiteral("停止しています")},
    };
    const auto found = words.find(keyword);
    // An unknown keyword comes back as given, so the user still sees something.
    return found != words.end() ? found.value() : keyword;
}

QString PrinterConditionText(bool stopped, const QStringList& reasons, const QString& message) {
    QStringList words;
    // The stopped word is the same as the translation of "paused", so a paused reason given along
    // with stopped is not repeated.
    if (stopped)
        words << QStringLiteral("一時停止中");
    // Several reasons may come to the same words ("media-empty", "media-needed").
    for (const QString& reason : reasons) {
        const QString word = PrinterReasonText(reason);
        // An empty word can come only from an empty keyword, since unknown keywords return
        // themselves.
        if (!word.isEmpty() && !words.contains(word))
            words << word;
    }
    // The printer's own message is added last and is not deduplicated.
    if (!message.isEmpty())
        words << message;
    // With nothing stopped, no reasons and no message, the result is empty.
    return words.join(QStringLiteral("、"));
}

QString QueueUnreadableText(const QString& queue) {
    return QStringLiteral(
               "プリンター「%1」の設定を印刷スケジューラーから読み取れません。プリンターの設定と接続を"
               "確認してください。")
        .arg(queue);
}

QString ClassMembersDifferText(const QString& queueClass, const QString& first, const QString& other) {
    // arg fills %1, %2 and %3 in order with the class and its two member printers.
    return QStringLiteral(
               "プリンター「%1」のプリンター「%2」と「%3」は用紙または解像度が違うため、同じラベルを"
               "印刷できません。どちらかのプリンターに直接印刷するか、用紙と解像度をそろえてください。")
        .arg(queueClass, first, other);
}

QString UnknownQueueText(const QString& queue) {
    return QStringLiteral("プリンター「%1」が見つかりません。プリンター名を lpstat -p "
                          "で確認してください。")
        .arg(queue);
}

QString UnknownPaperText(const QString& paper) {
    return QStringLiteral("用紙「%1」が分かりません。プリンターの用紙名（lpoptions -p プリンター名 -l の "
                          "PageSize、例 w171h85）か、幅x高さmm（例 60x30mm）で指定してください。")
        .arg(paper);
}

QString OrientationRefusedText() {
    return QStringLiteral("用紙の向きを設定できません。");
}
