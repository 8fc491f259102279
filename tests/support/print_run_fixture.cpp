/*
 * Builds the sample goods data for tests: numbered JAN codes with their check digit, rows made
 * around them, and a SQLite file that holds the rows as table EMP.
 */
#include "support/print_run_fixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

QString SampleJan(int n) {
    const QString body = QStringLiteral("49") + QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += body[i].digitValue() * (i % 2 ? 3 : 1);
    // The check digit uses weights 1 and 3 from the left: for n = 1 the body 490000000001 sums 4 +
    // 9×3 + 1×3 = 34, which gives (10 − 4) % 10 = 6.
    return body + QString::number((10 - sum % 10) % 10);
}

QList<SampleRow> SampleRows(int count) {
    QList<SampleRow> rows;
    for (int i = 1; i <= count; ++i)
        rows << SampleRow{SampleJan(i), QStringLiteral("商品%1").arg(i), QStringLiteral("名称%1").arg(i),
                          QString::number(100 + i)};
    return rows;
}

QString WriteSampleDatabase(const QString& path, const QList<SampleRow>& rows) {
    // Each call uses a fresh connection name, so no call reuses a registered connection.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE EMP (bar TEXT, hi TEXT, mei TEXT, as2 TEXT)"));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO EMP VALUES (?, ?, ?, ?)"));
        for (const SampleRow& r : rows) {
            // Only a null string is bound as SQL NULL; an empty but non-null string is stored as
            // text.
            q.addBindValue(r.code.isNull() ? QVariant() : QVariant(r.code));
            q.addBindValue(r.item);
            q.addBindValue(r.name);
            q.addBindValue(r.price.isNull() ? QVariant() : QVariant(r.price));
            q.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
    return path;
}
