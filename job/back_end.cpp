// The back-end operations, each put together from the stream and raster halves.
#include "job/back_end.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "job/environment_fault.h"
#include "job/messages.h"
#include "job/page_buffer.h"
#include "job/page_state.h"
#include "raster/blank_page.h"
#include "raster/page_encoder.h"
#include "raster/page_header.h"
#include "settings/job_settings.h"
#include "stream/gzip_stream.h"
#include "stream/pjl.h"
#include "stream/spool_files.h"

namespace velmora {
namespace {

// The spool file of the page being spooled: created by StartPage, written by the page header
// and SendRaster. SendRaster completes it and it becomes the complete spool file, which the
// next page's StartPage (or EndJob) feeds into the gzip stream. A page that fails while being
// spooled never becomes complete, so it is never sent cut.
std::FILE* currentSpoolFile = nullptr;
std::FILE* completeSpoolFile = nullptr;

// Records the fault behind a failed step of the gzip stream.
//   returns: true when `status` is a failure.
bool GzipFailed(GzipStatus status) {
  switch (status) {
    case GzipStatus::kOk:
      return false;
    case GzipStatus::kDeflateFailed:
      RecordFault(messages::kDeflateFailed, 0);
      break;
    case GzipStatus::kReadFailed:
      RecordFault(messages::kSpoolReadFailed, errno);
      break;
    case GzipStatus::kWriteFailed:
      RecordPrinterFault(errno);
      break;
    case GzipStatus::kLogFailed:
      RecordLogFault();
      break;
  }
  return true;
}

}  // namespace

FunctionTable gFunctionTable = {};

int SetFunctionTable() {
  gFunctionTable = FunctionTable{StartJob, EndJob, StartPage, EndPage, SendRaster};
  return 0;
}

void ClearFunctionTable() {
  gFunctionTable = FunctionTable{};
}

std::int16_t StartJob(const JobSettings* settings, PageState* state) {
  if (WritePjlHeader(*settings) != 0) {
    RecordPrinterFault(errno);
    return 1;
  }
  state->counters->spoolPageNumber = 0;
  return GzipFailed(InitCompression()) ? 1 : 0;
}

std::int16_t EndJob(PageState*) {
  DiscardSpoolFile(std::exchange(currentSpoolFile, nullptr));
  std::FILE* last = std::exchange(completeSpoolFile, nullptr);
  std::int16_t status = 0;
  if (PrinterLost()) {
    DiscardSpoolFile(last);
    status = 1;
  } else {
    gCompression.finishStream = true;
    if (GzipFailed(FeedSpoolFile(last))) status = 1;
  }
  if (GzipFailed(EndCompression())) status = 1;
  if (PrinterLost()) return 1;
  if (WritePjlTrailer() != 0) {
    RecordPrinterFault(errno);
    return 1;
  }
  return status;
}

std::int16_t StartPage(const JobSettings* settings, PageState* state) {
  const std::int32_t number = state->counters->spoolPageNumber + 1;
  DiscardSpoolFile(std::exchange(currentSpoolFile, nullptr));
  currentSpoolFile = CreateSpoolFile();
  if (currentSpoolFile == nullptr) {
    RecordFault(messages::kSpoolCreateFailed, errno);
    return 1;
  }
  state->counters->spoolPageNumber = number;
  if (number == 1) {
    if (WriteSyncWord(currentSpoolFile) != 0) {
      RecordFault(messages::kSpoolWriteFailed, errno);
      return 1;
    }
  } else if (GzipFailed(FeedSpoolFile(std::exchange(completeSpoolFile, nullptr)))) {
    return 1;
  }

  state->flags = static_cast<std::uint16_t>(state->flags & ~kBlankPageFlag);
  const bool blank =
      pageBufferWhiteness == PageWhiteness::kUnknown
          ? TestBlankPage(*settings, PageRaster())
          : TestBlankPage(*settings, PageRaster(), pageBufferWhiteness == PageWhiteness::kWhite);
  if (blank) {
    state->flags = static_cast<std::uint16_t>(state->flags | kBlankPageFlag);
    return 0;
  }
  if (WritePageHeader(*settings, currentSpoolFile) != 0) {
    RecordFault(messages::kSpoolWriteFailed, errno);
    return 1;
  }
  return 0;
}

std::int16_t EndPage(const JobSettings*, PageState*) {
  return 0;
}

std::int16_t SendRaster(const JobSettings* settings, PageState* state) {
  std::FILE* spool = std::exchange(currentSpoolFile, nullptr);
  if (spool == nullptr) return 1;
  // The blank test looked at this very raster in StartPage, so its answer stands.
  const bool blank = (state->flags & kBlankPageFlag) != 0;
  if (!blank && settings->pixelHeight > 0) {
    switch (EncodePage(*settings, PageRaster(), PageRepeatedLines(), spool)) {
      case EncodeStatus::kOk:
        break;
      case EncodeStatus::kNoMemory:
        RecordFault(messages::kEncoderAllocFailed, ENOMEM);
        DiscardSpoolFile(spool);
        return 1;
      case EncodeStatus::kWriteFailed:
        RecordFault(messages::kSpoolWriteFailed, errno);
        DiscardSpoolFile(spool);
        return 1;
    }
  }
  if (CompleteSpoolFile(spool) != 0) {
    RecordFault(messages::kSpoolWriteFailed, errno);
    DiscardSpoolFile(spool);
    return 1;
  }
  completeSpoolFile = spool;
  return 0;
}

}  // namespace velmora
