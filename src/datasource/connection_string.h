#pragma once

#include "common/result.h"
#include "common/user_message.h"

#include <QHash>
#include <QString>

// The provider's connection text for the stored database settings. Values are inserted as they are,
// except that a value holding ';', '"' or blanks at either end is enclosed in double quotes (inner
// quotes doubled), so that such a password still reaches the database intact.
QString BuildOracleConnectionString(const QString& pass, const QString& user, const QString& db);

// The record-selecting statement: KENSAKU immediately followed by TABLE (KENSAKU brings its own blank).
QString BuildRecordQuery(const QString& kensaku, const QString& table);

// The record statement as it is sent: refused when it could hold more than one SQL statement, since a
// second statement after ';' would run whatever it says. A ';' counts unless it stands inside a quoted
// string or identifier; where comments, backslashes, '$', '#', '[' or backquotes make quoting depend on the
// database, every ';' counts. One ';' at the very end (blanks after it) is dropped.
Result<QString> SingleStatement(const QString& statement);

// Splits a connection text into its keys (lower case, trimmed) and values, undoing the quoting above.
Result<QHash<QString, QString>> ParseConnectionString(const QString& text);

// The windows that open the data source, each with its own way of reporting a failure.
enum class ConnectionCaller { ContinuousJob, PartialJob, RecordCount, ConnectionTest };

using ConnectionErrorBox = UserMessage;

// The title of a print run's box when the data source cannot be opened; the command line says it too.
inline const QString CannotConnectTitle = QStringLiteral("設定エラー。データベースに接続できません。");

// The message box a caller shows for a failure with the given description.
ConnectionErrorBox ReportConnectionError(ConnectionCaller caller, const QString& description);
