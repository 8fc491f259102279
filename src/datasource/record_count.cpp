#include "datasource/record_count.h"

#include "datasource/read_only_session.h"
#include "datasource/source_texts.h"

#include <QScopeGuard>
#include <QSqlQuery>

namespace {
// One query of the count, interrupted when the limit passes before it is done. The guard goes before
// the block is rolled back, so an interrupt never meets the rollback.
template <typename Read>
Result<qint64> limitedQuery(QueryInterrupter& interrupter, CountLimit& limit, Read read) {
    std::optional<InterruptAfter> guard;
    if (limit.until)
        guard.emplace(interrupter, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       *limit.until - std::chrono::steady_clock::now()));
    Result<qint64> n = read();
    if (guard && guard->fired())
        limit.passed = true;
    return n;
}

// The database counts for us; the alias without AS is accepted by SQLite, PostgreSQL and Oracle, and the
// line break ends a comment at the statement's end before the bracket.
Result<qint64> countAround(const QSqlDatabase& db, const QString& statement, QueryInterrupter& interrupter) {
    QSqlQuery q(db);
    const auto forget = qScopeGuard([&] { interrupter.forget(); });
    q.setForwardOnly(true);
    if (interrupter.exec(q, QStringLiteral("SELECT COUNT(*) FROM (%1\n) tagmill_rows").arg(statement)) &&
        q.next()) {
        bool ok = false;
        const qint64 n = q.value(0).toLongLong(&ok);
        if (ok && n >= 0)
            return n;
    }
    return Result<qint64>::failure(FailureText(DriverErrorText(q.lastError()), SourceTexts::StatementFailed));
}

// Statements that cannot stand inside another are walked once, forward, keeping no rows.
Result<qint64> countByWalking(const QSqlDatabase& db, const QString& statement,
                              QueryInterrupter& interrupter) {
    QSqlQuery q(db);
    const auto forget = qScopeGuard([&] { interrupter.forget(); });
    q.setForwardOnly(true);
    if (!interrupter.exec(q, statement))
        return Result<qint64>::failure(
            FailureText(DriverErrorText(q.lastError()), SourceTexts::StatementFailed));
    qint64 n = 0;
    while (q.next())
        ++n;
    if (q.lastError().isValid())
        return Result<qint64>::failure(
            FailureText(DriverErrorText(q.lastError()), QStringLiteral("レコードを数えられませんでした。")));
    return n;
}
} // namespace

Result<qint64> CountRows(const QSqlDatabase& db, const QString& statement, QueryInterrupter& interrupter,
                         CountLimit& limit) {
    Result<qint64> counted = InReadOnlyBlock(db, [&] {
        return limitedQuery(interrupter, limit, [&] { return countAround(db, statement, interrupter); });
    });
    // A count that was stopped is not tried again another way.
    if (counted || limit.passed || QueriesInterrupted())
        return counted;
    return InReadOnlyBlock(db, [&] {
        return limitedQuery(interrupter, limit, [&] { return countByWalking(db, statement, interrupter); });
    });
}
