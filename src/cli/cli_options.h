#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the user asked of the command line: `tagmill print|count|check|history|reprint [OPTIONS]`,
// `--help`, `--version`.
enum class CliCommand { Print, Count, Check, History, Reprint, Help, Version };

// Rows from 1, both ends included; no end: to the last.
struct RowSpan {
    qint64 from = 1;
    std::optional<qint64> to;
};

struct CliOptions {
    CliCommand command = CliCommand::Help;
    // Rows of the statement's result, from 1, both ends included; no end means to the last row.
    qint64 from = 1;
    std::optional<qint64> to;
    // Labels at most; 0 means no cap.
    qint64 limit = 300;
    QString pdf;     // write the labels as pages of this file instead of printing
    QString printer; // a print queue; empty: the system's default printer
    QString paper;   // a media name of the queue or "WxHmm"; empty: the queue's default paper
    bool oneJob = false;
    QString settingsDir; // empty: the folder the windows use
    bool quiet = false;
    // Go on with the run that ended abnormally last, from its first row not printed.
    bool resume = false;
    bool help = false; // `tagmill print --help`: the command's own help instead of running it
    // history: one run's labels, the labels of one code, or the days the journal keeps; else every run.
    std::optional<qint64> historyRun;
    QString historyCode;
    std::optional<int> keepDays;
    bool json = false;
    // reprint: the run (historyRun) and, of its labels, the rows or the code (historyCode) to print again.
    std::optional<RowSpan> reprintRows;
};

// Whether the arguments (without the program name) ask for the command line rather than the windows:
// any argument at all. The windows open only without arguments; anything that is no command is a
// usage error of the command line rather than an option of the windowing toolkit.
bool WantsCommandLine(const QStringList& arguments);

// Reads the arguments (without the program name). An error is one line saying what is wrong.
Result<CliOptions> ParseCliOptions(const QStringList& arguments);
