// The printer job core. A page's way through it:
//
//   StartPage   a new spool file ("RaS2" first for page 1); the page header, unless the page
//               may turn out blank: then the header waits for the first line that is not
//               white, and a page white to its end leaves nothing in the file
//   SendRaster  lines turned to gray (mono), merged and encoded into the spool file while they
//               are in the cache; white lines of a page that may be blank are only counted
//   EndPage     the missing lines as zeros, the spool file completed; the previous page's
//               compressed blocks go to the sink; this page goes to the deflate thread
//   EndJob      the last page's blocks, the end of the gzip stream, the trailer
//
// So page n's compressed bytes reach the sink when page n + 1 has ended, the moment at which
// compressing on the caller's thread would write them, and a job cancelled during page n + 1
// has its padding before them. The deflate thread only compresses into the compressed hold;
// every write to the sink, every log line and every fault record happen on the job's thread.
#include "job/print_job.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "job/messages.h"
#include "raster/blank_page.h"
#include "raster/page_encoder.h"
#include "raster/page_header.h"
#include "stream/compressed_hold.h"
#include "stream/deflate_worker.h"
#include "stream/gzip_stream.h"
#include "stream/spool_files.h"

namespace velmora {

namespace {

constexpr std::size_t kDefaultHoldBytes = 1 << 20;

enum class Stage { kNew, kStarted, kEnded };

}  // namespace

struct PrintJob {
  explicit PrintJob(const PrintJobSetup& from)
      : setup(from),
        holds{CompressedHold(from.holdBytes != 0 ? from.holdBytes : kDefaultHoldBytes),
              CompressedHold(from.holdBytes != 0 ? from.holdBytes : kDefaultHoldBytes)} {}

  PrintJobSetup setup;
  JobFault fault{};
  bool logBroken = false;  // the log failed once: nothing more is logged
  Stage stage = Stage::kNew;
  std::int32_t spoolPageNumber = 0;  // the number of the spool file last created

  // The page being spooled.
  bool pageOpen = false;
  std::FILE* spool = nullptr;
  std::int32_t linesTaken = 0;
  bool mayBeBlank = false;     // white so far: the page header and the lines wait
  std::size_t whiteLines = 0;  // the white lines that wait

  // The complete page whose compressed bytes have not reached the sink.
  std::FILE* complete = nullptr;
  bool completeWithWorker = false;  // the deflate thread has it, compressing into holds[hold]

  CompressionState compression{};
  PageEncoder encoder;
  SpoolBufferPool spoolBuffers;
  // Two holds: the thread compresses the next page into one while the other's blocks go out.
  CompressedHold holds[2];
  int hold = 0;
  DeflateWorker worker;  // last: stopped before what it works on goes
};

namespace {

// Writes one line to the job's log. A log that fails records the job's fault (its message
// went to the printer stream) and is not written again.
//   returns: false when the log failed, now or before.
bool Log(PrintJob* job, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Log(PrintJob* job, const char* format, ...) {
  if (job->logBroken) return false;
  if (job->setup.log.write == nullptr) return true;
  char line[512];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (job->setup.log.write(job->setup.log.context, line) >= 0) return true;
  job->logBroken = true;
  RecordLogFault(job->fault);
  return false;
}

// Logs and records a failure of the gzip stream; `call` names the library call for a failure
// of deflate.
void RecordGzipFailure(PrintJob* job, GzipStatus status, int error, const char* call) {
  switch (status) {
    case GzipStatus::kOk:
      return;
    case GzipStatus::kDeflateFailed:
      if (Log(job, "%s: %s\n", call, LibraryMessage(job->compression))) {
        RecordFault(job->fault, messages::kDeflateFailed, 0);
      }
      return;
    case GzipStatus::kReadFailed:
      RecordFault(job->fault, messages::kSpoolReadFailed, error);
      return;
    case GzipStatus::kWriteFailed:
      if (Log(job, "Write error\n")) RecordPrinterFault(job->fault, error);
      return;
  }
}

std::int16_t Refuse(PrintJob* job) {
  RecordFault(job->fault, messages::kJobCallRefused, EINVAL);
  return 1;
}

int WriteToSink(void* context, const std::uint8_t* data, std::size_t size) {
  return WriteOutput(static_cast<PrintJob*>(context)->setup.sink, data, size);
}

BlockWriter SinkWriter(PrintJob* job) {
  return BlockWriter{job, WriteToSink};
}

void Flush(PrintJob* job) {
  if (job->fault.printerLost) return;
  if (const int error = FlushOutput(job->setup.sink); error != 0) {
    RecordPrinterFault(job->fault, error);
  }
}

// Records a failed write or encoding of the page being spooled.
std::int16_t SpoolFailed(PrintJob* job, EncodeStatus status) {
  if (status == EncodeStatus::kNoMemory) {
    RecordFault(job->fault, messages::kEncoderAllocFailed, ENOMEM);
  } else {
    RecordFault(job->fault, messages::kSpoolWriteFailed, errno);
  }
  return 1;
}

// The page that may have been blank has a line that is not white (or ended early): its
// header and the white lines so far go into the spool file.
EncodeStatus StopWaitingForBlank(PrintJob* job) {
  job->mayBeBlank = false;
  if (WritePageHeader(job->setup.settings, job->spool) != 0) return EncodeStatus::kWriteFailed;
  return job->encoder.EncodeSolidLines(0xFF, std::exchange(job->whiteLines, 0), job->spool);
}

// Makes `page`, complete and at its start, the complete page, and hands it to the deflate
// thread, if there is one, compressing into the other hold.
void HandOver(PrintJob* job, std::FILE* page) {
  job->complete = page;
  if (page == nullptr || !job->worker.Running()) return;
  job->hold ^= 1;
  job->worker.Compress(&job->compression, page, &job->holds[job->hold]);
  job->completeWithWorker = true;
}

// Sends what is left of the complete page to the sink (the blocks the deflate thread made,
// then whatever it did not compress: all of the page without the thread), and makes `next`
// (a page just completed, or null at the end of the job) the complete page. Once the thread
// is done with the complete page, `next` goes to it at once, so that it is compressed while
// the blocks before it go out.
//   returns: true; false when the page could not be compressed or sent (recorded); `next` is
//            then dropped.
bool SendCompletePage(PrintJob* job, std::FILE* next) {
  std::FILE* spool = std::exchange(job->complete, nullptr);
  const bool withWorker = std::exchange(job->completeWithWorker, false);
  CompressedHold& hold = job->holds[job->hold];
  const auto fail = [&](GzipStatus status, int error, const char* call) {
    RecordGzipFailure(job, status, error, call);
    DiscardSpoolFile(job->spoolBuffers, spool);
    DiscardSpoolFile(job->spoolBuffers, next);
    return false;
  };
  if (spool == nullptr) {
    HandOver(job, next);
    return true;
  }
  if (job->fault.printerLost) {
    job->worker.Stop();
    DiscardSpoolFile(job->spoolBuffers, spool);
    DiscardSpoolFile(job->spoolBuffers, next);
    return false;
  }
  int error = 0;
  bool rest = true;  // some of the page is still to be compressed
  if (withWorker) {
    // At the end of the job nothing else waits for the compressor: what the thread has not
    // compressed yet is compressed here, straight to the sink, without a trip through the
    // hold.
    if (next == nullptr) job->worker.HandBack();
    const WorkerResult result = job->worker.Wait();
    // kWriteFailed: the hold refused a block, which the compressor still has; the rest of the
    // page is compressed here before the compressor is handed on.
    rest = result.status == GzipStatus::kWriteFailed;
    if (result.status == GzipStatus::kOk) {
      HandOver(job, next);
      next = nullptr;
    }
    const GzipStatus released = hold.Release(SinkWriter(job), &error);
    if (released != GzipStatus::kOk) return fail(released, error, nullptr);
    if (result.status == GzipStatus::kDeflateFailed || result.status == GzipStatus::kReadFailed) {
      return fail(result.status, result.error, "deflate");
    }
  }
  if (rest) {
    const GzipStatus status = CompressSpoolFile(job->compression, spool, SinkWriter(job), &error);
    if (status != GzipStatus::kOk) return fail(status, error, "deflate");
  }
  DiscardSpoolFile(job->spoolBuffers, spool);
  if (next != nullptr) HandOver(job, next);
  return true;
}

}  // namespace

PrintJob* CreatePrintJob(const PrintJobSetup& setup) {
  const JobSettings& s = setup.settings;
  const std::int64_t pageBytes = static_cast<std::int64_t>(s.pixelHeight) * s.bytesPerLine;
  if (setup.sink.write == nullptr || s.pixelWidth < 0 || s.pixelHeight < 0 ||
      s.bytesPerLine != 3 * static_cast<std::int32_t>(s.pixelWidth) || pageBytes > INT32_MAX) {
    errno = EINVAL;
    return nullptr;
  }
  auto* job = new (std::nothrow) PrintJob(setup);
  if (job == nullptr) errno = ENOMEM;
  return job;
}

void DestroyPrintJob(PrintJob* job) {
  if (job == nullptr) return;
  job->worker.Stop();
  DiscardSpoolFile(job->spoolBuffers, std::exchange(job->spool, nullptr));
  DiscardSpoolFile(job->spoolBuffers, std::exchange(job->complete, nullptr));
  [[maybe_unused]] const GzipStatus released = EndCompression(job->compression);
  delete job;
}

const JobFault& JobFaultOf(const PrintJob* job) {
  return job->fault;
}

std::int16_t StartJob(PrintJob* job) {
  if (job->stage != Stage::kNew) return Refuse(job);
  job->stage = Stage::kStarted;
  if (const int error = WritePjlHeader(job->setup.settings, job->setup.attributes, job->setup.sink);
      error != 0) {
    RecordPrinterFault(job->fault, error);
    return 1;
  }
  job->spoolPageNumber = 0;
  if (const GzipStatus status = InitCompression(job->compression); status != GzipStatus::kOk) {
    RecordGzipFailure(job, status, 0, "deflateInit");
    return 1;
  }
  if (job->encoder.Allocate(job->setup.settings) != EncodeStatus::kOk) {
    RecordFault(job->fault, messages::kEncoderAllocFailed, ENOMEM);
    return 1;
  }
  if (!job->setup.compressInline) {
    // Where no thread can be made, the job compresses each page on the caller's thread.
    [[maybe_unused]] const bool started = job->worker.Start();
  }
  return 0;
}

std::int16_t StartPage(PrintJob* job) {
  if (job->stage != Stage::kStarted || job->pageOpen) return Refuse(job);
  if (job->fault.recorded) return 1;
  std::FILE* spool = CreateSpoolFile(job->spoolBuffers);
  if (spool == nullptr) {
    RecordFault(job->fault, messages::kSpoolCreateFailed, errno);
    return 1;
  }
  job->spool = spool;
  job->pageOpen = true;
  job->linesTaken = 0;
  job->whiteLines = 0;
  job->encoder.BeginPage();
  if (++job->spoolPageNumber == 1 && WriteSyncWord(spool) != 0) {
    RecordFault(job->fault, messages::kSpoolWriteFailed, errno);
    return 1;
  }
  job->mayBeBlank = PageMayBeBlank(job->setup.settings);
  if (!job->mayBeBlank && WritePageHeader(job->setup.settings, spool) != 0) {
    RecordFault(job->fault, messages::kSpoolWriteFailed, errno);
    return 1;
  }
  return 0;
}

std::int16_t SendRaster(PrintJob* job, std::span<const std::uint8_t> lines) {
  if (!job->pageOpen) return Refuse(job);
  if (job->fault.recorded) return 1;
  const JobSettings& settings = job->setup.settings;
  const auto lineBytes = static_cast<std::size_t>(settings.bytesPerLine);
  if (lineBytes == 0 || lines.size() % lineBytes != 0) return lines.empty() ? 0 : Refuse(job);
  const std::size_t count = lines.size() / lineBytes;
  if (count > static_cast<std::size_t>(settings.pixelHeight - job->linesTaken)) {
    return Refuse(job);
  }
  if (job->mayBeBlank) {
    if (IsAllWhite(lines)) {
      job->whiteLines += count;
      job->linesTaken += static_cast<std::int32_t>(count);
      return 0;
    }
    if (const EncodeStatus status = StopWaitingForBlank(job); status != EncodeStatus::kOk) {
      return SpoolFailed(job, status);
    }
  }
  if (const EncodeStatus status = job->encoder.EncodeLines(lines, job->spool);
      status != EncodeStatus::kOk) {
    return SpoolFailed(job, status);
  }
  job->linesTaken += static_cast<std::int32_t>(count);
  return 0;
}

std::int16_t EndPage(PrintJob* job) {
  if (job->stage != Stage::kStarted) return Refuse(job);
  if (job->fault.recorded) return 1;
  if (!job->pageOpen) {
    Flush(job);
    return job->fault.recorded ? 1 : 0;
  }
  // A raster that ends early is printed with zero bytes (black) in place of the rest; such a
  // page is never blank. A page white to its end leaves nothing but its spool file.
  const auto missing = static_cast<std::size_t>(job->setup.settings.pixelHeight - job->linesTaken);
  if (job->mayBeBlank && missing > 0) {
    if (const EncodeStatus status = StopWaitingForBlank(job); status != EncodeStatus::kOk) {
      return SpoolFailed(job, status);
    }
  }
  if (!job->mayBeBlank) {
    EncodeStatus status = job->encoder.EncodeSolidLines(0, missing, job->spool);
    if (status == EncodeStatus::kOk) status = job->encoder.EndPage(job->spool);
    if (status != EncodeStatus::kOk) return SpoolFailed(job, status);
  }
  if (CompleteSpoolFile(job->spool) != 0) return SpoolFailed(job, EncodeStatus::kWriteFailed);
  std::FILE* page = std::exchange(job->spool, nullptr);
  job->pageOpen = false;
  if (!SendCompletePage(job, page)) return 1;
  Flush(job);
  return job->fault.recorded ? 1 : 0;
}

std::int16_t EndJob(PrintJob* job) {
  if (job->stage != Stage::kStarted) {
    job->stage = Stage::kEnded;
    return job->fault.recorded ? 1 : 0;
  }
  job->stage = Stage::kEnded;
  // A page that has not ended is left out: the printer never gets a page cut short.
  DiscardSpoolFile(job->spoolBuffers, std::exchange(job->spool, nullptr));
  job->pageOpen = false;
  if (SendCompletePage(job, nullptr) && !job->fault.printerLost) {
    job->compression.finishStream = true;
    int error = 0;
    const GzipStatus status = CompressSpoolFile(job->compression, nullptr, SinkWriter(job), &error);
    RecordGzipFailure(job, status, error, "deflate");
  }
  job->worker.Stop();
  RecordGzipFailure(job, EndCompression(job->compression), 0, "deflateEnd");
  if (job->fault.printerLost) return 1;
  if (const int error = WritePjlTrailer(job->setup.attributes, job->setup.sink); error != 0) {
    RecordPrinterFault(job->fault, error);
    return 1;
  }
  Flush(job);
  return job->fault.recorded ? 1 : 0;
}

std::int16_t CancelJob(PrintJob* job) {
  static constexpr std::uint8_t kPadding[kCancelPaddingBytes] = {};
  if (job->stage == Stage::kStarted && !job->fault.printerLost) {
    if (const int error = WriteOutput(job->setup.sink, kPadding, sizeof kPadding); error != 0) {
      RecordPrinterFault(job->fault, error);
    }
  }
  return EndJob(job);
}

}  // namespace velmora
