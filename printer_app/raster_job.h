// The raster callbacks of the drivers: PAPPL's pages, line by line, into the printer job core
// (job/print_job.h), which writes the printer job to the printer's device in process.
//
// Every page reaches the core as the page raster that the job's page size has in the model's
// paper-info file: lines are cut or filled with white on the right, missing lines are white,
// lines past the end are dropped. Lines arrive in any raster type PAPPL hands a driver (sRGB,
// RGB, gray, black, bi-level, CMYK at 8 bits) and are turned into RGB; monochrome is made from
// RGB by the core, as for any job of the filter. So the same page raster and settings give the
// bytes that ppmtovelmora writes.
//
// The printer job begins with the first page (nothing reaches the printer before it, as with
// the filter) and ends as the filter ends it: after the last page, or, for a Cancel-Job during
// a page, with the core's cancel (the pages sent, the padding, the end of the stream, the
// trailer); a cancel between pages ends it after the pages sent.
//
// Copies: uncollated copies (multiple-document-handling separate-documents-uncollated-copies)
// are the filter's own, each page sent n times in a row from a copy of its lines; collated
// copies (PAPPL's default) send the whole document n times, from a copy of all its pages
// (printer_app/page_copies.h) or, for a PDF, rendered again.
//
// A job that fails ends aborted, with its reason in job-state-message and job-state-reasons;
// when the printer stopped taking data, the printer shows "offline" until a job reaches it.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "printer_app/printer_models.h"

namespace velmora::app {

/// What the callbacks need from the application, set once before the system runs.
struct RasterSetup {
  const std::vector<PrinterModel>* models = nullptr;
  std::string tempDir;  // where copy files are made
};
void SetRasterSetup(RasterSetup setup);

/// Fills the driver's raster callbacks.
void SetRasterCallbacks(pappl_pr_driver_data_t* data);

// The callbacks themselves, also driven by the PDF/PostScript filter.
bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line);
bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page);
bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

/// TakeDocumentCopies: the number of collated copies of the document, which the caller then
/// makes itself by sending the document's pages that many times (the PDF filter renders the
/// document again); otherwise the pages are kept and sent again at the end of the job.
[[nodiscard]] int TakeDocumentCopies(pappl_job_t* job);

/// StopRasterJob: ends the job's printer job early, as a cancel between pages ends it (the
/// pages sent in full, a page in progress left out; nothing at all before the first page),
/// without touching the job's state. Returns false when even that failed.
bool StopRasterJob(pappl_job_t* job);

/// The page raster of the job started with StartRasterJob (all 0 without one).
struct RasterGeometry {
  int width;   // pixels
  int height;  // lines
  int dpi;     // the model's resolution, both directions
};
[[nodiscard]] RasterGeometry RasterJobGeometry(pappl_job_t* job);

/// Ends a job that failed outside the callbacks: aborted with `message` as its reason.
void AbortJob(pappl_job_t* job, const std::string& message, pappl_jreason_t reason);

/// ToRgb: one line of `width` pixels in the colour space and bits per pixel of a raster
/// header, as RGB into `rgb` (3 x `outWidth` bytes: cut or filled with white).
///   returns: false when the raster type is not one this converts.
bool ToRgb(const unsigned char* line, unsigned width, unsigned bitsPerPixel,
           cups_cspace_t colorSpace, std::span<std::uint8_t> rgb);

}  // namespace velmora::app
