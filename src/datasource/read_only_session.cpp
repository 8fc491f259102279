#include "datasource/read_only_session.h"

#include "datasource/source_texts.h"

#include <QSqlDriver>
#include <QSqlQuery>

namespace {
bool isOdbc(const QSqlDatabase& db) {
    return db.driverName() == QStringLiteral("QODBC");
}
} // namespace

bool IsPostgres(const QSqlDatabase& db) {
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL;
}

Status BeginReadOnlyTransaction(QSqlDatabase db) {
    if (!IsPostgres(db))
        return {};
    const QString failed =
        QStringLiteral("データベースの読み取り専用トランザクションを開始できませんでした。");
    if (isOdbc(db)) {
        // The ODBC driver opens the block itself once autocommit is off; the first statement in it fixes
        // the mode.
        if (!db.transaction())
            return Status::failure(FailureText(DriverErrorText(db.lastError()), failed));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET TRANSACTION READ ONLY"))) {
            const QString error = FailureText(DriverErrorText(q.lastError()), failed);
            db.rollback();
            return Status::failure(error);
        }
        return {};
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN READ ONLY")))
        return Status::failure(FailureText(DriverErrorText(q.lastError()), failed));
    return {};
}

void EndReadOnlyTransaction(QSqlDatabase db) {
    if (!IsPostgres(db) || !db.isOpen())
        return;
    // Nothing was written, so there is nothing to keep. A rollback that fails would leave the block open
    // under the next query: the connection is closed instead, and its next use reports that.
    bool ended = false;
    if (isOdbc(db)) {
        ended = db.rollback();
    } else {
        QSqlQuery q(db);
        ended = q.exec(QStringLiteral("ROLLBACK"));
    }
    if (!ended)
        db.close();
}

Status PrepareSession(const QSqlDatabase& db) {
    // PostgreSQL's ODBC driver ignores the read-only access mode: its sessions are made read-only here too.
    if (!IsPostgres(db))
        return {};
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")))
        return Status::failure(FailureText(DriverErrorText(q.lastError()),
                                           QStringLiteral("データベースを読み取り専用にできませんでした。")));
    // A scan that joins another session's part-way would number the rows from the middle of the table: the
    // grid, a count and a run would each see other records at the same row.
    if (!q.exec(QStringLiteral("SET synchronize_seqscans = off")))
        return Status::failure(
            FailureText(DriverErrorText(q.lastError()),
                        QStringLiteral("データベースの読み取り順を固定できませんでした。")));
    return {};
}
