#pragma once

#include "journal/journal.h"
#include "journal/run_lock.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

namespace JournalDetail {

inline const QString CannotCreate = QStringLiteral("印刷履歴「%1」を作成できません: %2");
inline const QString CannotWrite = QStringLiteral("印刷履歴「%1」に書き込めません: %2");
inline const QString CannotRead = QStringLiteral("印刷履歴「%1」を読めません: %2");
inline const QString MovedAside =
    QStringLiteral("印刷履歴「%1」が壊れていたため「%2」に移し、新しい印刷履歴を始めました。");
inline const QString NoSuchRun = QStringLiteral("印刷履歴「%1」に番号 %2 の印刷はありません。");
inline const QString NoSuchLabel = QStringLiteral("印刷履歴「%1」に番号 %2 のラベルはありません。");
inline const QString RunOver = QStringLiteral("印刷履歴「%1」の印刷 %2 はすでに終わっています。");
inline const QString BackToSent = QStringLiteral("印刷履歴「%1」のラベル %2 は送信前の状態に戻せません。");
inline const QString KeepDaysRange =
    QStringLiteral("印刷履歴「%1」の保存日数は1〜%2日です(%3日は指定できません)。");
inline const QString RunLive =
    QStringLiteral("印刷履歴「%1」の印刷 %2 は別のTagmill(プロセス %3)が実行中です。");

// Times are stored as UTC text with milliseconds.
QString Stamp(const QDateTime& time);
QDateTime FromStamp(const QVariant& value);
std::optional<QDateTime> OptionalStamp(const QVariant& value);
QVariant Nullable(const std::optional<qint64>& value);
std::optional<qint64> OptionalInt(const QVariant& value);
// Qt binds a null text as NULL; the journal's texts are never NULL, an empty text stays empty.
QString Text(const QString& text);

} // namespace JournalDetail

struct Journal::Private {
    QString path;
    QString connection;
    QString lockFolder;
    // Names the lock files, so that a journal started anew never meets the locks of the one before.
    QString journalId;
    // The runs this process has open, each held by its lock file.
    std::map<qint64, std::unique_ptr<JournalDetail::RunLock>> held;
    // The statements of every label, prepared once.
    std::optional<QSqlQuery> insertLabel;
    std::optional<QSqlQuery> acceptLabel;
    std::optional<QSqlQuery> reacceptLabel;
    std::optional<QSqlQuery> settleLabel;
    // A failure said the file is damaged.
    mutable bool damageSeen = false;

    Private(QString path, QString connection) : path(std::move(path)), connection(std::move(connection)) {}
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;
    ~Private();

    // Not yet opened, on a connection of its own.
    static std::unique_ptr<Private> create(const QString& file);
    // Opens the file, moving a damaged one aside once and starting anew; `notice` says where it went.
    static Result<std::unique_ptr<Private>> openFile(const QString& file, JournalSync sync, QString& notice);
    // The journal's id, which names its lock files; empty when it cannot be read (`error` says why).
    QString readJournalId(QString& error) const;

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }
    QString writeError(const QSqlError& e) const { return failure(JournalDetail::CannotWrite, e); }
    QString readError(const QSqlError& e) const { return failure(JournalDetail::CannotRead, e); }
    // The failure in the user's words. A failure that says the file is damaged is noted beside it, so
    // that the next open checks the whole file (and moves it aside).
    QString failure(const QString& wording, const QSqlError& e) const;

    // Prepares and runs `sql` with `values` bound in order; the failure is worded with `wording`.
    Result<QSqlQuery> exec(const QString& sql, const QVariantList& values, const QString& wording) const;
    Result<QSqlQuery> write(const QString& sql, const QVariantList& values = {}) const {
        return exec(sql, values, JournalDetail::CannotWrite);
    }
    Result<QSqlQuery> read(const QString& sql, const QVariantList& values = {}) const {
        return exec(sql, values, JournalDetail::CannotRead);
    }
    // `kept`, prepared with `sql` the first time, for the statements run for every label.
    Result<QSqlQuery*> prepared(std::optional<QSqlQuery>& kept, const QString& sql) const;
    // Runs `body` as one write transaction: after a crash either all of it is written down or none.
    Status transaction(const std::function<Status()>& body) const;

    QString lockPath(qint64 runId) const;
    // Whether another process (or another Journal of this one) holds the run open; Nobody for a run this
    // object holds.
    JournalDetail::RunLockHolder check(qint64 runId) const;
    // A lock that cannot be read, in the user's words.
    QString lockUnreadable(const QString& wording, qint64 runId,
                           const JournalDetail::RunLockHolder& holder) const;

    Result<int> storedKeepDays() const;
    // The runs a prune removes (`removed` counts them and their labels); read inside its transaction.
    Status chooseDoomed(const QString& cutoff, qint64 maxLabels, std::vector<qint64>& doomed,
                        PruneResult& removed) const;
    Status endOrClose(qint64 runId, const std::optional<RunEnd>& end);
    // The labels `rest` (a WHERE and an ORDER BY with one value bound) chooses.
    Result<QList<JournalLabelRecord>> readLabels(const QString& rest, const QVariantList& values) const;
    // The runs `rest` (what follows FROM runs r) chooses.
    Result<QList<JournalRun>> readRuns(const QString& rest, const QVariantList& values) const;
};
