// A printer that does not answer. PAPPL 1.3 opens a job's device before the job's first
// callback and, while the printer cannot be reached, stops the printer and tries again every 5
// seconds without saying why. While it waits, the job says so in job-state-reasons
// ("printer-stopped") and job-state-message, and the printer shows "offline"; once the device
// opens, the job's first callback clears both (ClearDeviceWait).
//
// PAPPL's event callback only records which jobs began processing (it may run under PAPPL's
// own locks, so it calls nothing of PAPPL's); a thread of the application's own looks at those
// jobs every second and sets the reasons, so that a printer lock PAPPL holds while it tries to
// connect never holds up PAPPL's main loop.
#pragma once

#include <pappl/pappl.h>

namespace velmora::app {

/// WatchDeviceWaits: starts watching the jobs of `system` (sets its event callback).
void WatchDeviceWaits(pappl_system_t* system);

/// StopWatchingDeviceWaits: stops the watching thread; before the system is deleted.
void StopWatchingDeviceWaits();

/// ClearDeviceWait: the device of `job` is open: what the wait set on the job and its
/// printer is cleared. Called on the job's thread.
void ClearDeviceWait(pappl_job_t* job);

/// The job-state-message of a job whose printer does not answer.
inline constexpr const char* kDeviceWaitMessage =
    "Waiting for the printer, which does not answer; trying again every 5 seconds";

}  // namespace velmora::app
