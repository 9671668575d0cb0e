// The job's own messages on standard error, each one line, beginning "ERROR: " or "INFO: "
// where the spooler is meant to show it. Their texts are the system's own and are written
// byte for byte, odd spellings included ("temporay", "molloc fasle", no blank after the comma
// of "failed,just", three blanks in "ERROR:   Reading pixels failed"): spoolers and
// administrators' scripts match them. The error reporter's "Error: ... !!" lines are in
// settings/error_report.
#pragma once

namespace velmora::messages {

// Printed after "ERROR: " in one formatted write.
inline constexpr const char* kSetFunctionTableFailed = "Setting function table failed!\n";
inline constexpr const char* kNoPagesFound = "No pages found!\n";
inline constexpr const char* kStartJobFailed = "Initializing printer for new job failed.\n";
inline constexpr const char* kStartPageFailed = "Initializing the printer for new page failed.\n";
inline constexpr const char* kInsufficientMemory = "Insufficient memory!\n";

// Printed after "INFO: " in one formatted write; the last line of a printed job.
inline constexpr const char* kPrinterReady = "The printer is ready to print.\n";

// Whole lines.
inline constexpr const char* kCountersAllocFailed = "molloc fasle\n";
inline constexpr const char* kInvalidParameters = "Invalid Parameter(s).\n";
inline constexpr const char* kReadingPixelsFailed = "ERROR:   Reading pixels failed\n";
inline constexpr const char* kCopyFileCreateFailed = "ERROR: Unable to create a temporay file\n";
inline constexpr const char* kCopyFileWriteFailed =
    "ERROR: Writing raster data to temporary file failed,just ONE copy will be printed!\n";
inline constexpr const char* kCopyFileReadFailed =
    "ERROR: Reading raster data from temporary file failed!\n";

// Faults of the environment: printed as "ERROR: " + the text + ": " + the system's error
// text (see environment_fault.h). These are the filter's own wording.
inline constexpr const char* kSpoolCreateFailed = "Creating the spool file failed";
inline constexpr const char* kSpoolWriteFailed = "Writing the spool file failed";
inline constexpr const char* kSpoolReadFailed = "Reading the spool file failed";
inline constexpr const char* kDeflateFailed = "Compressing the printer job failed";
inline constexpr const char* kEncoderAllocFailed = "Allocating the line encoder's buffers failed";
inline constexpr const char* kPrinterWriteFailed = "Writing to the printer failed";
inline constexpr const char* kInputReadFailed = "Reading the pages failed";
// A call of the printer job core out of its order, or lines that do not fit the page (a
// front end's mistake, never the filter's): with EINVAL.
inline constexpr const char* kJobCallRefused = "The printer job refused a call";

}  // namespace velmora::messages
