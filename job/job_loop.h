// The job and page loop: every PPM page of the input is sent through the back end in one
// page pass, or several for uncollated copies. A pass is BeginPage, ReadPageRaster (which
// reads the raster into the page buffer and runs StartPage and SendRaster) and FinishPage.
//
// Exit statuses: 0 when the first page header was read and every page read was delivered
// (also when a later page header is malformed or the job is cancelled); 1 when no page header
// could be read, the job's counters cannot be allocated, or a fault of the environment kept a
// page from the printer ("ERROR: " line; the pages spooled completely are still sent).
#pragma once

#include <cstdint>

namespace velmora {

struct JobSettings;
struct PageState;

extern int passesPerPage;  // passes per page, chosen at the first page (1 at start)
extern int passIndex;      // 0-based pass of the current page; 0 reads from the input

/// RunJob: runs the job on `settings->input`.
///   returns: the job's 16-bit status (0 or 1).
[[nodiscard]] std::int16_t RunJob(JobSettings* settings);

/// AllocPageCounters: allocates the job's PageCounters into state->counters.
///   returns: 0, or 1 when the allocation fails.
[[nodiscard]] int AllocPageCounters(PageState* state);

/// BeginPage: arms the termination handler; the job's first pass runs StartJob.
///   passNumber - in: 1-based number of the pass within the job.
///   returns: 0, or StartJob's failure status.
[[nodiscard]] std::int16_t BeginPage(const JobSettings* settings, int passNumber, PageState* state);

/// ReadPageRaster: reads the pass's raster into the page buffer (from the input on pass 0,
/// from the copy file later) and hands it to StartPage and SendRaster.
///   returns: 0 (also when the input held no raster byte: the pass counts as done, and when
///            a cancellation request stopped the pass); the failure status of StartPage or
///            SendRaster; 1 when the page buffer is missing, the copy file cannot be read or
///            the input fails.
[[nodiscard]] std::int16_t ReadPageRaster(const JobSettings* settings, PageState* state);

/// FinishPage: runs EndPage, flushes the printer stream and stops listening for SIGTERM
/// (unless a cancellation request is to be carried out).
///   returns: EndPage's status, or 1 when the flush failed.
[[nodiscard]] std::int16_t FinishPage(const JobSettings* settings, PageState* state);

}  // namespace velmora
