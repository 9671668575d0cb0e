// Helpers for tests that drive a running filter step by step (uncollated copies and
// cancellation): where the child waits for input, which files it holds open, and what a
// folder holds.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace velmora::test {

/// The system calls in which the filter waits for input: a plain read while SIGTERM is not
/// listened for (before the first pass, and in a page header read between passes), ppoll
/// during a page pass's raster read.
inline constexpr long kReadSyscall = SYS_read;
inline constexpr long kPpollSyscall = SYS_ppoll;

/// BlockedSyscall: the system call that `pid` sleeps in, or -1 when it is running, gone or
/// not sleeping.
long BlockedSyscall(pid_t pid);

/// WaitUntilWaitingForInput: collects the child's output until the child sleeps in a read or
/// a ppoll (seen on two looks in a row), then drains what it has written.
///   returns: kReadSyscall or kPpollSyscall; -1 when the child ended or `millis` passed.
long WaitUntilWaitingForInput(RunningProcess& process, int millis = 30000);

/// RemoveFiles: deletes the files named (to clean up after a failed check).
void RemoveFiles(const std::vector<std::string>& paths);

/// FolderEntries: the names of the entries of `path`, sorted ("." and ".." left out).
std::vector<std::string> FolderEntries(const std::string& path);

/// A file that a process holds open, found through /proc/<pid>/fd.
struct OpenFile {
  std::string target;  // what the link names ("<dir>/#<inode> (deleted)" for an unnamed file)
  std::string path;    // /proc/<pid>/fd/<n>, through which the file itself can be reached
};

/// OpenFilesIn: the files that `pid` holds open in the folder `dir`, named or not.
std::vector<OpenFile> OpenFilesIn(pid_t pid, const std::string& dir);

}  // namespace velmora::test
