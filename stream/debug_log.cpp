// Debug log. Opened with O_APPEND | O_CREAT | O_NOFOLLOW and mode 0600: a link planted at the
// fixed name in the shared /tmp cannot redirect the filter's writes to another file.
#include "stream/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace velmora {
namespace {

std::FILE* gLog = nullptr;

int FailLog(const char* what) {
  std::printf("\n!!! log file %s error.!!! [%s]\n", what, kDebugLogPath);
  return -1;
}

}  // namespace

int DebugLog(const char* format, ...) {
  if (gLog == nullptr) {
    const int fd =
        ::open(kDebugLogPath, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FailLog("open");
    gLog = ::fdopen(fd, "a+");
    if (gLog == nullptr) {
      ::close(fd);
      return FailLog("open");
    }
  }
  std::va_list arguments;
  va_start(arguments, format);
  const int count = std::vfprintf(gLog, format, arguments);
  va_end(arguments);
  // A message that stays in the log's buffer is not written either.
  if (count < 0 || std::fflush(gLog) != 0) return FailLog("write");
  return count;
}

}  // namespace velmora
