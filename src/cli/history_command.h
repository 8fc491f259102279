#pragma once

#include "cli/cli_options.h"
#include "journal/journal_records.h"

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Console;

// `tagmill history`: the runs of the journal, one run's labels, the labels of a code, or the days the
// journal keeps. 0 when shown, 2 for an unknown run, 1 when the journal cannot be read.
int RunHistoryCommand(const CliOptions& options, Console& console);

// The runs as a table, one line each after the header; `unfinished` are the runs whose process is gone.
QStringList RunsTable(const QList<JournalRun>& runs, const QSet<qint64>& unfinished);
// One run's labels (or labels of several runs, `withRun`) as a table.
QStringList LabelsTable(const QList<JournalLabelRecord>& labels, bool withRun);

// For scripts: stable English key names, times in UTC ISO 8601 with milliseconds, null where unset.
QJsonArray RunsJson(const QList<JournalRun>& runs, const QSet<qint64>& unfinished);
QJsonArray LabelsJson(const QList<JournalLabelRecord>& labels);
QJsonArray LabelHitsJson(const QList<JournalLabelHit>& hits);

// Columns a text takes on a terminal: East Asian wide and full-width characters take two.
int DisplayWidth(const QString& text);
