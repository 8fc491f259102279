#pragma once

#include "common/result.h"
#include "journal/journal_records.h"
#include "printing/journaled_run.h"

#include <functional>
#include <memory>

class PrintSurface;
class RecordSource;
struct AppContext;
struct ResumePlan;

// A window's run in the run journal: the journal opened for it (`notice` is told of a file moved aside),
// then the run begun, or the unfinished run of `goingOn` taken over. A journal that cannot be written
// fails: the run does not start.
Result<std::unique_ptr<JournaledRun>> StartWindowRun(const AppContext& context, RunOrigin origin,
                                                     const QString& database, const RecordSource& records,
                                                     const PrintSurface& surface, const PrintRunSetup& setup,
                                                     const ResumePlan* goingOn,
                                                     const std::function<void(const QString&)>& notice);
