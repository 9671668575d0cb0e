// The job's fault record.
#include "job/environment_fault.h"

#include <cstdio>
#include <cstring>

namespace velmora {
namespace {

struct Fault {
  bool recorded;
  bool reported;     // its message is already out
  bool printerLost;  // the printer stream failed, or carries the log's message
  const char* what;
  int error;
};

Fault gFault = {};

void Record(const char* what, int error, bool reported) {
  if (gFault.recorded) return;
  gFault.recorded = true;
  gFault.reported = reported;
  gFault.what = what;
  gFault.error = error;
}

}  // namespace

void RecordFault(const char* what, int error) {
  Record(what, error, false);
}

void RecordReportedFault() {
  Record(nullptr, 0, true);
}

void RecordPrinterFault(int error) {
  Record("Writing to the printer failed", error, false);
  gFault.printerLost = true;
}

void RecordLogFault() {
  Record(nullptr, 0, true);
  gFault.printerLost = true;
}

bool JobFailed() {
  return gFault.recorded;
}

bool PrinterLost() {
  return gFault.printerLost;
}

void ClearFaults() {
  gFault = {};
}

void PrintFault() {
  if (!gFault.recorded || gFault.reported) return;
  if (gFault.error != 0) {
    std::fprintf(stderr, "ERROR: %s: %s\n", gFault.what, std::strerror(gFault.error));
  } else {
    std::fprintf(stderr, "ERROR: %s\n", gFault.what);
  }
}

}  // namespace velmora
