#pragma once

class WindowRegistry;

// Once the windows are up: each run that ended abnormally last time is named (which run, when, its printer,
// the last label the scheduler took), and the user is offered to go on with it in the partial print window
// from its first row not printed, whose print then goes on under the same run; declining closes the run,
// so it is not offered again.
void OfferUnfinishedRuns(WindowRegistry& registry);
