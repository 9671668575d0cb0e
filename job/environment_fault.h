// Faults of the environment: a write, flush, read or allocation that failed for a reason
// outside the job (a full disk, a printer pipe that closed, no memory, no descriptor).
//
// Such a job cannot deliver all its pages, so it must never be reported as printed. The
// first fault of a job is recorded where it happens, in the job's own record, with the
// system's error number; the job then ends (the pages spooled completely are still sent
// while the printer stream works), and the front end reports it: the filter prints one line
// "ERROR: <what failed>: <system's text>" and returns status 1.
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

/// RecordFault: records that `what` failed with the system error `error` (0 for none); only
/// the first fault of the record is kept.
void RecordFault(JobFault& fault, const char* what, int error);

/// RecordReportedFault: records a fault whose own message is already out.
void RecordReportedFault(JobFault& fault);

/// RecordPrinterFault: records that writing to the printer stream failed with `error`;
/// nothing more is written to it afterwards.
void RecordPrinterFault(JobFault& fault, int error);

/// RecordLogFault: records that the debug log failed: its message went to the printer
/// stream, and the job writes nothing more.
void RecordLogFault(JobFault& fault);

/// PrintFault: prints the fault's "ERROR: " line on standard error, unless there is none or
/// it was reported already.
void PrintFault(const JobFault& fault);

}  // namespace velmora
