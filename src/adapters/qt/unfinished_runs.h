#pragma once

#include "common/result.h"
#include "printing/crash_rule.h"
#include "printing/run_resume.h"

#include <QList>
#include <chrono>

class Journal;

// The journal's runs whose process ended without their end, each with what the printer's scheduler says
// of its labels now (asked within `bound` a run). The labels' states in the journal follow the answers.
Result<QList<UnfinishedRun>> FindUnfinishedRuns(Journal& journal, std::chrono::milliseconds bound);
