// Jobs printed through a real cupsd: the scheduler runs from a folder of the test's own,
// unprivileged, listening only on a Unix socket there, with a file: device. A queue made from
// the sample printer's PPD prints the test document with lp under several option sets; each
// captured job is decoded by the job reader and libcups and compared with Ghostscript's own
// rendering of the document, and CUPS's page accounting must count its pages. A job cancelled
// while it prints leaves no process and no temporary file behind.
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/cancel_job.h"
#include "tests/support/filter_run.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQueue = "velmora";

// A cupsd of the test's own. Stopped by Stop() or its destructor; it also gets SIGTERM when
// the test process dies.
class Scheduler {
 public:
  ~Scheduler() { Stop(); }

  bool Start(std::string* error) {
    dir_ = MakeTempDir("velmora-cupsd");
    socket_ = dir_ + "/cups.sock";
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"log", "spool/tmp", "state", "cache", "ppd"})
      fs::create_directories(dir_ + "/" + sub);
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
    std::string files = "ServerRoot " + dir_ + "\nServerBin " + dir_ + "/bin\nStateDir " + dir_ +
                        "/state\nCacheDir " + dir_ + "/cache\nRequestRoot " + dir_ +
                        "/spool\nTempDir " + dir_ + "/spool/tmp\nErrorLog " + dir_ +
                        "/log/error_log\nAccessLog " + dir_ + "/log/access_log\nPageLog " + dir_ +
                        "/log/page_log\nFileDevice Yes\n";
    // As root the scheduler runs as nobody; otherwise as the test's own user.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    const bool root = ::geteuid() == 0;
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
    if (root) {
      ::lchown(dir_.c_str(), uid, gid);
      for (const auto& entry : fs::recursive_directory_iterator(dir_))
        ::lchown(entry.path().c_str(), uid, gid);
    }
    const std::string out = dir_ + "/log/cupsd.out";
    pid_ = ::fork();
    if (pid_ == 0) {
      if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        ::_exit(126);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      const std::string cupsd = Program("cupsd");
      ::execl(cupsd.c_str(), "cupsd", "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
              (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (http_t* http = Connect(); http != nullptr) {
        httpClose(http);
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        *error = "cupsd ended: " + test::ReadFile(out) + test::ReadFile(dir_ + "/log/error_log");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *error = "cupsd does not answer on " + socket_;
    return false;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      pid_ = -1;
    }
    if (!dir_.empty()) test::RemoveTree(dir_);
    dir_.clear();
  }

  http_t* Connect() const {
    return httpConnect2(socket_.c_str(), 631, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000,
                        nullptr);
  }

  // Runs a CUPS client program against this scheduler.
  test::ProcessResult Client(const std::string& program,
                             const std::vector<std::string>& args) const {
    test::ProcessOptions options;
    options.args = args;
    options.env["CUPS_SERVER"] = socket_;
    return test::RunProcess(Program(program), options);
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

struct JobState {
  int state = 0;
  int impressions = -1;
  int sheets = -1;
};

class SchedulerTest : public testing::Test {
 protected:
  // A scheduler that cannot be set up fails every test of the suite (SetUp), never skips it.
  static void SetUpTestSuite() {
    scheduler_ = std::make_unique<Scheduler>();
    std::string error;
    bool started = false;
    try {
      started = scheduler_->Start(&error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!started) {
      startError_ = "the scheduler cannot be set up: " + error;
      return;
    }
    const test::ProcessResult added = scheduler_->Client(
        "lpadmin", {"-p", kQueue, "-E", "-v", "file:" + scheduler_->dir() + "/out.prn", "-P",
                    TestPpd(), "-o", "printer-error-policy=abort-job"});
    if (added.exitCode != 0) startError_ = "lpadmin: " + added.err;
  }
  static void TearDownTestSuite() { scheduler_.reset(); }

  void SetUp() override { ASSERT_EQ(startError_, ""); }

  // Prints the test document with lp; returns the job id (0 on failure).
  int Print(const std::vector<std::string>& lpArgs) {
    std::vector<std::string> args = {"-d", kQueue, "-t", "CUPS test"};
    args.insert(args.end(), lpArgs.begin(), lpArgs.end());
    args.push_back(Document());
    const test::ProcessResult result = scheduler_->Client("lp", args);
    const std::size_t request = result.out.find("request id is ");
    const std::size_t end = result.out.find(' ', request + 14);
    if (result.exitCode != 0 || request == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "lp: " << result.out << result.err;
      return 0;
    }
    const std::string name = result.out.substr(request + 14, end - request - 14);
    return std::atoi(name.c_str() + name.rfind('-') + 1);
  }

  JobState Query(int id) const {
    JobState job;
    http_t* http = scheduler_->Connect();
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

  // Waits until the job has ended (completed, cancelled or aborted).
  JobState WaitForEnd(int id, int seconds = 120) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    JobState job;
    while (std::chrono::steady_clock::now() < deadline) {
      job = Query(id);
      if (job.state >= IPP_JSTATE_STOPPED) return job;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return job;
  }

  // The error_log lines of one job.
  std::string JobLog(int id) const {
    const std::string tag = "[Job " + std::to_string(id) + "] ";
    std::string lines;
    std::istringstream in(test::ReadFile(scheduler_->dir() + "/log/error_log"));
    for (std::string line; std::getline(in, line);) {
      if (line.find(tag) != std::string::npos) lines += line + "\n";
    }
    return lines;
  }

  // The page_log total of one job ("queue user id [date] total N ...").
  int PageLogTotal(int id) const {
    std::istringstream in(test::ReadFile(scheduler_->dir() + "/log/page_log"));
    // "queue user id [date] total N ..."
    const std::string queue = std::string(kQueue) + " ";
    const std::string job = " " + std::to_string(id) + " [";
    for (std::string line; std::getline(in, line);) {
      const std::size_t total = line.find("] total ");
      if (line.rfind(queue, 0) == 0 && line.find(job) != std::string::npos &&
          total != std::string::npos)
        return std::atoi(line.c_str() + total + 8);
    }
    return -1;
  }

  static std::unique_ptr<Scheduler> scheduler_;
  static std::string startError_;
};

std::unique_ptr<Scheduler> SchedulerTest::scheduler_;
std::string SchedulerTest::startError_;

struct Size {
  int width;
  int height;
};

struct PrintCase {
  const char* name;
  std::vector<std::string> lpArgs;
  Size size;
  bool gray;
  std::vector<int> order;
  std::vector<std::string> pjl;
};

TEST_F(SchedulerTest, PrintsTheDocumentUnderEachOptionSet) {
  const Size a4 = {4958, 7017};
  const Size letter = {5100, 6600};
  const std::vector<PrintCase> cases = {
      {"defaults: colour",
       {},
       a4,
       false,
       {0, 1, 2},
       {"@PJL SET PAPER=A4", "@PJL SET RENDERMODE=COLOR", "@PJL SET DUPLEX=OFF",
        "@PJL SET JOBNAME=\"CUPS test\""}},
      {"mono",
       {"-o", "print-color-mode=monochrome"},
       a4,
       true,
       {0, 1, 2},
       {"@PJL SET RENDERMODE=GRAYSCALE"}},
      {"duplex",
       {"-o", "sides=two-sided-long-edge"},
       a4,
       false,
       {0, 1, 2},
       {"@PJL SET DUPLEX=ON", "@PJL SET BINDING=LONGEDGE"}},
      {"media type and tray",
       {"-o", "MediaType=Thick", "-o", "InputSlot=Tray2"},
       a4,
       false,
       {0, 1, 2},
       {"@PJL SET MEDIATYPE=THICK", "@PJL SET SOURCETRAY=TRAY2"}},
      {"A4 by IPP name",
       {"-o", "media=iso_a4_210x297mm"},
       a4,
       false,
       {0, 1, 2},
       {"@PJL SET PAPER=A4"}},
      {"Letter", {"-o", "media=Letter"}, letter, false, {0, 1, 2}, {"@PJL SET PAPER=LETTER"}},
      {"uncollated copies", {"-n", "2"}, a4, false, {0, 0, 1, 1, 2, 2}, {}},
      {"collated copies", {"-n", "2", "-o", "collate=true"}, a4, false, {0, 1, 2, 0, 1, 2}, {}},
  };
  const std::string out = scheduler_->dir() + "/out.prn";
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(out, ignored);
    const auto start = std::chrono::steady_clock::now();
    const int id = Print(c.lpArgs);
    ASSERT_GT(id, 0);
    const JobState job = WaitForEnd(id);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ timing   ] %s: lp to completion %.2f s\n", c.name, seconds);
    ASSERT_EQ(job.state, IPP_JSTATE_COMPLETED) << JobLog(id);
    const DecodedJob decoded = DecodeJob(test::ReadFile(out));
    ASSERT_EQ(decoded.error, "") << JobLog(id);
    for (const std::string& line : c.pjl) {
      EXPECT_NE(decoded.job.header.find(line + "\n"), std::string::npos) << line << " not in\n"
                                                                         << decoded.job.header;
    }
    ASSERT_EQ(decoded.job.pages.size(), c.order.size());
    // The scheduler's chain turns the document into PDF first, so the pages match
    // Ghostscript's rendering of it closely, not bit for bit.
    const std::vector<std::string>& pages =
        GhostscriptPages(Document(), c.size.width, c.size.height);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const PageDifference difference =
          ComparePage(decoded.job.pages[i], pages[static_cast<std::size_t>(c.order[i])], c.gray);
      EXPECT_TRUE(difference.sameSize) << "page " << i + 1;
      EXPECT_LT(difference.differentPixels, 0.005) << "page " << i + 1;
    }
    // Page accounting: one PAGE line per page sent.
    EXPECT_EQ(PageLogTotal(id), static_cast<int>(c.order.size()));
    std::printf("[ timing   ] %s: job-impressions-completed %d\n", c.name, job.impressions);
  }
}

TEST_F(SchedulerTest, CancelledJobLeavesNothingBehind) {
  const std::vector<std::string> tmpBefore = test::FolderEntries("/tmp");
  const int id = Print({"-n", "3", "-o", "media=Letter"});
  ASSERT_GT(id, 0);
  // Cancel once ppmtovelmora has been given the first page.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (JobLog(id).find("PAGE: 1 1") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(JobLog(id).find("PAGE: 1 1"), std::string::npos) << JobLog(id);
  const test::ProcessResult cancelled = scheduler_->Client("cancel", {std::to_string(id)});
  ASSERT_EQ(cancelled.exitCode, 0) << cancelled.err;
  const JobState job = WaitForEnd(id, 60);
  EXPECT_EQ(job.state, IPP_JSTATE_CANCELED);

  // ppmtovelmora and Ghostscript end, and nothing of theirs or of the CUPS filter stays.
  const std::vector<pid_t> children = StartedPids(JobLog(id));
  ASSERT_EQ(children.size(), 2u) << JobLog(id);
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const pid_t pid : children) {
    while (ProcessAlive(pid) && std::chrono::steady_clock::now() < gone)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ProcessAlive(pid)) << pid;
    EXPECT_TRUE(test::SpoolFilesLeft().empty()) << pid;
  }
  // The CUPS filter itself ends too, and only then is its folder gone.
  const std::string log = JobLog(id);
  const std::size_t started = log.find("Started filter ");
  const std::size_t named = log.find("/pdftovelmora (PID ", started);
  ASSERT_TRUE(started != std::string::npos && named != std::string::npos) << log;
  const pid_t filter = static_cast<pid_t>(std::atol(log.c_str() + named + 19));
  while (ProcessAlive(filter) && std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ProcessAlive(filter)) << filter;
  // The filters' TMPDIR is the scheduler's TempDir.
  for (const std::string& entry : test::FolderEntries(scheduler_->dir() + "/spool/tmp"))
    EXPECT_EQ(entry.rfind("pdftovelmora-", 0), std::string::npos) << entry;
  for (const std::string& entry : test::FolderEntries("/tmp")) {
    if (entry.rfind("pdftovelmora-", 0) == 0) {
      EXPECT_NE(std::find(tmpBefore.begin(), tmpBefore.end(), entry), tmpBefore.end()) << entry;
    }
  }
}

}  // namespace
}  // namespace velmora::cupstest
