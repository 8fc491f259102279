#pragma once

#include "common/result.h"

#include <QString>

// The record statement as it may be sent: one statement (see SingleStatement) that is a query. After
// blanks, comments and opening brackets its first word must be SELECT, WITH, VALUES or TABLE, and no word
// that makes a query write (INSERT, UPDATE, DELETE, MERGE, INTO) may stand outside quotes. The words are
// read the ways the supported databases read quotes and comments (PostgreSQL's dollar quotes and nested
// comments, backslash escapes, bracketed names); a word that counts in any of them counts. Anything else
// (DO, COPY, VACUUM, CALL, PRAGMA, ATTACH, EXPLAIN, DML, DDL...) is refused before it reaches the database.
Result<QString> QueryStatement(const QString& statement);
