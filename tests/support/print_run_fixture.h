#pragma once

#include "support/fixtures.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

struct SampleRow {
    QString code;
    QString item;
    QString name;
    QString price; // empty = NULL
};
Q_DECLARE_METATYPE(SampleRow)

// A valid 13-digit JAN code made from a running number.
QString SampleJan(int n);
// Rows with valid codes, item names, names and prices.
QList<SampleRow> SampleRows(int count);
// Writes the rows as table EMP (bar, hi, mei, as2; the code kept as TEXT) into a new SQLite file.
QString WriteSampleDatabase(const QString& path, const QList<SampleRow>& rows);
