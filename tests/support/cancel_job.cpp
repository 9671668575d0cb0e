// Helpers for tests that drive a running filter step by step.
#include "tests/support/cancel_job.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace velmora::test {

// Returns the number of the system call that process `pid` is asleep in. It returns -1 when the
// process is not in state S, or when its syscall file holds no number.
long BlockedSyscall(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream statFile(proc + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  // The state follows the command name, which is in parentheses and may hold blanks.
  const std::size_t close = stat.rfind(')');
  // Example: in "42 (x) y) S 1", rfind skips the ')' inside the name, so close+2 lands on 'S'.
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') {
    return -1;
  }
  std::ifstream syscallFile(proc + "/syscall");
  std::string first;
  if (!(syscallFile >> first) || first.empty() ||
      !std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;  // "running", or not readable
  }
  return std::stol(first);
}

// Returns the input system call once two checks in a row find the process asleep in the same read
// or ppoll. A brief sleep is therefore not taken for a wait. Returns -1 when the process ends or
// `millis` runs out.
long WaitUntilWaitingForInput(RunningProcess& process, int millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  long previous = -1;
  while (std::chrono::steady_clock::now() < end) {
    process.Poll(2);
    if (!process.Running()) return -1;
    const long now = BlockedSyscall(process.pid());
    const bool input = now == kReadSyscall || now == kPpollSyscall;
    if (input && now == previous) {
      process.Poll(0);
      return now;
    }
    // Any other state clears the match, so the two sightings must come back to back.
    previous = input ? now : -1;
  }
  return -1;
}

// Errors from unlink are ignored, so paths that are already gone do no harm.
void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    ::unlink(path.c_str());
}

// Returns the names in `path` other than "." and "..", sorted. Returns an empty list when the
// folder cannot be opened.
std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// For each descriptor link of `pid` that leads into `dir`, returns the link's target together with
// the link's own path. Links that cannot be read are skipped.
std::vector<OpenFile> OpenFilesIn(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<OpenFile> files;
  for (const std::string& name : FolderEntries(fds)) {
    const std::string path = fds + "/" + name;
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string text(target, static_cast<std::size_t>(length));
    // Comparing against dir plus "/" keeps a sibling such as "/tmp/ab" out when dir is "/tmp/a".
    if (text.compare(0, dir.size() + 1, dir + "/") == 0) files.push_back({text, path});
  }
  return files;
}

}  // namespace velmora::test
