#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

// Where the printed records come from (vururoridav2.txt).
struct DatabaseSettings {
    QString db;
    QString user;
    QString pass;
    QString table;
    QString kensaku;

    static const QStringList& columns();
    static DatabaseSettings fromValues(const QStringList& values);
    QStringList values() const;
    bool operator==(const DatabaseSettings&) const = default;
};

// Titles, paper code and printer connection type (vururoridav4.txt).
struct OutputSettings {
    QString title1;
    QString title2;
    QString yoshi;
    QString printer;

    // TITLE2 holding this text marks the customised slip layout.
    static const QString SlipLayoutMarker;
    static const QStringList& columns();
    static OutputSettings fromValues(const QStringList& values);
    QStringList values() const;
    bool slipLayout() const { return title2 == SlipLayoutMarker; }
    bool operator==(const OutputSettings&) const = default;
};

// The 99 fields of vururoridav5.txt: slip data source, the three print adjustments and the slip cells.
struct PrintPositionRecord {
    static constexpr int FieldCount = 99;
    static constexpr int Size1Index = 2;
    static constexpr int Size2Index = 3;
    static constexpr int Size3Index = 4;
    // The range of the three adjustments, as the position window's sliders set them.
    static constexpr int AdjustmentMinimum = -20;
    static constexpr int AdjustmentMaximum = 20;

    QStringList fields = QStringList(FieldCount, QString());

    static const QStringList& columns();
    static PrintPositionRecord fromValues(const QStringList& values);
    QString size1() const { return fields[Size1Index]; }
    QString size2() const { return fields[Size2Index]; }
    QString size3() const { return fields[Size3Index]; }
    bool operator==(const PrintPositionRecord&) const = default;
};

Result<DatabaseSettings> ReadDatabaseSettings(const QString& dir);
Status WriteDatabaseSettings(const QString& dir, const DatabaseSettings& settings);

Result<OutputSettings> QueryOutputSettings(const QString& dir);
Status WriteOutputSettings(const QString& dir, const OutputSettings& settings);

Result<PrintPositionRecord> ReadPrintPositionRecord(const QString& dir);
Result<PrintPositionRecord> QueryPrintPositionRecord(const QString& dir);
Status WritePrintPositionRecord(const QString& dir, const PrintPositionRecord& record);
