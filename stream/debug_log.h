// Debug log: the filter's record of compression and output-write failures of the gzip stream,
// one line each, in "/tmp/kx_lprng_debuglog.txt". The log is created on the first message
// only, owner-only and never through a symbolic link, and stays open until the process ends.
// When it cannot be opened or written, its own message goes to standard output (the filter's
// printer stream) and the job must end with status 1 without writing anything more.
#pragma once

#include <cstdio>

namespace velmora {

/// Where a job's debug messages go (compression and printer write failures, one line each).
/// `write` takes one line, LF included, and returns 0, or -1 when the log failed: the job then
/// writes nothing more to its printer stream and fails. A null `write` drops the messages.
struct JobLog {
  void* context;
  int (*write)(void* context, const char* line);
};

inline constexpr const char* kDebugLogPath = "/tmp/kx_lprng_debuglog.txt";

/// The debug log file of a process; closed until the first message.
struct DebugLogFile {
  std::FILE* file;
};

/// DebugLog: appends one printf-formatted message to the log and flushes it.
///   returns: the number of characters written; -1 when the log cannot be opened or
///            written. "\n!!! log file open error.!!! [path]\n" (or "write error") has then
///            been printed on standard output.
[[nodiscard]] int DebugLog(DebugLogFile* log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// DebugJobLog: a JobLog that writes to `log` with DebugLog.
[[nodiscard]] JobLog DebugJobLog(DebugLogFile* log);

}  // namespace velmora
