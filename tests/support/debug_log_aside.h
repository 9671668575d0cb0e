// The filter's debug log has one fixed path for every job on the machine. A test whose jobs
// write it puts the log that exists aside for its run, removes its own and brings the other
// back; CTest runs such tests under the resource lock "velmora_debug_log".
#pragma once

#include <string>

namespace velmora::test {

class DebugLogAside {
 public:
  DebugLogAside();
  DebugLogAside(const DebugLogAside&) = delete;
  DebugLogAside& operator=(const DebugLogAside&) = delete;
  ~DebugLogAside();

  /// False when a log exists and cannot be put aside (another user's, in the sticky /tmp).
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool hadLog_ = false;
  bool ok_ = true;
};

}  // namespace velmora::test
