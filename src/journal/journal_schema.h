#pragma once

#include "journal/journal.h"

#include <QString>

namespace JournalDetail {

// Raised only for a change a Tagmill of an earlier release could not live with: it takes a file of a later
// version for no journal of its own. Columns added with a default keep the version (see the upgrade
// steps).
constexpr int SchemaVersion = 1;
constexpr int BusyTimeoutMs = 5000;

// What became of one attempt to open the file.
struct Attempt {
    enum Kind { Opened, Damaged, Failed } kind = Failed;
    QString reason;
};

// Opens the connection, checks the file and its schema, creates the schema in an empty file or completes
// an earlier one, and sets the connection up. A damaged file is told apart from one that merely could not
// be reached now (busy, an I/O error), which must never be moved aside.
Attempt OpenConnection(const QString& connection, const QString& path, JournalSync sync);

} // namespace JournalDetail
