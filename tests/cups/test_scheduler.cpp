// A cupsd of a test's own.
#include "tests/cups/test_scheduler.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/cups/cups_support.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {

namespace fs = std::filesystem;

// Sets up a folder of its own for the scheduler, writes both configuration files, forks cupsd in
// the foreground and returns true only once a connection on its socket succeeds. On every false
// return `error` holds the reason. The other methods rely on the dir_, socket_ and pid_ it sets.
bool Scheduler::Start(std::string* error) {
  dir_ = MakeTempDir("velmora-cupsd");
  socket_ = dir_ + "/cups.sock";
  ::chmod(dir_.c_str(), 0755);
  std::error_code made;
  // This overload of create_directories reports failure through `made` instead of throwing, so it
  // is checked after each subfolder.
  for (const char* sub : {"log", "spool/tmp", "state", "cache", "ppd"}) {
    fs::create_directories(dir_ + "/" + sub, made);
    if (made) {
      *error = "cannot create " + dir_ + "/" + sub + ": " + made.message();
      return false;
    }
  }
  // MakeServerBin returns an empty string on success and the reason otherwise.
  if (std::string failed = MakeServerBin(dir_ + "/bin"); !failed.empty()) {
    *error = std::move(failed);
    return false;
  }
  test::WriteFile(dir_ + "/cupsd.conf",
                  "LogLevel debug\n"
                  "Listen " +
                      socket_ +
                      "\n"
                      "Browsing Off\n"
                      "WebInterface No\n"
                      "DefaultAuthType None\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    AuthType None\n    Order deny,allow\n"
                      "    Allow all\n  </Limit>\n</Policy>\n");
  // Points the scheduler's root, binaries, state, cache, spool, temporary folder and three logs
  // into dir_; FileDevice Yes permits the file: device URIs that the tests give lpadmin.
  std::string files = "ServerRoot " + dir_ + "\nServerBin " + dir_ + "/bin\nStateDir " + dir_ +
                      "/state\nCacheDir " + dir_ + "/cache\nRequestRoot " + dir_ +
                      "/spool\nTempDir " + dir_ + "/spool/tmp\nErrorLog " + dir_ +
                      "/log/error_log\nAccessLog " + dir_ + "/log/access_log\nPageLog " + dir_ +
                      "/log/page_log\nFileDevice Yes\n";
  // As root the scheduler runs as nobody; otherwise as the test's own user.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  const bool root = ::geteuid() == 0;
  // As root, the folder is handed to nobody:nogroup and the scheduler is told to run as them; the
  // same uid and gid are dropped to in the child below.
  if (root) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) {
      *error = "no user nobody or group nogroup";
      return false;
    }
    uid = nobody->pw_uid;
    gid = nogroup->gr_gid;
    files += "User nobody\nGroup nogroup\n";
  }
  test::WriteFile(dir_ + "/cups-files.conf", files);
  // lchown changes a symbolic link itself, not what it points to.
  if (root) {
    ::lchown(dir_.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      ::lchown(entry.path().c_str(), uid, gid);
  }
  const std::string out = dir_ + "/log/cupsd.out";
  const std::string cupsd = Program("cupsd");
  if (cupsd.empty()) {
    *error = "cupsd is not installed";
    return false;
  }
  const std::string cupsdConf = dir_ + "/cupsd.conf";
  const std::string filesConf = dir_ + "/cups-files.conf";
  pid_ = ::fork();
  if (pid_ == 0) {
    // The order matters: after setuid the process is no longer root and could not change its
    // groups. Exit 126 here, or 127 when execl fails, shows up as "cupsd ended" in the wait loop
    // below.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(126);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // cupsd's stdout and stderr go to cupsd.out, which Start reads back into `error` if cupsd
    // exits early.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(cupsd.c_str(), "cupsd", "-f", "-c", cupsdConf.c_str(), "-s", filesConf.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    *error = "cannot start cupsd";
    return false;
  }
  // Polls every 100 ms for up to 20 s. A reaped child means cupsd exited, so pid_ becomes -1 and
  // the reaped pid is no longer kept.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (http_t* http = Connect(); http != nullptr) {
      httpClose(http);
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "cupsd ended: " + test::ReadFile(out) + ErrorLog();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *error = "cupsd does not answer on " + socket_;
  return false;
}

// dir_ is cleared, so a second Stop removes no folder.
void Scheduler::Stop() {
  test::StopServer(&pid_);
  if (!dir_.empty()) test::RemoveTree(dir_);
  dir_.clear();
}

// The host is the socket path and the family AF_LOCAL; the connection is blocking, never
// encrypted, with a 5000 ms timeout. It returns null while cupsd does not answer, and the caller
// must httpClose it.
http_t* Scheduler::Connect() const {
  return httpConnect2(socket_.c_str(), 631, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000,
                      nullptr);
}

test::ProcessResult Scheduler::Client(const std::string& program,
                                      const std::vector<std::string>& args) const {
  test::ProcessOptions options;
  options.args = args;
  // CUPS_SERVER set to the socket path makes lp, lpadmin and cancel talk to this scheduler instead
  // of the system's.
  options.env["CUPS_SERVER"] = socket_;
  return test::RunProcess(Program(program), options);
}

int Scheduler::Print(const std::string& queue, const std::string& title,
                     const std::string& document, const std::vector<std::string>& lpArgs,
                     std::string* error) const {
  std::vector<std::string> args = {"-d", queue, "-t", title};
  args.insert(args.end(), lpArgs.begin(), lpArgs.end());
  args.push_back(document);
  const test::ProcessResult result = Client("lp", args);
  // "request id is QUEUE-ID (1 file(s))"
  const std::size_t request = result.out.find("request id is ");
  // 14 is the length of "request id is ". For "request id is velmora-7 (1 file(s))" the name is
  // "velmora-7", and the digits after its last dash give 7.
  const std::size_t end =
      request == std::string::npos ? std::string::npos : result.out.find(' ', request + 14);
  if (result.exitCode != 0 || end == std::string::npos) {
    *error = "lp: " + result.out + result.err;
    return 0;
  }
  const std::string name = result.out.substr(request + 14, end - request - 14);
  return std::atoi(name.c_str() + name.rfind('-') + 1);
}

// Fields of `job` keep their defaults when the connection fails or an attribute is missing or has
// another tag.
SchedulerJob Scheduler::Query(int id) const {
  SchedulerJob job;
  http_t* http = Connect();
  if (http == nullptr) return job;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  if (ipp_t* response = cupsDoRequest(http, request, "/")) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
      job.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a =
            ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER))
      job.impressions = ippGetInteger(a, 0);
    if (ipp_attribute_t* a =
            ippFindAttribute(response, "job-media-sheets-completed", IPP_TAG_INTEGER))
      job.sheets = ippGetInteger(a, 0);
    ippDelete(response);
  }
  httpClose(http);
  return job;
}

// States from IPP_JSTATE_STOPPED upward end the wait. At the deadline the last queried job is
// returned, whose state may still be pending or processing.
SchedulerJob Scheduler::WaitForEnd(int id, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  SchedulerJob job;
  while (std::chrono::steady_clock::now() < deadline) {
    job = Query(id);
    if (job.state >= IPP_JSTATE_STOPPED) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return job;
}

// Appended to `error` by Start when cupsd exits before it answers.
std::string Scheduler::ErrorLog() const {
  return test::ReadFile(dir_ + "/log/error_log");
}

}  // namespace velmora::cupstest
