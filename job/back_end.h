// The back end: five operations that the page loop calls through one table per process.
// Every operation returns a 16-bit status, 0 for success.
//
// This is the one place where the job's process-wide state (the page buffer, the spool
// counter, the spool files) meets the two halves below it: raster/ (blank test, page header,
// page encoder) and stream/ (PJL, spool files, gzip stream), which take what they use as
// arguments. A failure of the environment inside an operation is recorded (see
// environment_fault.h) and the operation returns 1.
#pragma once

#include <cstdint>

namespace velmora {

struct JobSettings;
struct PageState;

struct FunctionTable {
  std::int16_t (*StartJob)(const JobSettings* settings, PageState* state);
  std::int16_t (*EndJob)(PageState* state);
  std::int16_t (*StartPage)(const JobSettings* settings, PageState* state);
  std::int16_t (*EndPage)(const JobSettings* settings, PageState* state);
  std::int16_t (*SendRaster)(const JobSettings* settings, PageState* state);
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

/// StartJob: writes the PJL job header, resets the spool counter, starts the gzip stream.
///   returns: 0; 1 when the header cannot be written or the stream cannot be set up.
std::int16_t StartJob(const JobSettings* settings, PageState* state);

/// EndJob: feeds the last page spooled completely and ends the gzip stream (a page whose
/// spooling failed is dropped), then writes the PJL trailer. With the printer stream lost,
/// it only releases the job's files and the stream.
///   returns: 0; 1 on a failure of the environment.
std::int16_t EndJob(PageState* state);

/// StartPage: creates the page's spool file and feeds the previous one (or writes "RaS2"),
/// runs the blank test and, unless the page is left out, writes the page header.
///   returns: 0; 1 when the spool file cannot be created or written, or the previous page
///            cannot be fed.
std::int16_t StartPage(const JobSettings* settings, PageState* state);

/// EndPage: nothing to do. Returns 0.
std::int16_t EndPage(const JobSettings* settings, PageState* state);

/// SendRaster: unless the blank test left the page out, encodes the page buffer's lines into
/// the page's spool file; then completes the spool file.
///   returns: 0; 1 when the page could not be spooled completely.
std::int16_t SendRaster(const JobSettings* settings, PageState* state);

}  // namespace velmora
