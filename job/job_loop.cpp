// The job and page loop.
#include "job/job_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "job/cancellation.h"
#include "job/messages.h"
#include "job/page_buffer.h"
#include "job/page_input.h"
#include "job/print_job.h"
#include "job/uncollated_copies.h"
#include "raster/ppm_header.h"
#include "settings/error_report.h"
#include "settings/job_settings.h"
#include "stream/debug_log.h"
#include "stream/pjl.h"
#include "stream/printer_stream.h"

namespace velmora {
namespace {

// The filter's debug log, opened on its first message and kept until the process ends.
DebugLogFile gDebugLog = {};

void PrintError(const char* text) {
  std::fprintf(stderr, "ERROR: %s", text);
}

// The job's first fault: the loop's own, or else the core's.
const JobFault& FirstFault(const PageState& state) {
  return state.fault.recorded ? state.fault : JobFaultOf(state.job);
}

bool JobFailed(const PageState& state) {
  return FirstFault(state).recorded;
}

// Releases what the loop holds at every end of RunJob: the page buffer and a copy file
// (which a cancelled or failed job would otherwise leave in TMPDIR).
struct LoopResources {
  LoopResources() = default;
  LoopResources(const LoopResources&) = delete;
  LoopResources& operator=(const LoopResources&) = delete;
  ~LoopResources() {
    RemoveCopyFile();
    FreePageBuffer();
  }
};

// The page's copy file holds the whole page: after a raster that ended early, the zero bytes
// that stand in for the rest.
void PadCopyFile(std::size_t bytes) {
  if (copyFile < 0 || bytes == 0) return;
  const std::span<std::uint8_t> band = PageRaster();
  std::memset(band.data(), 0, band.size());
  while (bytes > 0 && copyFile >= 0) {
    const std::size_t piece = std::min(bytes, band.size());
    if (SaveRasterToCopyFile(band.first(piece)) != 0) passesPerPage = 1;
    bytes -= piece;
  }
}

// Carries out a cancellation request: SIGTERM ignored, then the core's cancellation (5768
// zero bytes on the printer stream, the end of the job). The job ends with status 0, or 1
// when the environment failed on the way.
std::int16_t CarryOutCancellation(PageState* state) {
  IgnoreTermination();
  const std::int16_t ended = CancelJob(state->job);
  FreePageBuffer();
  if (ended == 0 && !state->fault.recorded) return 0;
  PrintFault(FirstFault(*state));
  return 1;
}

}  // namespace

FunctionTable gFunctionTable = {};
int passesPerPage = 1;
int passIndex = 0;

int SetFunctionTable() {
  gFunctionTable = FunctionTable{StartJob, EndJob, StartPage, EndPage, SendRaster};
  return 0;
}

void ClearFunctionTable() {
  gFunctionTable = FunctionTable{};
}

std::int16_t BeginPage(const JobSettings*, int passNumber, PageState* state) {
  ArmTermination();
  if (passNumber == 1) {
    const std::int16_t status = gFunctionTable.StartJob(state->job);
    if (status != 0) {
      if (!JobFailed(*state)) PrintError(messages::kStartJobFailed);
      return status;
    }
  }
  return 0;
}

std::int16_t ReadPageRaster(const JobSettings* settings, PageState* state) {
  if (settings->pixelHeight == 0) return 0;
  if (pageBuffer == nullptr && AllocPageBuffer(settings->bytesPerLine, state->bandLines) != 0) {
    if (settings->bytesPerLine != 0) {
      RecordReportedFault(state->fault);  // no memory for the page buffer
      return 1;
    }
    // Lines of no bytes: nothing can be read for the page.
    if (passIndex == 0) {
      std::fputs(messages::kReadingPixelsFailed, stderr);
      return 0;
    }
    if (copyFile >= 0) std::fputs(messages::kCopyFileReadFailed, stderr);
    return 1;
  }
  const auto lineBytes = static_cast<std::size_t>(settings->bytesPerLine);
  const std::size_t pageBytes = static_cast<std::size_t>(settings->pixelHeight) * lineBytes;
  const std::size_t bandBytes = static_cast<std::size_t>(state->bandLines) * lineBytes;
  bool started = false;
  for (std::size_t done = 0; done < pageBytes;) {
    const std::span<std::uint8_t> band = PageRaster().first(std::min(bandBytes, pageBytes - done));
    std::size_t filled = band.size();
    if (passIndex == 0) {
      const RasterRead read = state->input->Read(band);
      // A termination request ends the read at once; it is carried out before anything else.
      if (CancellationDue()) return 0;
      if (read.failed) {
        RecordFault(state->fault, messages::kInputReadFailed, read.error);
        return 1;
      }
      if (read.bytes == 0 && done == 0) {
        std::fputs(messages::kReadingPixelsFailed, stderr);
        return 0;
      }
      // A raster that ends early is printed with zero bytes (black) in place of the rest:
      // the line cut short here, the lines after it by EndPage.
      filled = (read.bytes + lineBytes - 1) / lineBytes * lineBytes;
      std::memset(band.data() + read.bytes, 0, filled - read.bytes);
      // Without the copy file this page, and every page after it, gets one pass.
      if (filled > 0 && SaveRasterToCopyFile(band.first(filled)) != 0) passesPerPage = 1;
    } else {
      if (LoadRasterFromCopyFile(band, done) != 0) {
        RecordReportedFault(state->fault);
        return 1;
      }
      if (CancellationDue()) return 0;
    }
    if (!started) {
      started = true;
      const std::int16_t status = gFunctionTable.StartPage(state->job);
      if (status != 0) {
        if (!JobFailed(*state)) PrintError(messages::kStartPageFailed);
        return status;
      }
    }
    if (const std::int16_t status = gFunctionTable.SendRaster(state->job, band.first(filled));
        status != 0) {
      return status;
    }
    done += filled;
    if (filled < band.size()) {
      PadCopyFile(pageBytes - done);
      break;
    }
  }
  return 0;
}

std::int16_t FinishPage(const JobSettings*, PageState* state) {
  // A pass that failed leaves its page open; the end of the job leaves it out.
  const std::int16_t status = state->fault.recorded ? 1 : gFunctionTable.EndPage(state->job);
  // A request that arrived during the pass is carried out by RunJob; otherwise SIGTERM is
  // ignored until the next pass.
  if (!CancellationDue()) DisarmTermination();
  return status;
}

std::int16_t RunJob(JobSettings* settings, std::FILE* printer) {
  passesPerPage = 1;
  passIndex = 0;
  if (const int status = SetFunctionTable(); status != 0) {
    PrintError(messages::kSetFunctionTableFailed);
    return static_cast<std::int16_t>(status);
  }
  PrintJobSetup setup = {};
  setup.settings = *settings;
  setup.attributes = PjlAttributesFromEnvironment();
  setup.sink = StdioSink(printer);
  setup.log = DebugJobLog(&gDebugLog);
  const PrintJobPtr job(CreatePrintJob(setup));
  if (job == nullptr) {
    std::fputs(messages::kCountersAllocFailed, stderr);
    return 1;
  }
  PageInput input(::fileno(settings->input));
  PageState state = {job.get(), &input, BandLines(*settings), {}};
  const LoopResources resources;

  int pagesRead = 0;
  int passNumber = 0;  // passes begun in the job
  bool endedEarly = false;
  while (!endedEarly) {
    const int header = input.ReadPageHeader();
    if (input.failed()) {
      RecordFault(state.fault, messages::kInputReadFailed, input.error());
      break;
    }
    if (header == kPpmHeaderMalformed) {
      Warn(ErrorCode::kPrintPhaseError);
      break;
    }
    if (header != kPpmHeaderRead) break;
    if (pagesRead == 0) {
      passesPerPage = ChoosePassesPerPage(*settings);
      // The page buffer's size is fixed by the settings: it is allocated once, here.
      if (settings->pixelHeight > 0 && settings->bytesPerLine > 0 &&
          AllocPageBuffer(settings->bytesPerLine, state.bandLines) != 0) {
        RecordReportedFault(state.fault);
        break;
      }
    }
    const bool copies = UncollatedCopies(*settings, passesPerPage);
    for (passIndex = 0; passIndex < passesPerPage; ++passIndex) {
      if (copies && passIndex == 0 && CreatePageCopyFile() != 0) passesPerPage = 1;
      if (BeginPage(settings, ++passNumber, &state) != 0) {
        endedEarly = true;
        break;
      }
      const std::int16_t status = ReadPageRaster(settings, &state);
      if (CancellationDue()) return CarryOutCancellation(&state);
      const std::int16_t finished = FinishPage(settings, &state);
      if (Cancelling()) return CarryOutCancellation(&state);
      if (passIndex == passesPerPage - 1) RemoveCopyFile();
      if (status != 0 || finished != 0 || JobFailed(state)) {
        endedEarly = true;
        break;
      }
    }
    if (!endedEarly) ++pagesRead;
  }

  if (passNumber == 0) {
    // No pass began, so the job was never started and nothing was written.
    ClearFunctionTable();
    if (JobFailed(state)) {
      PrintFault(state.fault);  // unless its message is out already
      return 1;
    }
    PrintError(messages::kNoPagesFound);
    return 1;
  }
  const std::int16_t ended = gFunctionTable.EndJob(state.job);
  ClearFunctionTable();
  if (ended != 0 || JobFailed(state)) {
    PrintFault(FirstFault(state));
    return 1;
  }
  std::fprintf(stderr, "INFO: %s", messages::kPrinterReady);
  return 0;
}

}  // namespace velmora
