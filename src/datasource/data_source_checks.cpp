/*
 * Runs the database settings window's checks: storing the entered values, reading them back,
 * opening the data source and counting its records. TestStoredConnection and
 * CountConfiguredRecords both read the stored settings and go through OpenAndCount.
 * RunConnectionTest saves first and then hands over to TestStoredConnection, so the test sees
 * exactly what was written. A count below zero means the statement selects no records: the test
 * still reports the connection in its box, while the record count turns it into a failure.
 */
#include "datasource/data_source_checks.h"

#include "datasource/record_source.h"

Status SaveEnteredDatabaseSettings(const QString& settingsDir, const DatabaseSettings& entered) {
    DatabaseSettings stored = entered;
    // Only the stored copy gains the blank; the caller's entered values stay as they are.
    stored.kensaku += u' ';
    return WriteDatabaseSettings(settingsDir, stored);
}

namespace {
// Opens the data source for the settings and counts its records; the connection closes on return.
Result<qint64> OpenAndCount(const DatabaseSettings& settings, const QString& programDir,
                            QStringList* warnings = nullptr) {
    Result<std::unique_ptr<RecordSource>> source = RecordSource::open(settings, programDir);
    if (!source)
        return Result<qint64>::failure(source.error());
    Result<qint64> count = source.value()->count();
    // Write-access warnings are asked only after a count of zero or more, and only when the caller
    // passed a list. A failed check becomes a single warning line rather than a failure, so the
    // test still reports the connection.
    if (count && count.value() >= 0 && warnings) {
        const Result<QStringList> risks = source.value()->writeAccessWarnings();
        *warnings = risks
                        ? risks.value()
                        : QStringList{QStringLiteral(
                                          "警告: データベースのユーザーが書き込めるかどうか確かめられませんで"
                                          "した: %1")
                                          .arg(risks.error())};
    }
    return count;
}
} // namespace

ConnectionTestOutcome TestStoredConnection(const QString& settingsDir, const QString& programDir) {
    ConnectionTestOutcome out;
    // Each failure leaves connected false and countText empty, while readBack keeps whatever was
    // already read, so a failed open still shows the record read back.
    const auto fail = [&out](const QString& description) {
        out.box = ReportConnectionError(ConnectionCaller::ConnectionTest, description);
        return out;
    };
    const Result<DatabaseSettings> stored = ReadDatabaseSettings(settingsDir);
    if (!stored)
        return fail(stored.error());
    out.readBack = stored.value();
    const Result<qint64> count = OpenAndCount(stored.value(), programDir, &out.warnings);
    if (!count)
        return fail(count.error());
    out.countText = QString::number(count.value());
    out.connected = count.value() >= 0;
    if (out.connected)
        out.box = {ConnectionTestTexts::Connected, QStringLiteral("ステータス"), MessageIcon::Information};
    else
        out.box = {ConnectionTestTexts::NotAQuery, QStringLiteral("ステータス"), MessageIcon::Critical};
    return out;
}

ConnectionTestOutcome RunConnectionTest(const QString& settingsDir, const QString& programDir,
                                        const DatabaseSettings& entered) {
    if (Status saved = SaveEnteredDatabaseSettings(settingsDir, entered); !saved) {
        ConnectionTestOutcome out;
        out.box = ReportConnectionError(ConnectionCaller::ConnectionTest, saved.error());
        return out;
    }
    return TestStoredConnection(settingsDir, programDir);
}

Result<RecordCount> CountConfiguredRecords(const QString& settingsDir, const QString& programDir) {
    const Result<DatabaseSettings> settings = ReadDatabaseSettings(settingsDir);
    if (!settings)
        return Result<RecordCount>::failure(settings.error());
    const Result<qint64> count = OpenAndCount(settings.value(), programDir);
    if (!count)
        return Result<RecordCount>::failure(count.error());
    // A negative count is a failure here, not a status as in the connection test.
    if (count.value() < 0)
        return Result<RecordCount>::failure(
            QStringLiteral("SQL構文がレコードを返しません。select 文を指定してください。"));
    return RecordCount{settings.value(), count.value()};
}

QString MaskedPassword(const QString& pass) {
    return pass.isEmpty() ? QString() : QStringLiteral("********");
}
