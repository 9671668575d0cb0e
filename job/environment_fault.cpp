// Fault records.
#include "job/environment_fault.h"

#include <cstdio>
#include <cstring>

#include "job/messages.h"

namespace velmora {
namespace {

void Record(JobFault& fault, const char* what, int error, bool reported) {
  // Only the first fault is kept; later calls leave it unchanged.
  if (fault.recorded) return;
  fault.recorded = true;
  fault.reported = reported;
  fault.what = what;
  fault.error = error;
}

}  // namespace

void RecordFault(JobFault& fault, const char* what, int error) {
  Record(fault, what, error, false);
}

void RecordReportedFault(JobFault& fault) {
  Record(fault, nullptr, 0, true);
}

void RecordPrinterFault(JobFault& fault, int error) {
  Record(fault, messages::kPrinterWriteFailed, error, false);
  // printerLost is set even when an earlier fault was already recorded, so later writes to the
  // printer stream stop all the same.
  fault.printerLost = true;
}

void RecordLogFault(JobFault& fault) {
  Record(fault, nullptr, 0, true);
  fault.printerLost = true;
}

void PrintFault(const JobFault& fault) {
  if (!fault.recorded || fault.reported || fault.what == nullptr) return;
  // Error 0 prints the line without the system's text.
  if (fault.error != 0) {
    std::fprintf(stderr, "ERROR: %s: %s\n", fault.what, std::strerror(fault.error));
  } else {
    std::fprintf(stderr, "ERROR: %s\n", fault.what);
  }
}

}  // namespace velmora
