#pragma once

#include <QSqlError>
#include <QString>

// What failed, ahead of the driver's own words: shared by the record source, its walks and its checks.
namespace SourceTexts {
inline const QString ConnectFailed = QStringLiteral("データベースに接続できませんでした。");
inline const QString StatementFailed = QStringLiteral("SQL構文を実行できませんでした。");
inline const QString Interrupted = QStringLiteral("中断の要求を受けたため、データベースの処理を止めました。");
inline const QString ReadFailed = QStringLiteral("レコードを読み込めませんでした。");
} // namespace SourceTexts

// The text of a driver error as the user sees it: the database's own words, trimmed.
inline QString DriverErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text;
}

// The driver's words when it has any, else ours.
inline QString FailureText(const QString& own, const QString& fallback) {
    return own.isEmpty() ? fallback : own;
}
