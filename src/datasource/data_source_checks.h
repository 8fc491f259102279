#pragma once

#include "common/result.h"
#include "datasource/connection_string.h"
#include "settings/records.h"

#include <optional>

// Stores the values entered in the database settings window; the SQL text gains one trailing blank so
// that the table name stays apart from its "from".
Status SaveEnteredDatabaseSettings(const QString& settingsDir, const DatabaseSettings& entered);

// What the connection test reports when it could connect, in the window and on the command line.
namespace ConnectionTestTexts {
inline const QString Connected = QStringLiteral("接続テストに成功です。接続できました。");
inline const QString NotAQuery = QStringLiteral("接続できましたが、SQL構文が無効です。");
} // namespace ConnectionTestTexts

// The connection test of the database settings window: stores the entered values, reads them back,
// opens the data source as a print run does, counts the records and asks what the user could write.
struct ConnectionTestOutcome {
    std::optional<DatabaseSettings> readBack; // the record as read back from the file
    QString countText;                        // the count as decimal text, when it was counted
    bool connected = false;                   // connected, and the statement selects records
    ConnectionErrorBox box;                   // what the window shows
    QStringList warnings; // when connected: what would let the database user write, one line each
};
ConnectionTestOutcome RunConnectionTest(const QString& settingsDir, const QString& programDir,
                                        const DatabaseSettings& entered);
// The same test of the settings as they are stored, without saving anything first.
ConnectionTestOutcome TestStoredConnection(const QString& settingsDir, const QString& programDir);

// The stored database settings and the number of records their statement selects.
struct RecordCount {
    DatabaseSettings settings;
    qint64 count = 0;
};
Result<RecordCount> CountConfiguredRecords(const QString& settingsDir, const QString& programDir);

// How a window shows a password: a set one as eight asterisks whatever its length, an empty one as empty,
// so that the user sees whether one is set and nothing more.
QString MaskedPassword(const QString& pass);
