#pragma once

#include "common/result.h"
#include "datasource/query_interrupt.h"

#include <QSqlDatabase>
#include <QStringList>

// What lets the database user of a PostgreSQL connection write in spite of the read-only session, one
// warning line each: a superuser, a table it may change, the dblink extension. Asked in a read-only block
// of its own, on a connection that runs nothing else meanwhile.
Result<QStringList> WriteAccessWarnings(const QSqlDatabase& db, QueryInterrupter& interrupter);
