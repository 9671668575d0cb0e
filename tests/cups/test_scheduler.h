// A cupsd of a test's own: its files in a temporary folder, listening only on a Unix socket
// there, as nobody when the test runs as root, with the build's filters in its ServerBin.
#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace velmora::cupstest {

/// A job's state as the scheduler tells it (-1: not told).
struct SchedulerJob {
  int state = 0;
  int impressions = -1;
  int sheets = -1;
};

/// Stopped by Stop() or its destructor; it also gets SIGTERM when the test process dies.
class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler() { Stop(); }

  /// Start: sets up the folder and starts cupsd; returns once it answers.
  ///   error: what failed, when it returns false.
  [[nodiscard]] bool Start(std::string* error);
  /// Stops cupsd and removes its folder.
  void Stop();

  /// A connection to the scheduler, or nullptr.
  [[nodiscard]] http_t* Connect() const;
  /// Runs a CUPS client program (lp, lpadmin, cancel, ...) against this scheduler.
  test::ProcessResult Client(const std::string& program,
                             const std::vector<std::string>& args) const;

  /// lp of `document` on `queue` with the job name `title`; the job id, or 0 with `error` set.
  int Print(const std::string& queue, const std::string& title, const std::string& document,
            const std::vector<std::string>& lpArgs, std::string* error) const;
  /// The job's state, its impressions and sheets.
  SchedulerJob Query(int id) const;
  /// Waits until job `id` has ended (completed, cancelled or aborted), at most `seconds`.
  SchedulerJob WaitForEnd(int id, int seconds) const;

  const std::string& dir() const { return dir_; }
  std::string ErrorLog() const;

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace velmora::cupstest
