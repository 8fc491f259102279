#pragma once

#include "common/result.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

// Turns the values of a record, as a driver hands them over, into a label's fields as text.
class FieldDecoder {
public:
    explicit FieldDecoder(const QString& driver);
    // Fields 0..n-1 of the query's current record (row number rowNumber, from 1) as text. A NULL, a missing
    // column or a code that the driver could have altered is an error that names the column.
    Result<QStringList> fields(const QSqlQuery& query, int n, int rowNumber) const;

private:
    // The first field, the code, checked where the driver may have changed it.
    Result<QString> code(const QVariant& v, const QSqlRecord& record, int rowNumber) const;

    // Some ODBC drivers declare 64-bit integers as 32-bit and cut them.
    bool m_intsMayBeCut = false;
    // SQLite reports a column's type from its first value; each value carries its own storage type.
    bool m_typeFromValue = false;
};
