// Debug log: messages are appended and flushed to an owner-only file; a link planted at the
// log's fixed name makes the open fail (message on standard output, the job records it and
// ends with status 1) without touching the link's target; a printer stream that cannot be
// written (a file-size limit on standard output) is logged and ends the job with an ERROR
// line; a job without failures creates no log. These tests own the fixed log path (CTest runs them
// under a resource lock); a log that exists before a test is put aside and restored after it.
#include "stream/debug_log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "job/print_job.h"
#include "tests/support/debug_log_aside.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"

namespace velmora {
namespace {

using test::ReadFile;
using test::WriteFile;

const std::string kLogPath = kDebugLogPath;
const std::string kOpenError = "\n!!! log file open error.!!! [/tmp/kx_lprng_debuglog.txt]\n";

int ModeOf(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

bool IsLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Sends this process's standard output to `path` (in a death-test child).
void RedirectStdout(const std::string& path) {
  std::fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::dup2(fd, 1) < 0) std::_Exit(100);
  ::close(fd);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

// A printer stream that takes the PJL header and then refuses every write.
int RefuseAfterTheHeader(void* context, const void*, std::size_t size) {
  auto* taken = static_cast<std::size_t*>(context);
  if (*taken + size > 2000) return ENOSPC;
  *taken += size;
  return 0;
}

// In a death-test child: prints a page of noise through a job whose printer stream refuses
// its first compressed block, with the debug log as the job's log; exits with 10 plus the
// job's fault: 1 when the printer is lost, 2 when its message is out already.
void PrintToARefusingPrinter(const std::string& out) {
  RedirectStdout(out);
  DebugLogFile log = {};
  std::size_t taken = 0;
  PrintJobSetup setup = {};
  setup.settings.pixelWidth = 64;
  setup.settings.pixelHeight = 64;
  setup.settings.bytesPerLine = 3 * 64;
  setup.settings.colorMode = 1;
  setup.sink = PrinterSink{&taken, RefuseAfterTheHeader, nullptr};
  setup.log = DebugJobLog(&log);
  const PrintJobPtr job(CreatePrintJob(setup));
  if (job == nullptr || StartJob(job.get()) != 0 || StartPage(job.get()) != 0) std::_Exit(2);
  std::mt19937 random(7);
  const std::string noise = test::RandomRgb(64, 64, random);
  if (SendRaster(job.get(), {reinterpret_cast<const std::uint8_t*>(noise.data()), noise.size()}) !=
          0 ||
      EndPage(job.get()) != 0) {
    std::_Exit(3);
  }
  if (EndJob(job.get()) == 0) std::_Exit(4);
  const JobFault& fault = JobFaultOf(job.get());
  std::fflush(stdout);
  std::_Exit(10 + (fault.printerLost ? 1 : 0) + (fault.reported ? 2 : 0));
}

class DebugLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_.ok()) << "the debug log cannot be put aside";
    scratch_ = test::MakeScratchDir("debuglog");
  }
  void TearDown() override { test::RemoveTree(scratch_); }

  // A link at the log's name to a victim file; returns the victim's path.
  std::string PlantLink() {
    const std::string victim = scratch_ + "/victim";
    WriteFile(victim, "victim data\n");
    EXPECT_EQ(::symlink(victim.c_str(), kLogPath.c_str()), 0);
    return victim;
  }

  std::string scratch_;

 private:
  test::DebugLogAside log_;
};

TEST_F(DebugLogTest, AppendsFlushedLinesToAnOwnerOnlyFile) {
  EXPECT_EXIT(
      {
        ::umask(0);
        DebugLogFile log = {};
        const int count = DebugLog(&log, "deflate: %s\n", "boom");
        const int second = DebugLog(&log, "Write error\n");
        std::_Exit(count == 14 && second == 12 ? 0 : 2);  // no exit handlers: only flushes
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(kLogPath), "deflate: boom\nWrite error\n");
  EXPECT_EQ(ModeOf(kLogPath), 0600);

  EXPECT_EXIT(
      {
        DebugLogFile log = {};
        std::_Exit(DebugLog(&log, "deflateEnd: %s\n", "???") == 16 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(kLogPath), "deflate: boom\nWrite error\ndeflateEnd: ???\n");
}

TEST_F(DebugLogTest, PlantedLinkMakesTheOpenFailWithItsMessageOnStandardOutput) {
  const std::string victim = PlantLink();
  const std::string out = scratch_ + "/stdout";
  EXPECT_EXIT(
      {
        RedirectStdout(out);
        DebugLogFile log = {};
        std::exit(DebugLog(&log, "Write error\n") == -1 ? 1 : 0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(out), kOpenError);
  EXPECT_EQ(ReadFile(victim), "victim data\n");
  EXPECT_TRUE(IsLink(kLogPath));
}

TEST_F(DebugLogTest, AFailingLogEndsTheJobAsAFaultAlreadyReported) {
  // The printer stream refuses the first block, and the log of that cannot be opened: its
  // message is the job's last word, printed once.
  const std::string victim = PlantLink();
  const std::string out = scratch_ + "/stdout";
  EXPECT_EXIT(PrintToARefusingPrinter(out), testing::ExitedWithCode(10 + 1 + 2), "");
  EXPECT_EQ(ReadFile(out), kOpenError);
  EXPECT_EQ(ReadFile(victim), "victim data\n");
}

TEST_F(DebugLogTest, AFailedBlockIsLoggedAndReportedAsAWriteFailure) {
  const std::string out = scratch_ + "/stdout";
  EXPECT_EXIT(PrintToARefusingPrinter(out), testing::ExitedWithCode(10 + 1), "");
  const std::vector<std::string> lines = Lines(ReadFile(kLogPath));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Write error");
  EXPECT_EQ(ReadFile(out), "");
}

// --- Whole jobs ---------------------------------------------------------------------------

// Three pages of noise: far more compressed data than the printer stream's buffer holds, so
// the writes really reach standard output.
std::string NoisyJob(const test::PaperSize& paper) {
  std::mt19937 random(3);
  std::string input;
  for (int page = 0; page < 3; ++page) {
    input += test::PpmPage(paper.pixelWidth, paper.pixelHeight,
                           test::RandomRgb(paper.pixelWidth, paper.pixelHeight, random));
  }
  return input;
}

// Runs the job with its printer stream on a file that may not grow past 20000 bytes (with the
// filter's own default for SIGXFSZ: ignored, so the write fails). Each spool file of
// NoisyJob fits, the printer job does not: a block of the gzip stream meets the limit while
// the second page is fed.
test::FilterRun RunOnLimitedFile(const test::TestPrinter& printer, const std::string& input,
                                 const std::string& out) {
  test::ChildSetup setup;
  setup.stdoutPath = out;
  setup.inChild = [] {
    ::umask(0);
    const struct rlimit limit = {20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  return test::RunFilterControlled(printer.Args(), input, {}, setup);
}

TEST_F(DebugLogTest, OutputWriteErrorsAreLoggedAndTheJobFails) {
  const test::PaperSize paper{"A4", 64, 64, 595, 842};
  test::TestPrinter printer({}, {paper});
  const std::string input = NoisyJob(paper);

  const test::FilterRun first = RunOnLimitedFile(printer, input, scratch_ + "/job");
  EXPECT_EQ(first.result.exitCode, 1) << first.result.err;
  EXPECT_EQ(first.result.err, "ERROR: Writing to the printer failed: File too large\n");
  EXPECT_EQ(first.leftSpoolFiles, std::vector<std::string>{});
  EXPECT_EQ(ModeOf(kLogPath), 0600);
  const std::string log = ReadFile(kLogPath);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Write error");
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "Write error" || line.rfind("deflate: ", 0) == 0 ||
                line.rfind("deflateEnd: ", 0) == 0)
        << line;
  }
  EXPECT_EQ(log.back(), '\n');

  // A second job appends to the same log.
  const test::FilterRun second = RunOnLimitedFile(printer, input, scratch_ + "/job");
  EXPECT_EQ(second.result.exitCode, 1) << second.result.err;
  const std::string appended = ReadFile(kLogPath);
  ASSERT_GT(appended.size(), log.size());
  EXPECT_EQ(appended.substr(0, log.size()), log);
  EXPECT_EQ(appended.substr(log.size(), 12), "Write error\n");
}

TEST_F(DebugLogTest, JobWhoseLogIsAPlantedLinkEndsWithStatusOne) {
  const std::string victim = PlantLink();
  const test::PaperSize paper{"A4", 64, 64, 595, 842};
  test::TestPrinter printer({}, {paper});
  const test::FilterRun run = RunOnLimitedFile(printer, NoisyJob(paper), scratch_ + "/job");
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.leftSpoolFiles, std::vector<std::string>{});
  EXPECT_EQ(ReadFile(victim), "victim data\n");
  EXPECT_TRUE(IsLink(kLogPath));
}

TEST_F(DebugLogTest, JobWithoutFailuresCreatesNoLog) {
  test::TestPrinter printer;
  const test::PaperSize paper;
  const test::FilterRun run = test::RunJob(
      printer, test::PpmPage(paper.pixelWidth, paper.pixelHeight,
                             test::SolidRgb(paper.pixelWidth, paper.pixelHeight, 9, 9, 9)));
  test::PrinterJob job;
  EXPECT_TRUE(test::PrintedJob(run, &job));
  EXPECT_FALSE(test::PathExists(kLogPath));
}

}  // namespace
}  // namespace velmora
