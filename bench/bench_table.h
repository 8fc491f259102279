#pragma once

#include <QLatin1Char>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

// Writes `rows` goods into table EMP (bar, hi, mei, as2) of a new SQLite file; false when any step
// failed, so that a benchmark never times an empty or partial table.
inline bool MakeTable(const QString& path, int rows) {
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        ok = db.open() && q.exec("CREATE TABLE EMP (bar TEXT, hi TEXT, mei TEXT, as2 INTEGER)") &&
             db.transaction() && q.prepare("INSERT INTO EMP VALUES (?, ?, ?, ?)");
        for (int i = 0; ok && i < rows; ++i) {
            // 12 digits: the barcode engine adds the check digit, as for such codes in a table.
            q.addBindValue(QStringLiteral("49%1").arg(i, 10, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("商品%1").arg(i));
            q.addBindValue(QStringLiteral("名称 %1").arg(i));
            q.addBindValue(100 + i % 900);
            ok = q.exec();
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
