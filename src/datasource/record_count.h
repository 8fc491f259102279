#pragma once

#include "common/result.h"
#include "datasource/query_interrupt.h"

#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <optional>

// How long a count may still take, and whether that ended it.
struct CountLimit {
    std::optional<std::chrono::steady_clock::time_point> until;
    bool passed = false;
};

// The rows the statement selects, counted on the source's connection, which runs nothing else meanwhile,
// each query in a read-only block of its own. A query the limit stops sets limit.passed.
Result<qint64> CountRows(const QSqlDatabase& db, const QString& statement, QueryInterrupter& interrupter,
                         CountLimit& limit);
