#include "printing/journal_texts.h"

QString Shown(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString OriginText(RunOrigin origin) {
    switch (origin) {
    case RunOrigin::Continuous:
        return QStringLiteral("連続印刷");
    case RunOrigin::Partial:
        return QStringLiteral("部分印刷");
    case RunOrigin::Preview:
        return QStringLiteral("プレビュー");
    case RunOrigin::Command:
        return QStringLiteral("コマンド");
    case RunOrigin::Reprint:
        return QStringLiteral("再印刷");
    }
    return {};
}

QString StateText(LabelState state) {
    switch (state) {
    case LabelState::Sent:
        return QStringLiteral("送信中");
    case LabelState::Accepted:
        return QStringLiteral("受付済");
    case LabelState::Completed:
        return QStringLiteral("印刷済");
    case LabelState::Lost:
        return QStringLiteral("紛失");
    case LabelState::Cancelled:
        return QStringLiteral("取消");
    case LabelState::Unknown:
        return QStringLiteral("不明");
    }
    return {};
}

QString EndText(const JournalRun& run, const QSet<qint64>& unfinished) {
    if (run.end) {
        const QString& how = run.end->how;
        if (how == QLatin1String("finished"))
            return QStringLiteral("完了");
        if (how == QLatin1String("cancelled"))
            return QStringLiteral("中止");
        if (how == QLatin1String("failed"))
            return QStringLiteral("失敗");
        if (how == QLatin1String("budget"))
            return QStringLiteral("上限");
        return how;
    }
    if (run.closed)
        return QStringLiteral("未完了(再開しない)");
    return unfinished.contains(run.id) ? QStringLiteral("未完了") : QStringLiteral("印刷中");
}

QDateTime LastChange(const JournalLabelRecord& label) {
    if (label.settledAt)
        return *label.settledAt;
    return label.acceptedAt ? *label.acceptedAt : label.sentAt;
}
