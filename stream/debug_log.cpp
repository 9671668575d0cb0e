// Debug log. Opened with O_APPEND | O_CREAT | O_NOFOLLOW and mode 0600: a link planted at the
// fixed name in the shared /tmp cannot redirect the filter's writes to another file.
#include "stream/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>

namespace velmora {
namespace {

int FailLog(const char* what) {
  std::printf("\n!!! log file %s error.!!! [%s]\n", what, kDebugLogPath);
  return -1;
}

int WriteLine(void* context, const char* line) {
  return DebugLog(static_cast<DebugLogFile*>(context), "%s", line) < 0 ? -1 : 0;
}

}  // namespace

int DebugLog(DebugLogFile* log, const char* format, ...) {
  if (log->file == nullptr) {
    const int fd =
        ::open(kDebugLogPath, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FailLog("open");
    log->file = ::fdopen(fd, "a+");
    if (log->file == nullptr) {
      ::close(fd);
      return FailLog("open");
    }
  }
  std::va_list arguments;
  va_start(arguments, format);
  const int count = std::vfprintf(log->file, format, arguments);
  va_end(arguments);
  // A message that stays in the log's buffer is not written either.
  if (count < 0 || std::fflush(log->file) != 0) return FailLog("write");
  return count;
}

JobLog DebugJobLog(DebugLogFile* log) {
  return JobLog{log, WriteLine};
}

}  // namespace velmora
