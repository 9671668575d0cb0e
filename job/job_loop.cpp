// The job and page loop.
#include "job/job_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "job/back_end.h"
#include "job/cancellable_input.h"
#include "job/cancellation.h"
#include "job/environment_fault.h"
#include "job/messages.h"
#include "job/page_buffer.h"
#include "job/page_state.h"
#include "job/uncollated_copies.h"
#include "raster/blank_page.h"
#include "raster/page_encoder.h"
#include "raster/ppm_header.h"
#include "settings/error_report.h"
#include "settings/job_settings.h"
#include "stream/printer_stream.h"

namespace velmora {
namespace {

void PrintError(const char* text) {
  std::fprintf(stderr, "ERROR: %s", text);
}

// Releases what the job holds at every end of RunJob: its counters, the page buffer and a
// copy file (which a cancelled or failed job would otherwise leave in TMPDIR).
struct JobResources {
  explicit JobResources(PageState* owned) : state(owned) {}
  JobResources(const JobResources&) = delete;
  JobResources& operator=(const JobResources&) = delete;
  ~JobResources() {
    RemoveCopyFile();
    FreePageBuffer();
    std::free(state->counters);
    state->counters = nullptr;
  }
  PageState* state;
};

// What filling the page buffer for a pass came to.
enum class Fill {
  kFilled,     // the buffer holds the page (a raster that ended early, padded with zeros)
  kNoRaster,   // the input held no raster byte: the pass is done without a page
  kCancelled,  // a cancellation request stopped the read
  kFailed,     // the raster could not be read; the job ends
};

Fill FillPageBuffer(const JobSettings& settings, std::span<std::uint8_t> page) {
  if (passIndex != 0) {
    pageLinesMarked = false;
    if (LoadRasterFromCopyFile(page) == 0) return Fill::kFilled;
    RecordReportedFault();
    return Fill::kFailed;
  }
  const bool testWhite = settings.skipBlank == 1;
  const std::size_t lineBytes = static_cast<std::size_t>(settings.bytesPerLine);
  const RasterRead read = ReadRaster(settings.input, page, {testWhite, lineBytes, PageLineMarks()});
  pageLinesMarked = false;
  // A termination request ends the read at once; it is carried out before anything else.
  if (CancellationDue()) return Fill::kCancelled;
  if (read.failed) {
    RecordFault(messages::kInputReadFailed, read.error);
    return Fill::kFailed;
  }
  if (read.bytes == 0) {
    std::fputs(messages::kReadingPixelsFailed, stderr);
    return Fill::kNoRaster;
  }
  const bool whole = read.bytes == page.size();
  pageBufferWhiteness = !testWhite            ? PageWhiteness::kUnknown
                        : read.white && whole ? PageWhiteness::kWhite
                                              : PageWhiteness::kNotWhite;
  if (!read.stored) {
    // The read kept white bytes out of the buffer. A page skipped as blank needs them nowhere
    // else; any other page, and a copy file, needs them written.
    const bool skipped = whole && TestBlankPage(settings, page, true);
    if (skipped && copyFile < 0) return Fill::kFilled;
    std::memset(page.data(), 0xFF, read.bytes);
  }
  // A raster that ends early is printed with zero bytes (black) in place of the rest.
  std::memset(page.data() + read.bytes, 0, page.size() - read.bytes);
  if (read.stored && lineBytes > 0) {
    const std::span<std::uint8_t> marks = PageLineMarks();
    const std::size_t lines = std::min(page.size() / lineBytes, marks.size());
    MarkRepeatedLines(page, lineBytes, std::min(read.linesMarked, lines), lines, marks);
    pageLinesMarked = true;
  }
  // Without the copy file this page, and every page after it, gets one pass.
  if (SaveRasterToCopyFile(page) != 0) passesPerPage = 1;
  return Fill::kFilled;
}

// Carries out a cancellation request: 5768 zero bytes one at a time on the printer stream,
// SIGTERM ignored, EndJob through the table, a flush, the page buffer released. The job ends
// with status 0, or 1 when the environment failed on the way.
std::int16_t CancelJob(PageState* state) {
  std::FILE* out = OutputStream();
  for (int i = 0; i < kCancelPaddingBytes && !PrinterLost(); ++i) {
    if (std::putc(0, out) == EOF) RecordPrinterFault(errno);
  }
  IgnoreTermination();
  const std::int16_t ended = gFunctionTable.EndJob(state);
  if (!PrinterLost() && FlushOutput() != 0) RecordPrinterFault(errno);
  FreePageBuffer();
  if (ended == 0 && !JobFailed()) return 0;
  PrintFault();
  return 1;
}

}  // namespace

int passesPerPage = 1;
int passIndex = 0;

int AllocPageCounters(PageState* state) {
  auto* counters = static_cast<PageCounters*>(std::malloc(sizeof(PageCounters)));
  if (counters == nullptr) return 1;
  counters->spoolPageNumber = 0;
  state->counters = counters;
  return 0;
}

std::int16_t BeginPage(const JobSettings* settings, int passNumber, PageState* state) {
  ArmTermination();
  if (passNumber == 1) {
    const std::int16_t status = gFunctionTable.StartJob(settings, state);
    if (status != 0) {
      if (!JobFailed()) PrintError(messages::kStartJobFailed);
      return status;
    }
  }
  return 0;
}

std::int16_t ReadPageRaster(const JobSettings* settings, PageState* state) {
  if (settings->pixelHeight == 0) return 0;
  if (AllocPageBuffer(settings->bytesPerLine, settings->pixelHeight) != 0) {
    if (settings->bytesPerLine != 0) {
      RecordReportedFault();  // no memory for the page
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
  switch (FillPageBuffer(*settings, PageRaster())) {
    case Fill::kFilled:
      break;
    case Fill::kNoRaster:
    case Fill::kCancelled:
      return 0;
    case Fill::kFailed:
      return 1;
  }
  const std::int16_t started = gFunctionTable.StartPage(settings, state);
  if (started != 0) {
    if (!JobFailed()) PrintError(messages::kStartPageFailed);
    return started;
  }
  return gFunctionTable.SendRaster(settings, state);
}

std::int16_t FinishPage(const JobSettings* settings, PageState* state) {
  const std::int16_t status = gFunctionTable.EndPage(settings, state);
  if (status != 0) return status;
  const bool flushed = PrinterLost() || FlushOutput() == 0;
  if (!flushed) RecordPrinterFault(errno);
  // A request that arrived during the pass is carried out by RunJob; otherwise SIGTERM is
  // ignored until the next pass.
  if (!CancellationDue()) DisarmTermination();
  return flushed ? 0 : 1;
}

std::int16_t RunJob(JobSettings* settings) {
  PageState state = {};
  if (const int status = SetFunctionTable(); status != 0) {
    PrintError(messages::kSetFunctionTableFailed);
    return static_cast<std::int16_t>(status);
  }
  if (AllocPageCounters(&state) != 0) {
    std::fputs(messages::kCountersAllocFailed, stderr);
    return 1;
  }
  const JobResources resources(&state);
  settings->input = OpenCancellableInput(settings->input);

  int pagesRead = 0;
  int passNumber = 0;  // passes begun in the job
  bool endedEarly = false;
  while (!endedEarly) {
    const int header = ReadPpmHeader(settings->input);
    if (header == -1) {
      Warn(ErrorCode::kPrintPhaseError);
      break;
    }
    if (header != 0) break;
    if (pagesRead == 0) {
      passesPerPage = ChoosePassesPerPage(*settings);
      // The page buffer's size is fixed by the settings: it is allocated once, here.
      if (settings->pixelHeight > 0 && settings->bytesPerLine > 0 &&
          AllocPageBuffer(settings->bytesPerLine, settings->pixelHeight) != 0) {
        RecordReportedFault();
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
      if (CancellationDue()) return CancelJob(&state);
      const std::int16_t finished = FinishPage(settings, &state);
      if (Cancelling()) return CancelJob(&state);
      if (passIndex == passesPerPage - 1) RemoveCopyFile();
      if (status != 0 || finished != 0 || JobFailed()) {
        endedEarly = true;
        break;
      }
    }
    if (!endedEarly) ++pagesRead;
  }

  if (passNumber == 0) {
    // No pass began, so the job was never started and nothing was written.
    ClearFunctionTable();
    if (JobFailed()) return 1;  // the page buffer's message is out
    PrintError(messages::kNoPagesFound);
    return 1;
  }
  const std::int16_t ended = gFunctionTable.EndJob(&state);
  if (!PrinterLost() && FlushOutput() != 0) RecordPrinterFault(errno);
  ClearFunctionTable();
  if (ended != 0 || JobFailed()) {
    PrintFault();
    return 1;
  }
  std::fprintf(stderr, "INFO: %s", messages::kPrinterReady);
  return 0;
}

}  // namespace velmora
