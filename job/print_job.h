// The printer job core: a job's pages, fed line by line, become one printer job on a sink of
// the caller's: the PJL job header, one gzip stream holding the PWG raster of all pages ("RaS2",
// then per page a 1796-byte page header and its line records), the PJL trailer. ppmtovelmora's
// page loop is one front end of it; any other front end (a printer application fed from its
// raster callbacks) calls the same functions.
//
// Call order, for one job:
//
//   PrintJob* job = CreatePrintJob(setup);        nullptr: no memory, or settings refused
//   StartJob(job);                                 the PJL header
//   for each page:
//     StartPage(job);
//     SendRaster(job, lines);                      any number of calls, one or many lines each
//     EndPage(job);
//   EndJob(job);                                   or CancelJob(job), at any point after StartJob
//   DestroyPrintJob(job);                          always, also when the job ended early
//
// Lines are RGB, 8 bits per colour, red, green, blue per pixel: `settings.bytesPerLine`
// (3 x pixelWidth) bytes each, top line first, `settings.pixelHeight` lines per page. Inside
// the core, mono jobs (colorMode 0) are turned to gray, blank pages are left out when
// `settings.skipBlank` is 1 (every byte of the page 0xFF, a whole page, at least 4 bytes),
// identical lines are merged and lines are encoded. A page that ends (EndPage) before all its
// lines came gets the missing lines as zero bytes, that is black. A page that has not ended
// when the job ends (EndJob or CancelJob) is left out: a front end whose input failed in the
// middle of a page ends the job without EndPage, and the printer never gets a page cut short.
//
// While page n + 1 is being sent, page n is compressed on a thread of the job's own, at most
// one page ahead; its compressed bytes reach the sink in EndPage of page n + 1 (or in EndJob),
// so what the sink receives, and in which order, is the same as compressing on the caller's
// thread. Every sink write of compressed data is a whole block of 1024 bytes, except the last.
//
// Statuses: every call returns 0 for success or 1 for a failure, recorded in the job (see
// JobFaultOf) with what failed and the system's error number, for the front end to report.
// After a failure the job writes nothing but the end of the pages already complete: StartPage,
// SendRaster and EndPage return 1 at once; EndJob (or CancelJob) still ends the gzip stream
// with the pages spooled completely and writes the trailer while the sink works. No call ends
// the process or throws; none waits longer than compressing one page takes, besides the
// sink's own writes.
//
// Threads: the calls of one job come from one thread at a time; jobs are independent of each
// other and may run on different threads at once. A job holds no process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "job/environment_fault.h"
#include "settings/job_settings.h"
#include "stream/debug_log.h"
#include "stream/pjl.h"
#include "stream/printer_stream.h"

namespace velmora {

/// A job of the core: settings, PJL attributes, spool files, compressor, deflate thread,
/// counters, fault record and sink, all in one object.
struct PrintJob;

/// What a job is made of.
struct PrintJobSetup {
  JobSettings settings;      // copied; input, paperInfoPath and rcPath are not used
  PjlAttributes attributes;  // the strings must stay valid until the job is destroyed
  PrinterSink sink;          // where the printer job goes; write is required
  JobLog log;                // where compression and write failures are logged; may be empty
  // A page's compressed bytes kept in memory until they go to the sink (0: 1 MiB; two pages
  // are held at most); the rest of them wait in an unnamed file.
  std::size_t holdBytes;
  // True: no deflate thread; each page is compressed in EndPage of the next, or in EndJob.
  bool compressInline;
};

/// CreatePrintJob: a new job, nothing written yet.
///   returns: the job, or nullptr when it cannot be allocated (errno ENOMEM) or the settings
///            describe no raster (errno EINVAL: a negative size, bytesPerLine other than
///            3 x pixelWidth, a page over 2^31 - 1 bytes) or the sink has no write call.
[[nodiscard]] PrintJob* CreatePrintJob(const PrintJobSetup& setup);

/// DestroyPrintJob: releases everything the job holds: spool files, the deflate thread
/// (stopped and joined), the compressor, the buffers. Writes nothing. nullptr is ignored.
void DestroyPrintJob(PrintJob* job);

struct PrintJobDeleter {
  void operator()(PrintJob* job) const { DestroyPrintJob(job); }
};
using PrintJobPtr = std::unique_ptr<PrintJob, PrintJobDeleter>;

/// StartJob: writes the PJL job header and sets up the gzip stream, the encoder and the
/// deflate thread (where no thread can be made, pages are compressed on the caller's thread).
///   returns: 0; 1 when the header cannot be written, or the stream or the encoder's buffers
///            cannot be set up.
[[nodiscard]] std::int16_t StartJob(PrintJob* job);

/// StartPage: begins the next page in a spool file of its own (the first page's starts with
/// "RaS2").
///   returns: 0; 1 when the spool file cannot be created or written, when the job failed
///            earlier, and (EINVAL) before StartJob or while a page is open.
[[nodiscard]] std::int16_t StartPage(PrintJob* job);

/// SendRaster: takes the page's next lines: `lines` holds one or more whole lines.
///   returns: 0; 1 when they cannot be spooled, when the job failed earlier, and (EINVAL)
///            outside a page, for a part of a line, or for more lines than the page has.
[[nodiscard]] std::int16_t SendRaster(PrintJob* job, std::span<const std::uint8_t> lines);

/// EndPage: completes the page (missing lines are zero; a blank page is left out), sends the
/// previous page's compressed bytes to the sink, hands this page to the deflate thread, and
/// flushes the sink. Without an open page it only flushes the sink.
///   returns: 0; 1 when the page cannot be completed or the previous one cannot be compressed
///            or sent, and when the job failed earlier.
[[nodiscard]] std::int16_t EndPage(PrintJob* job);

/// EndJob: leaves out a page that has not ended, ends the gzip stream with the pages spooled
/// completely, writes the PJL trailer and flushes the sink; stops the deflate thread. Once the
/// sink has failed it writes nothing. Later calls do nothing.
///   returns: 0; 1 when the job failed, now or earlier.
[[nodiscard]] std::int16_t EndJob(PrintJob* job);

/// CancelJob: ends a cancelled job: 5768 zero bytes on the sink (the printer's sign of a
/// cancelled job, inside the gzip stream), then EndJob.
///   returns: as EndJob.
[[nodiscard]] std::int16_t CancelJob(PrintJob* job);

/// JobFaultOf: the job's first fault (recorded false while there is none).
[[nodiscard]] const JobFault& JobFaultOf(const PrintJob* job);

/// The number of zero bytes that CancelJob writes.
inline constexpr int kCancelPaddingBytes = 5768;

}  // namespace velmora
