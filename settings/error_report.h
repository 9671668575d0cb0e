// Error reporter: the one line of standard error that belongs to each error code of the
// command line, the settings readers and the job loop.
//
// Every message is "Error: " + text + " !!\n", written with one formatted write to the
// unbuffered standard error. The texts are the system's own, spelling and spacing included
// ("paperinf", the colon before or after the name); they are reproduced byte for byte.
#pragma once

namespace velmora {

/// The error codes. They cross into the process exit status, so their values are fixed.
enum class ErrorCode : int {
  kCannotOpenFile = 1,
  kInvalidOption = 2,
  kExceptionHandling = 3,
  kSectionNotFound = 4,
  kInvalidPrinterName = 5,
  kInvalidPaperInfoFormat = 6,
  kPaperInfoNotFound = 7,
  kModelNotSupported = 8,
  kMemoryAllocationFailed = 9,
  kPrintPhaseError = 10,
  kProhibitedItem = 11,
  kOutOfSettingRange = 12,
  kImagingAreaFormat = 13,
  kPaperDimensionFormat = 14,
};

/// ReportError: prints the message of `code` (with `name` where the code has a named form)
/// and hands the code back unchanged.
///   code - in: the error code; 0 and anything above 12 print nothing.
///   name - in: file or page-size name, or nullptr; ignored by codes 3, 4, 5, 9 and 10.
///   returns: `code`.
unsigned ReportError(unsigned code, const char* name);

/// Fail: reports `code` and returns it as the status of the step that failed, so that a
/// reader can report and return in one statement.
///   returns: the code's value (never 0).
[[nodiscard]] inline int Fail(ErrorCode code, const char* name = nullptr) {
  return static_cast<int>(ReportError(static_cast<unsigned>(code), name));
}

/// Warn: reports `code` where the caller goes on (the job loop's malformed page header).
inline void Warn(ErrorCode code) {
  ReportError(static_cast<unsigned>(code), nullptr);
}

}  // namespace velmora
