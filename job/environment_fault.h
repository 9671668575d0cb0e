// Faults of the environment: a write, flush, read or allocation that failed for a reason
// outside the job (a full disk, a printer pipe that closed, no memory, no descriptor).
//
// Such a job cannot deliver all its pages, so it must never be reported as printed. The
// first fault is recorded where it happens, with the system's error number; the job loop
// then ends the job (the pages spooled completely are still sent while the printer stream
// works), prints one line "ERROR: <what failed>: <system's text>" and returns status 1.
#pragma once

namespace velmora {

/// A job's record of the first fault of its environment.
struct JobFault {
  bool recorded;     // a fault happened: the job cannot deliver all its pages
  bool reported;     // its message is already out (or went to the printer stream, for the log)
  bool printerLost;  // nothing more may be written to the printer stream
  const char* what;  // what failed, e.g. "Writing the spool file failed" (null when reported)
  int error;         // the system's error number, 0 for none
};

/// RecordFault: records that `what` failed with the system error `error` (0 for none); the
/// first fault of the job is the one reported.
void RecordFault(const char* what, int error);

/// RecordReportedFault: records a fault whose own message is already on standard error.
void RecordReportedFault();

/// RecordPrinterFault: records that writing to the printer stream failed with `error`;
/// nothing more is written to it afterwards.
void RecordPrinterFault(int error);

/// RecordLogFault: records that the debug log failed: its message went to the printer
/// stream, and the process ends with status 1 without writing anything more.
void RecordLogFault();

/// JobFailed: true once any fault is recorded.
[[nodiscard]] bool JobFailed();

/// PrinterLost: true when nothing more may be written to the printer stream.
[[nodiscard]] bool PrinterLost();

/// ClearFaults: forgets the recorded fault, for another job in the same process (the fuzz
/// harness of the whole job runs many).
void ClearFaults();

/// PrintFault: prints the recorded fault's "ERROR: " line, unless it was reported already.
void PrintFault();

}  // namespace velmora
