// The Printer Application run as a real server for a test: from a temporary folder (its state,
// spool and TMPDIR), listening only on 127.0.0.1 on a port it picks, as nobody when the test
// runs as root; stopped by its owner's destructor, and sent SIGTERM when the test dies. And a
// loopback listener that stands in for the printer.
#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace velmora::apptest {

/// The test build of the application, and its sample printer's driver.
std::string AppProgram();
inline constexpr const char* kSampleDriver = "velmora_velmorasample";

class AppServer {
 public:
  AppServer() = default;
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;
  ~AppServer();

  /// The system D-Bus the server (and its clients) use: `address` ("unix:path=..."), before
  /// Start. Without it the server has no D-Bus, so no avahi.
  void SetSystemBus(const std::string& address) { bus_ = address; }
  /// Starts the server on the state folder of an earlier run, if there was one (Restart).
  bool Start(std::string* error);
  /// Stops the server (SIGTERM, then SIGKILL after 10 s) and keeps its folder.
  void Stop();
  /// Stop, then Start on the same state.
  bool Restart(std::string* error);

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string StateDir() const { return dir_ + "/state"; }
  std::string TempDir() const { return dir_ + "/tmp"; }
  std::string Log() const;

  /// Runs one of the application's client sub-commands against this server.
  test::ProcessResult Client(const std::vector<std::string>& args) const;
  /// Adds a printer of the sample model; returns false with the client's output in `error`.
  bool AddPrinter(const std::string& name, const std::string& deviceUri, std::string* error);

  /// "ipp://127.0.0.1:<port>/ipp/print/<name>"
  std::string PrinterUri(const std::string& name) const;
  http_t* Connect() const;

 private:
  std::string dir_;
  std::string bus_;
  pid_t pid_ = -1;
  int port_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;

 public:
  /// The user and group the server runs as (the test's own unless it runs as root).
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
};

/// A TCP listener on 127.0.0.1 that takes printer jobs, one connection per job.
class JobListener {
 public:
  /// `closeAfter`: close each connection after this many bytes (0: read to the end);
  /// `port`: the port to listen on (0: one the system picks).
  explicit JobListener(std::size_t closeAfter = 0, int port = 0);
  ~JobListener();
  int port() const { return port_; }
  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  /// Waits until `count` connections have ended; returns the jobs received.
  std::vector<std::string> WaitForJobs(std::size_t count, int seconds);
  /// The time the last byte of the newest job arrived.
  std::chrono::steady_clock::time_point lastByte() const;

 private:
  void Run();
  int fd_ = -1;
  int port_ = 0;
  std::size_t closeAfter_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::chrono::steady_clock::time_point lastByte_;
  std::thread thread_;
};

/// Job state of job `id` on the printer `uri` (0 when unknown), with its reasons and message.
struct JobStatus {
  int state = 0;
  std::vector<std::string> reasons;
  std::string message;
};
JobStatus GetJobStatus(http_t* http, const std::string& uri, int id);
/// Waits until job `id` has ended (completed, cancelled or aborted) or `seconds` pass.
JobStatus WaitForJobEnd(http_t* http, const std::string& uri, int id, int seconds);

/// Print-Job of `document` with `format` and extra attributes given as "name=value" options;
/// returns the job id (0 on failure, the reason in `error`).
int PrintFile(http_t* http, const std::string& uri, const std::string& document,
              const std::string& format, const std::string& jobName,
              const std::map<std::string, std::string>& options, std::string* error);

/// Every file below `dir` (relative paths).
std::vector<std::string> FilesBelow(const std::string& dir);

}  // namespace velmora::apptest
