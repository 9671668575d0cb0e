// The raster callbacks of the drivers: PAPPL's pages, line by line, into the job's output.
//
// Every page reaches the printer as the page raster that the job's page size has in the
// model's paper-info file: lines are cut or filled with white on the right, missing lines are
// white, lines past the end are dropped. Lines arrive in any raster type PAPPL hands a driver
// (sRGB, RGB, gray, black, bi-level, CMYK at 8 bits) and are turned into RGB; monochrome is
// made from RGB by the filter itself, as for any other job.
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
  std::string filter;   // ppmtovelmora
  std::string tempDir;  // jobs' temporary folders go here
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

/// StopRasterJob: ends the job's printer job early, as a cancel ends it (the pages sent in
/// full, a page in progress left out; nothing at all before the first page), without
/// touching the job's state. Returns false when even that failed.
bool StopRasterJob(pappl_job_t* job);

/// The page raster size (pixels) of the job started with StartRasterJob, or {0, 0}.
std::pair<int, int> RasterJobPageSize(pappl_job_t* job);

/// Ends a job that failed outside the callbacks: aborted with `message` as its reason.
void AbortJob(pappl_job_t* job, const std::string& message, pappl_jreason_t reason);

/// ToRgb: one line of `width` pixels in the colour space and bits per pixel of a raster
/// header, as RGB into `rgb` (3 x `outWidth` bytes: cut or filled with white).
///   returns: false when the raster type is not one this converts.
bool ToRgb(const unsigned char* line, unsigned width, unsigned bitsPerPixel,
           cups_cspace_t colorSpace, std::span<std::uint8_t> rgb);

}  // namespace velmora::app
