// The application as a server of the test's own, and the printer's stand-in.
#include "tests/printer_app/app_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/cups/cups_support.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

namespace fs = std::filesystem;

// Sets the child's user when the test runs as root (the server never runs as root here).
void BecomeUser(uid_t uid, gid_t gid) {
  // Only root can change its user, so a child of a non-root test keeps the test's own user and
  // group.
  if (::geteuid() != 0) return;
  // Supplementary groups and the group must be dropped before setuid, because after setuid the
  // process can no longer change them. Exit status 126 ends the child without running the server
  // as root, and Start then sees the early exit through waitpid.
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
}

// The server's environment. Its system D-Bus is the test's own (a private avahi), or a socket
// that does not exist, so no test server ever announces itself through the machine's avahi.
std::vector<std::string> Environment(const std::string& dir, const std::string& bus) {
  // The environment is built from nothing, so nothing from the test's own environment reaches the
  // server. With an empty `bus`, the bus address names a socket in the temporary folder that is
  // never created.
  return {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "HOME=" + dir, "TMPDIR=" + dir + "/tmp", "LANG=C",
          "DBUS_SYSTEM_BUS_ADDRESS=" + (bus.empty() ? "unix:path=" + dir + "/no-bus" : bus)};
}

}  // namespace

std::string AppProgram() {
  return VELMORA_TEST_APP;
}

// Stopping first keeps the server from writing into a folder that is being removed. An empty
// `dir_` means Start never made a folder.
AppServer::~AppServer() {
  Stop();
  if (!dir_.empty()) test::RemoveTree(dir_);
}

std::string AppServer::Log() const {
  return test::ReadFile(dir_ + "/server.log");
}

bool AppServer::Start(std::string* error) {
  // The folder is made only on the first Start. Restart keeps it, so the state directory of the
  // earlier run is reused.
  if (dir_.empty()) {
    dir_ = cupstest::MakeTempDir("velmora-app");
    ::chmod(dir_.c_str(), 0755);
    fs::create_directories(dir_ + "/tmp");
    fs::create_directories(dir_ + "/out");
    // These default to the test's own ids and are replaced only when the test runs as root.
    uid_ = ::getuid();
    gid_ = ::getgid();
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const group* nogroup = ::getgrnam("nogroup");
      if (nobody == nullptr || nogroup == nullptr) {
        *error = "no user nobody or group nogroup";
        return false;
      }
      uid_ = nobody->pw_uid;
      gid_ = nogroup->gr_gid;
      // Each entry made so far (tmp and out) and the folder itself are handed to nobody:nogroup,
      // so the server can write its state, log and temporary files. lchown changes a link itself
      // rather than its target.
      for (const auto& entry : fs::recursive_directory_iterator(dir_))
        ::lchown(entry.path().c_str(), uid_, gid_);
      ::lchown(dir_.c_str(), uid_, gid_);
    }
  }
  // Removing the old log makes the marker search below see only this run's lines, not an earlier
  // run's "Listening" line with its port.
  const std::string log = dir_ + "/server.log";
  ::unlink(log.c_str());
  std::vector<std::string> args = {AppProgram(), "server",
                                   "-o",         "state-directory=" + StateDir(),
                                   "-o",         "listen-hostname=127.0.0.1",
                                   "-o",         "log-file=" + log,
                                   "-o",         "log-level=debug",
                                   "-o",         "server-options=no-tls,web-log"};
  std::vector<std::string> env = Environment(dir_, bus_);
  // The argv and envp arrays point into `args` and `env`, which outlive the child's execve. They
  // are built before fork, so the child does no allocation between fork and execve.
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& var : env)
    envp.push_back(var.data());
  envp.push_back(nullptr);
  const std::string out = dir_ + "/server.out";
  const uid_t uid = uid_;
  const gid_t gid = gid_;
  pid_ = ::fork();
  if (pid_ == 0) {
    BecomeUser(uid, gid);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The server's standard output and error are appended to server.out, which Stop scans for
    // sanitizer reports and the error messages below include.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The log is polled every 100 ms for up to 20 s, until the server both logs its port and accepts
  // a connection, or until it exits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string marker = "Listening for connections on '127.0.0.1:";
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = test::ReadFile(log);
    if (const std::size_t at = text.find(marker); at != std::string::npos) {
      port_ = std::atoi(text.c_str() + at + marker.size());
      // The state is loaded and the system runs once its first log lines are out.
      if (http_t* http = Connect(); http != nullptr) {
        httpClose(http);
        return true;
      }
    }
    int status = 0;
    // WNOHANG makes this a check, not a wait. When the child has exited it is reaped here, and
    // `pid_` = -1 keeps Stop from signalling a pid that may have been reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "the server ended: " + test::ReadFile(out) + test::ReadFile(log);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *error = "the server does not answer: " + test::ReadFile(out) + test::ReadFile(log);
  return false;
}

void AppServer::Stop() {
  // There is no child to stop, either because Start never forked or because the exit was already
  // reaped.
  if (pid_ <= 0) return;
  test::StopServer(&pid_);
  // A sanitized build of the server reports its faults on its standard error (leaks at exit
  // are PAPPL's and libcups's, not looked at here).
  const std::string out = test::ReadFile(dir_ + "/server.out");
  // ADD_FAILURE marks the test failed but lets it go on, which also works when Stop runs from the
  // destructor.
  for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:"}) {
    if (out.find(fault) != std::string::npos) ADD_FAILURE() << "the server reported:\n" << out;
  }
}

bool AppServer::Restart(std::string* error) {
  Stop();
  return Start(error);
}

test::ProcessResult AppServer::Client(const std::vector<std::string>& args) const {
  // The client finds the server through the socket in its TMPDIR, as the server's user.
  test::ProcessOptions options;
  // The server's environment is copied so the client sees the same TMPDIR and bus. Only the first
  // '=' splits a variable, so "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/d/no-bus" keeps
  // "unix:path=/d/no-bus" whole as its value.
  for (const std::string& var : Environment(dir_, bus_)) {
    const std::size_t eq = var.find('=');
    options.env[var.substr(0, eq)] = var.substr(eq + 1);
  }
  if (::geteuid() != 0) {
    options.args = args;
    return test::RunProcess(AppProgram(), options);
  }
  // As root, the client is run through setpriv with the server's user and group and no
  // supplementary groups. "--" ends setpriv's own options.
  options.args = {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                  "--clear-groups", "--", AppProgram()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return test::RunProcess(cupstest::Program("setpriv"), options);
}

bool AppServer::AddPrinter(const std::string& name, const std::string& deviceUri,
                           std::string* error) {
  const test::ProcessResult result =
      Client({"add", "-d", name, "-v", deviceUri, "-m", kSampleDriver});
  // A nonzero exit code counts as failure, and both output streams go into `error`.
  if (result.exitCode == 0) return true;
  *error = "add: " + result.out + result.err;
  return false;
}

std::string AppServer::PrinterUri(const std::string& name) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

http_t* AppServer::Connect() const {
  // The connection is unencrypted, matching the server's no-tls option, and blocking, with a 5000
  // ms timeout. A null result while the server is not yet listening is what makes Start keep
  // polling.
  return httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000,
                      nullptr);
}

JobListener::JobListener(std::size_t closeAfter, int port) : closeAfter_(closeAfter) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // fd_ is checked first, so no call is made on a failed socket. getsockname reads back the port
  // the system chose when `port` is 0.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, after `fd_` and `port_` are set, because Run uses them.
  thread_ = std::thread([this] { Run(); });
}

JobListener::~JobListener() {
  // Run checks `stop_` at least every 100 ms poll timeout, so the join returns soon after.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void JobListener::Run() {
  while (!stop_) {
    pollfd listening = {fd_, POLLIN, 0};
    // The 100 ms timeout lets the loop see `stop_` even when no printer connects.
    if (::poll(&listening, 1, 100) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string job;
    char buffer[65536];
    while (!stop_) {
      pollfd in = {client, POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      std::size_t want = sizeof(buffer);
      // The read is capped so a job never exceeds `closeAfter_`. With closeAfter_ = 100000, the
      // second read asks for at most 100000 - 65536 = 34464 bytes.
      if (closeAfter_ > 0) want = std::min(want, closeAfter_ - job.size());
      const ssize_t n = ::read(client, buffer, want);
      // 0 means the peer closed the connection and a negative value means a read error; either one
      // ends this job.
      if (n <= 0) break;
      job.append(buffer, static_cast<std::size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lastByte_ = std::chrono::steady_clock::now();
      }
      // This closes the connection early, as a printer that drops a job part way would.
      if (closeAfter_ > 0 && job.size() >= closeAfter_) break;
    }
    ::close(client);
    std::lock_guard<std::mutex> lock(mutex_);
    // Each accepted connection adds one job, even an empty one or one cut short by `stop_`.
    jobs_.push_back(std::move(job));
  }
}

std::vector<std::string> JobListener::WaitForJobs(std::size_t count, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A copy of every job so far is returned as soon as `count` is reached. On timeout the jobs
      // received so far are returned, and the caller checks how many there are.
      if (jobs_.size() >= count) return jobs_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}

std::chrono::steady_clock::time_point JobListener::lastByte() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastByte_;
}

JobStatus GetJobStatus(http_t* http, const std::string& uri, int id) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // cupsDoRequest frees `request`. A null response leaves `state` at 0.
  ipp_t* response = cupsDoRequest(http, request, "/");
  JobStatus status;
  if (response == nullptr) return status;
  if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
    status.state = ippGetInteger(state, 0);
  if (ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(reasons); ++i)
      status.reasons.push_back(ippGetString(reasons, i, nullptr));
  }
  if (ipp_attribute_t* message = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
    status.message = ippGetString(message, 0, nullptr);
  ippDelete(response);
  return status;
}

JobStatus WaitForJobEnd(http_t* http, const std::string& uri, int id, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  JobStatus status;
  while (std::chrono::steady_clock::now() < deadline) {
    status = GetJobStatus(http, uri, id);
    // In IPP, canceled (7), aborted (8) and completed (9) are the only states at or above
    // canceled, so this test catches every end state.
    if (status.state >= IPP_JSTATE_CANCELED) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // On timeout this is the last status read, or a state of 0 if no request ever succeeded.
  return status;
}

int PrintFile(http_t* http, const std::string& uri, const std::string& document,
              const std::string& format, const std::string& jobName,
              const std::map<std::string, std::string>& options, std::string* error) {
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               format.c_str());
  cups_option_t* list = nullptr;
  int count = 0;
  for (const auto& [name, value] : options)
    count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
  // Each option is encoded as a job attribute. The map is sorted by name, so the attributes are
  // added in name order.
  cupsEncodeOptions2(request, count, list, IPP_TAG_JOB);
  cupsFreeOptions(count, list);
  ipp_t* response =
      cupsDoFileRequest(http, request, uri.substr(uri.find("/ipp/")).c_str(), document.c_str());
  int id = 0;
  if (response != nullptr) {
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
      id = ippGetInteger(attr, 0);
    ippDelete(response);
  }
  // A job id of 0 means there was no response or no job-id. cupsLastErrorString gives the status
  // of the last request on this thread.
  if (id == 0) *error = std::string("Print-Job: ") + cupsLastErrorString();
  return id;
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads make a missing folder give an empty list instead of throwing, and the
  // walk stops at its first error.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Directories are left out, and paths are relative: "<dir>/a/b.ps" gives "a/b.ps".
    if (!it->is_directory(ec)) files.push_back(fs::relative(it->path(), dir, ec).string());
  }
  return files;
}

}  // namespace velmora::apptest
