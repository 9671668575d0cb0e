// Faults of the environment, injected into the real program through system limits, closed
// or failing descriptors and pipes: a full spool disk, a printer stream that fails or whose
// reader goes away, no descriptor for a spool file, a closed standard output, a copy file
// that cannot be written; and through a preloaded library: no memory for the page buffer or
// the encoder, an input or a copy file that cannot be read, deflate that cannot start. Each job
// ends with one "ERROR: " line and status 1 (never the ready line), is never killed by SIGPIPE or
// SIGXFSZ, leaves a well-formed job of whole pages on standard output wherever that still works,
// and leaves nothing in /tmp or TMPDIR.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cancel_job.h"
#include "tests/support/debug_log_aside.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tests/support/raster_decode.h"
#include "tests/support/test_printer.h"

namespace velmora::test {
namespace {

void SetLimit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  ::setrlimit(resource, &limit);
}

std::vector<std::string> NoisePages(int count, int width, int height) {
  std::mt19937 random(11);
  std::vector<std::string> pages;
  for (int i = 0; i < count; ++i)
    pages.push_back(RandomRgb(width, height, random));
  return pages;
}

std::string Input(const std::vector<std::string>& rasters, int width, int height) {
  std::string input;
  for (const std::string& raster : rasters)
    input += PpmPage(width, height, raster);
  return input;
}

// The page rasters a printer job carries, after checking that it is well-formed: PJL header,
// one complete gzip stream of whole pages, PJL trailer.
testing::AssertionResult WholePages(const std::string& out, std::vector<std::string>* rasters) {
  PrinterJob job;
  std::string error;
  if (!SplitPrinterJob(out, &job, &error)) return testing::AssertionFailure() << error;
  if (job.trailer != kPlainTrailer) return testing::AssertionFailure() << "no trailer";
  std::vector<RasterPage> pages;
  if (!job.raster.empty() && !DecodeRasterStream(job.raster, &pages, &error)) {
    return testing::AssertionFailure() << "raster stream: " << error;
  }
  rasters->clear();
  for (const RasterPage& page : pages)
    rasters->push_back(page.pixels);
  return testing::AssertionSuccess();
}

struct FaultCase {
  const char* label;
  PaperSize paper;
  std::vector<std::string> rc;     // rc settings beyond the defaults
  std::vector<std::string> pages;  // the input's rasters
  std::function<void()> inChild;   // sets up the fault in the child
  bool fifoReaderTakes1000Bytes;   // standard output is a pipe that closes early
  bool stdoutToDevFull;            // standard output refuses every write
  int exitCode;                    // the status expected
  std::string err;                 // the whole of standard error expected
  int pagesDelivered;              // -1: standard output is not looked at
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.label;
}

// A failing printer stream is written to the debug log, whose path is fixed: the log that
// exists before a test is put aside and restored after it (CTest runs these tests under the
// debug log's resource lock).
class WithDebugLogAside : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(log_.ok()) << "the debug log cannot be put aside"; }

 private:
  DebugLogAside log_;
};

class EnvironmentFault : public WithDebugLogAside, public testing::WithParamInterface<FaultCase> {};

TEST_P(EnvironmentFault, EndsTheJobWithAnErrorLineAndWholePages) {
  const FaultCase& c = GetParam();
  TestPrinter printer(c.rc, {c.paper});
  const std::string tmpdir = MakeScratchDir("fault_tmpdir");
  const std::string scratch = MakeScratchDir("fault");
  ChildSetup setup;
  setup.inChild = c.inChild;
  std::thread reader;
  if (c.stdoutToDevFull) setup.stdoutPath = "/dev/full";
  if (c.fifoReaderTakes1000Bytes) {
    setup.stdoutPath = scratch + "/printer";
    ASSERT_EQ(::mkfifo(setup.stdoutPath.c_str(), 0600), 0);
    reader = std::thread([path = setup.stdoutPath] {
      const int fd = ::open(path.c_str(), O_RDONLY);
      char buffer[1000];
      std::size_t got = 0;
      while (fd >= 0 && got < sizeof buffer) {
        const ssize_t count = ::read(fd, buffer + got, sizeof buffer - got);
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
      }
      if (fd >= 0) ::close(fd);  // the printer goes away
    });
  }
  const FilterRun run =
      RunFilterControlled(printer.Args(), Input(c.pages, c.paper.pixelWidth, c.paper.pixelHeight),
                          {{"TMPDIR", tmpdir}}, setup);
  if (reader.joinable()) reader.join();

  EXPECT_EQ(run.result.termSignal, 0) << "killed by a signal";
  EXPECT_EQ(run.result.exitCode, c.exitCode);
  EXPECT_EQ(run.result.err, c.err);
  if (c.pagesDelivered >= 0) {
    std::vector<std::string> delivered;
    ASSERT_TRUE(WholePages(run.result.out, &delivered));
    const std::vector<std::string> expected(c.pages.begin(), c.pages.begin() + c.pagesDelivered);
    EXPECT_TRUE(delivered == expected) << delivered.size() << " pages delivered";
  }
  EXPECT_EQ(run.leftSpoolFiles, std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{}) << "left in TMPDIR";
  RemoveTree(tmpdir);
  RemoveTree(scratch);
}

const PaperSize kStriped{"A4", 200, 100, 595, 842};
const PaperSize kNoise{"A4", 256, 256, 595, 842};
const PaperSize kSmall{"A4", 16, 8, 595, 842};

INSTANTIATE_TEST_SUITE_P(
    Faults, EnvironmentFault,
    testing::Values(
        FaultCase{"spool disk full",
                  kStriped,
                  {},
                  {SolidRgb(200, 100, 1, 2, 3), StripedRgb(200, 100), SolidRgb(200, 100, 4, 5, 6)},
                  [] { SetLimit(RLIMIT_FSIZE, 16384); },
                  false,
                  false,
                  1,
                  "ERROR: Writing the spool file failed: File too large\n",
                  1},
        FaultCase{"printer stream refuses every write",
                  kSmall,
                  {},
                  {SolidRgb(16, 8, 1, 2, 3)},
                  nullptr,
                  false,
                  true,
                  1,
                  "ERROR: Writing to the printer failed: No space left on device\n",
                  -1},
        FaultCase{"printer pipe closes early",
                  kNoise,
                  {},
                  NoisePages(4, 256, 256),
                  nullptr,
                  true,
                  false,
                  1,
                  "ERROR: Writing to the printer failed: Broken pipe\n",
                  -1},
        FaultCase{"no descriptor for the second spool file",
                  kSmall,
                  {},
                  {SolidRgb(16, 8, 1, 2, 3), SolidRgb(16, 8, 4, 5, 6)},
                  [] {
                    // Only 0, 1 and 2 are open: spool file 1 takes 3, spool file 2 finds none.
                    ::close_range(3, ~0U, 0);
                    SetLimit(RLIMIT_NOFILE, 4);
                  },
                  false,
                  false,
                  1,
                  "ERROR: Creating the spool file failed: Too many open files\n",
                  1},
        FaultCase{"standard output closed",
                  kSmall,
                  {},
                  {SolidRgb(16, 8, 1, 2, 3)},
                  [] { ::close(1); },
                  false,
                  false,
                  1,
                  "ERROR: Writing to the printer failed: Bad file descriptor\n",
                  -1},
        // The copy file holds the raw page, far more than its spool file: it meets the limit
        // alone, and the job goes on with one copy of each page, as the message says.
        FaultCase{"copy file cannot be written",
                  PaperSize{"A4", 100, 100, 595, 842},
                  {"Copies=2", "Collate=OFF"},
                  {SolidRgb(100, 100, 1, 2, 3), SolidRgb(100, 100, 4, 5, 6)},
                  [] { SetLimit(RLIMIT_FSIZE, 20000); },
                  false,
                  false,
                  0,
                  "ERROR: Writing raster data to temporary file failed,just ONE copy will be "
                  "printed!\n" +
                      std::string(kReadyLine),
                  2}),
    [](const testing::TestParamInfo<FaultCase>& param) {
      std::string name = param.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

#if defined(VELMORA_FAULT_PRELOAD)
// Failures no system limit reaches, injected by the tests' preload library into one kind of
// call (see tests/preload/fault_preload.cpp).
struct InjectedCase {
  const char* label;
  PaperSize paper;
  std::vector<std::string> rc;
  int pages;
  Environment fault;  // the preload library's setting
  std::string err;
  int pagesDelivered;          // -1: no gzip stream is expected
  bool writesNothing = false;  // nothing at all reaches standard output
};

void PrintTo(const InjectedCase& c, std::ostream* os) {
  *os << c.label;
}

class InjectedFault : public WithDebugLogAside, public testing::WithParamInterface<InjectedCase> {};

TEST_P(InjectedFault, EndsTheJobWithAnErrorLineAndWholePages) {
  const InjectedCase& c = GetParam();
  TestPrinter printer(c.rc, {c.paper});
  const std::string tmpdir = MakeScratchDir("injected_tmpdir");
  std::mt19937 random(5);
  std::vector<std::string> pages;
  for (int i = 0; i < c.pages; ++i)
    pages.push_back(RandomRgb(c.paper.pixelWidth, c.paper.pixelHeight, random, 3));
  Environment env = c.fault;
  env["LD_PRELOAD"] = VELMORA_FAULT_PRELOAD;
  env["TMPDIR"] = tmpdir;
  const FilterRun run = RunFilterControlled(
      printer.Args(), Input(pages, c.paper.pixelWidth, c.paper.pixelHeight), env, ChildSetup{});
  EXPECT_EQ(run.result.termSignal, 0);
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.result.err, c.err);
  if (c.writesNothing) {
    EXPECT_EQ(run.result.out, "");
  } else if (c.pagesDelivered >= 0) {
    std::vector<std::string> delivered;
    ASSERT_TRUE(WholePages(run.result.out, &delivered));
    const std::vector<std::string> expected(pages.begin(), pages.begin() + c.pagesDelivered);
    EXPECT_TRUE(delivered == expected) << delivered.size() << " pages delivered";
  } else {
    // The PJL header and trailer still frame what was sent.
    EXPECT_EQ(run.result.out.rfind(kPlainTrailer), run.result.out.size() - kPlainTrailer.size());
  }
  EXPECT_EQ(run.leftSpoolFiles, std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{}) << "left in TMPDIR";
  RemoveTree(tmpdir);
}

// 12345 pixels a line: the encoder's record buffer takes 2 x 37035 = 74070 bytes, a size no
// other allocation of a 3-line page has.
const PaperSize kWide{"A4", 12345, 3, 595, 842};
const PaperSize kMedium{"A4", 200, 200, 595, 842};
// 100 x 50 pixels: the whole page is one band of 15000 bytes, a size no other allocation has.
const PaperSize kOneBand{"A4", 100, 50, 595, 842};

INSTANTIATE_TEST_SUITE_P(
    Injected, InjectedFault,
    testing::Values(
        InjectedCase{"no memory for the page buffer",
                     kOneBand,
                     {},
                     1,
                     {{"VELMORA_FAIL_MALLOC_SIZE", "15000"}},
                     "ERROR: Insufficient memory!\n",
                     -1,
                     true},
        InjectedCase{
            "no memory for the line encoder",
            kWide,
            {},
            2,
            {{"VELMORA_FAIL_MALLOC_SIZE", "74070"}},
            "ERROR: Allocating the line encoder's buffers failed: Cannot allocate memory\n",
            0},
        // Page 1 and page 2's header come through; page 2's raster cannot be read.
        InjectedCase{"the input cannot be read",
                     kMedium,
                     {},
                     3,
                     {{"VELMORA_FAIL_READ_AFTER", "150000"}},
                     "ERROR: Reading the pages failed: Input/output error\n",
                     1},
        // Page 1 (15 bytes of header, 120000 of raster) comes through; page 2's header cannot
        // be read: that is a failure, not the end of the input.
        InjectedCase{"a page header cannot be read",
                     kMedium,
                     {},
                     3,
                     {{"VELMORA_FAIL_READ_AFTER", "120015"}},
                     "ERROR: Reading the pages failed: Input/output error\n",
                     1},
        InjectedCase{"the copy file cannot be read back",
                     kMedium,
                     {"Copies=2", "Collate=OFF"},
                     2,
                     {{"VELMORA_FAIL_PREAD", "1"}},
                     "ERROR: Reading raster data from temporary file failed!\n",
                     1},
        // deflate's 64 KiB window cannot be allocated: the stream cannot be set up.
        InjectedCase{"deflate cannot start",
                     kSmall,
                     {},
                     1,
                     {{"VELMORA_FAIL_MALLOC_SIZE", "65536"}},
                     "ERROR: Compressing the printer job failed\n",
                     -1}),
    [](const testing::TestParamInfo<InjectedCase>& param) {
      std::string name = param.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });
#endif

TEST(StandardDescriptors, AnEmptyInputWithStandardInputClosedFindsNoPages) {
  TestPrinter printer;
  ChildSetup setup;
  setup.inChild = [] { ::close(0); };
  const FilterRun run = RunFilterControlled(printer.Args(), "", {}, setup);
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.result.err, "ERROR: No pages found!\n");
  EXPECT_EQ(run.result.out, "");
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST(ConcurrentJobs, TwentyAtOnceWriteWhatEachWritesAloneAndLeaveNothing) {
  // Twenty filters share /tmp and TMPDIR at once, with copies, mono and blank skipping mixed:
  // each job must come out byte for byte as when it runs alone.
  constexpr int kJobs = 20;
  const PaperSize paper{"A4", 64, 48, 595, 842};
  const std::string tmpdir = MakeScratchDir("concurrent_tmpdir");
  const std::vector<std::vector<std::string>> settings = {
      {}, {"KXMonoColor=Mono"}, {"Copies=3", "Collate=OFF"}, {"KXSkipBlank=ON"}};
  std::vector<std::unique_ptr<TestPrinter>> printers;
  for (const std::vector<std::string>& rc : settings)
    printers.push_back(std::make_unique<TestPrinter>(rc, std::vector<PaperSize>{paper}));
  std::mt19937 random(17);
  std::vector<ProcessOptions> jobs(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    jobs[i].args = printers[static_cast<std::size_t>(i) % printers.size()]->Args();
    jobs[i].env = {{"TMPDIR", tmpdir}, {"TITLE", "job " + std::to_string(i)}};
    for (int page = 0; page < 3; ++page) {
      const std::string raster =
          page == 1 ? SolidRgb(64, 48, 255, 255, 255) : RandomRgb(64, 48, random, 1 + i % 4);
      jobs[i].input += PpmPage(64, 48, raster);
    }
  }

  std::vector<ProcessResult> alone(kJobs);
  for (int i = 0; i < kJobs; ++i)
    alone[i] = RunProcess(FilterProgram(), jobs[i]);
  std::vector<ProcessResult> together(kJobs);
  std::vector<std::thread> threads;
  for (int i = 0; i < kJobs; ++i)
    threads.emplace_back([&, i] { together[i] = RunProcess(FilterProgram(), jobs[i]); });
  for (std::thread& thread : threads)
    thread.join();

  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    EXPECT_EQ(alone[i].exitCode, 0) << alone[i].err;
    EXPECT_EQ(together[i].exitCode, 0) << together[i].err;
    EXPECT_EQ(together[i].err, alone[i].err);
    EXPECT_TRUE(together[i].out == alone[i].out) << "the printer jobs differ";
  }
  EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{}) << "left in TMPDIR";
  ExpectNoSpoolFileLeft();
  RemoveTree(tmpdir);
}

}  // namespace
}  // namespace velmora::test
