// The job and page loop: ppmtovelmora's front end of the printer job core. Every PPM page of
// the input is sent through the core in one page pass, or several for uncollated copies. A
// pass is BeginPage, ReadPageRaster (which reads the raster band by band into the page buffer
// and hands each band to the core: StartPage, then SendRaster) and FinishPage (EndPage).
//
// Exit statuses: 0 when the first page header was read and every page read was delivered
// (also when a later page header is malformed or the job is cancelled); 1 when no page header
// could be read, the job cannot be allocated, or a fault of the environment kept a page from
// the printer ("ERROR: " line; the pages spooled completely are still sent).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "job/environment_fault.h"

namespace velmora {

struct JobSettings;
struct PrintJob;
class PageInput;

/// The five operations of the core, as the loop calls them.
struct FunctionTable {
  std::int16_t (*StartJob)(PrintJob* job);
  std::int16_t (*EndJob)(PrintJob* job);
  std::int16_t (*StartPage)(PrintJob* job);
  std::int16_t (*EndPage)(PrintJob* job);
  std::int16_t (*SendRaster)(PrintJob* job, std::span<const std::uint8_t> lines);
};

inline constexpr int kFunctionTableSlots = 5;
static_assert(sizeof(FunctionTable) == kFunctionTableSlots * sizeof(void (*)()),
              "five back-end operations");

/// The process's table; empty until SetFunctionTable.
extern FunctionTable gFunctionTable;

/// SetFunctionTable: fills the five slots. Returns 0.
[[nodiscard]] int SetFunctionTable();

/// ClearFunctionTable: empties the five slots.
void ClearFunctionTable();

/// The loop's record of a job, handed to the pass functions.
struct PageState {
  PrintJob* job;           // the core's job: spool counter, page state and the rest
  PageInput* input;        // where the pages come from
  std::int16_t bandLines;  // lines per band of the page buffer
  JobFault fault;          // the loop's own faults: the input, the copy file, memory
};

extern int passesPerPage;  // passes per page, chosen at the first page (1 at start)
extern int passIndex;      // 0-based pass of the current page; 0 reads from the input

/// RunJob: runs the job on `settings->input`, writing the printer job to `printer`.
///   returns: the job's 16-bit status (0 or 1).
[[nodiscard]] std::int16_t RunJob(JobSettings* settings, std::FILE* printer = stdout);

/// BeginPage: arms the termination handler; the job's first pass runs StartJob.
///   passNumber - in: 1-based number of the pass within the job.
///   returns: 0, or StartJob's failure status.
[[nodiscard]] std::int16_t BeginPage(const JobSettings* settings, int passNumber, PageState* state);

/// ReadPageRaster: reads the pass's raster band by band (from the input on pass 0, from the
/// copy file later) and hands the bands to StartPage and SendRaster.
///   returns: 0 (also when the input held no raster byte: the pass counts as done, and when
///            a cancellation request stopped the pass); the failure status of StartPage or
///            SendRaster; 1 when the page buffer is missing, the copy file cannot be read or
///            the input fails.
[[nodiscard]] std::int16_t ReadPageRaster(const JobSettings* settings, PageState* state);

/// FinishPage: runs EndPage (unless the pass failed: its page is then left out) and stops
/// listening for SIGTERM (unless a cancellation request is to be carried out).
///   returns: EndPage's status.
[[nodiscard]] std::int16_t FinishPage(const JobSettings* settings, PageState* state);

}  // namespace velmora
