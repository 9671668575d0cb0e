// Putting the filter's debug log aside for a test.
#include "tests/support/debug_log_aside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "stream/debug_log.h"

namespace velmora::test {

// The saved name ends in this process's id, so each test process puts the log aside under its own
// name.
DebugLogAside::DebugLogAside()
    : saved_(std::string(kDebugLogPath) + ".saved-" + std::to_string(::getpid())) {
  struct stat info;
  // With no log at all, ok_ stays true and hadLog_ false, so the destructor only removes the log
  // the test wrote.
  if (::lstat(kDebugLogPath, &info) != 0) return;
  hadLog_ = std::rename(kDebugLogPath, saved_.c_str()) == 0;
  ok_ = hadLog_;
}

DebugLogAside::~DebugLogAside() {
  // When the rename failed, nothing is removed and the existing log stays where it was.
  if (!ok_) return;
  ::unlink(kDebugLogPath);
  if (hadLog_) std::rename(saved_.c_str(), kDebugLogPath);
}

}  // namespace velmora::test
