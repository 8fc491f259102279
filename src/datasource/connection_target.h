#pragma once

#include "common/result.h"

#include <QString>

// Where a composed connection text leads: the Qt SQL driver and what it needs to connect.
struct ConnectionTarget {
    QString driver;       // QSQLITE, QPSQL, QODBC or QOCI
    QString databaseName; // file path, database name, ODBC connection text or Oracle connect identifier
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options; // driver connect options (timeouts, read-only)
    bool operator==(const ConnectionTarget&) const = default;
};

// Reads the connection text and chooses the driver from its Data Source:
//   sqlite:PATH (relative to programDir), postgresql://HOST[:PORT]/DBNAME, odbc:DSN or odbc:DRIVER={..};..,
//   anything else an Oracle connect identifier through QOCI. An ODBC text that has the driver run
//   statements of its own on connecting (ConnSettings, InitStmt) is refused like a writing statement.
Result<ConnectionTarget> ResolveConnectionTarget(const QString& connectionText, const QString& programDir);

// Whether the target can be connected to here: its driver installed and, for SQLite, its file there.
Status CheckConnectionTarget(const ConnectionTarget& target);
