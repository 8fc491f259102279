#pragma once

#include "common/result.h"

#include <QString>
#include <optional>

// The journal's file on the disk, before and apart from SQLite: its folder and mode, a file that is no
// database, the note that a failure found it damaged, and moving a damaged file aside.

namespace JournalDetail {

// The system's words for an errno value.
QString SystemReason(int error);

// Makes `dir` and the folders above it that are missing, each readable by its owner only. A folder that
// is already there keeps its mode: it may be shared.
Status MakePrivateFolder(const QString& dir);

// Makes sure the file is there and readable by its owner only, before SQLite opens it (SQLite gives its
// -wal and -shm files the database's mode). An empty file is an empty database. `failedWith`: the errno.
Status MakePrivateFile(const QString& path, int& failedWith);

// The file is there but this user may not write it (its mode, its owner, a read-only mount): it is
// someone's journal all the same, never to be moved aside.
bool RefusedAccess(int error);

// Why the file is no SQLite database (or has lost its end), told by its first bytes; unset when it may
// be one.
std::optional<QString> NotADatabase(const QString& path);

// Beside the journal while a failure said it is damaged: the next open reads it through.
QString DamageNote(const QString& path);
void NoteDamage(const QString& path);

// The day (UTC) a full check of the file last found it sound, as stored.
QString CheckDay();

// Whether anything, a dangling link too, has this name.
bool Exists(const QString& path);

// Moves the damaged file and its -wal and -shm aside under one new name; returns the new name.
Result<QString> MoveAside(const QString& path);

} // namespace JournalDetail
