/*
 * Asks a PostgreSQL server, in one query run inside a read-only block, whether the connected user
 * could still write, and turns the single answer row into warning lines. WriteAccessWarnings runs
 * Question through the interrupter and hands the row to warningsFrom. warningsFrom reads the row's
 * five columns by position: the user name, whether any member role is a superuser, the count and
 * lowest name of writable tables, and whether dblink is installed.
 */
#include "datasource/write_access_audit.h"

#include "datasource/read_only_session.h"
#include "datasource/source_texts.h"

#include <QSqlQuery>

namespace {
// The roles the user is a member of count too: a statement can switch to one (set_config('role')).
const QString Question = QStringLiteral(R"(
WITH roles AS (SELECT oid, rolsuper FROM pg_roles WHERE pg_has_role(current_user, oid, 'MEMBER')),
writable AS (
  SELECT format('%I.%I', n.nspname, c.relname) AS name
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
  WHERE c.relkind IN ('r', 'p', 'v', 'f')
    AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\_%'
    AND EXISTS (SELECT 1 FROM roles r
                WHERE has_schema_privilege(r.oid, n.oid, 'USAGE')
                  AND (has_table_privilege(r.oid, c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE')
                       OR has_any_column_privilege(r.oid, c.oid, 'INSERT, UPDATE'))))
SELECT current_user::text, EXISTS (SELECT 1 FROM roles WHERE rolsuper),
       (SELECT count(*) FROM writable), (SELECT min(name) FROM writable),
       EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'dblink'))");

// The warnings of the question's one answer row.
QStringList warningsFrom(const QSqlQuery& q) {
    // The value indexes follow the order of Question's final SELECT list, so reordering that list
    // means renumbering every value() call here.
    const QString user = q.value(0).toString();
    const QString advice = QStringLiteral("印刷する表を読み取るだけのユーザーで接続してください。");
    // A superuser answer returns at once with that one line, so the table and dblink warnings are
    // not reported alongside it.
    if (q.value(1).toBool())
        return QStringList{QStringLiteral("警告: データベースのユーザー「%1」はスーパーユーザーの権限を"
                                          "持っています。SQL構文からデータベースを変更でき、データベース"
                                          "サーバー上でプログラムも実行できます。")
                               .arg(user) +
                           advice};
    QStringList warnings;
    const qint64 tables = q.value(2).toLongLong();
    // The shared advice is joined onto the same line. Column 3 is min(name), the lowest of the
    // formatted names: with 3 writable tables the plural text shows that name and the number 3.
    if (tables > 0)
        warnings << (tables == 1 ? QStringLiteral("警告: データベースのユーザー「%1」は表「%2」に書き込めます"
                                                  "(INSERT、UPDATE、DELETE または TRUNCATE の権限)。")
                                       .arg(user, q.value(3).toString())
                                 : QStringLiteral("警告: データベースのユーザー「%1」は表「%2」など%3個の表に"
                                                  "書き込めます(INSERT、UPDATE、DELETE または TRUNCATE の"
                                                  "権限)。")
                                       .arg(user, q.value(3).toString(), QString::number(tables))) +
                        advice;
    // The dblink line carries its own advice instead of the shared one.
    if (q.value(4).toBool())
        warnings << QStringLiteral("警告: データベースに dblink 拡張機能が入っているため、SQL構文から "
                                   "dblink_exec でデータベースを変更できます。印刷に使うデータベースから "
                                   "dblink を外してください。");
    return warnings;
}
} // namespace

// The lambda's result, success or failure, is what InReadOnlyBlock is handed back from the block.
Result<QStringList> WriteAccessWarnings(const QSqlDatabase& db, QueryInterrupter& interrupter) {
    using R = Result<QStringList>;
    return InReadOnlyBlock(db, [&]() -> R {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // next() is needed to stand on the one answer row before reading it. A failed exec skips
        // next() and makes an empty answer, and both end up on the same failure path.
        const bool answered = interrupter.exec(q, Question) && q.next();
        // Called on both paths, before either return.
        interrupter.forget();
        if (!answered)
            return R::failure(FailureText(DriverErrorText(q.lastError()), SourceTexts::StatementFailed));
        return warningsFrom(q);
    });
}
