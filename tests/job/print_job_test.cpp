// The printer job core, in the process, through its header alone: a job fed whole pages, bands
// or single lines, with the deflate thread, without it, or with a hold small enough to go to
// its file, writes the same printer job (the PJL header, one gzip stream of the raster stream
// the pages make, the trailer) in blocks of 1024 bytes; jobs on several threads at once do not
// meet; a cancelled job has its padding before the blocks of the page before the one it was
// cancelled in; a sink that fails is never written again; calls out of order are refused; a job
// destroyed half-way leaves no thread, file or descriptor behind.
#include "job/print_job.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "job/messages.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tests/support/raster_decode.h"

namespace velmora {
namespace {

using test::Gzip;

const std::string kPadding(kCancelPaddingBytes, '\0');
constexpr std::size_t kBlock = 1024;  // every write of compressed data but the last

// A sink in memory that records every write and can be told to fail from one write on.
struct MemorySink {
  std::string bytes;
  std::vector<std::string> writes;
  int flushes = 0;
  int failFromWrite = -1;  // the 0-based write that fails first; -1: none fails
  int writesAfterFailure = 0;

  static int Write(void* context, const void* data, std::size_t size) {
    auto* sink = static_cast<MemorySink*>(context);
    const int index = static_cast<int>(sink->writes.size());
    sink->writes.emplace_back(static_cast<const char*>(data), size);
    if (sink->failFromWrite >= 0 && index >= sink->failFromWrite) {
      if (index > sink->failFromWrite) ++sink->writesAfterFailure;
      return ENOSPC;
    }
    sink->bytes.append(static_cast<const char*>(data), size);
    return 0;
  }
  static int Flush(void* context) {
    ++static_cast<MemorySink*>(context)->flushes;
    return 0;
  }
  PrinterSink AsSink() { return PrinterSink{this, Write, Flush}; }
};

// A job's own log, in memory.
struct MemoryLog {
  std::string lines;
  static int Write(void* context, const char* line) {
    static_cast<MemoryLog*>(context)->lines += line;
    return 0;
  }
};

JobSettings Settings(int width, int height, std::int16_t colorMode, std::int16_t skipBlank = 0) {
  JobSettings settings = {};
  settings.pixelWidth = static_cast<std::int16_t>(width);
  settings.pixelHeight = static_cast<std::int16_t>(height);
  settings.bytesPerLine = 3 * width;
  settings.paperWidth = 595;
  settings.paperHeight = 842;
  settings.paperSize = 9;
  settings.colorMode = colorMode;
  settings.skipBlank = skipBlank;
  return settings;
}

// How a job gets its lines and compresses its pages.
struct Way {
  const char* name;
  int linesPerCall;  // 0: a whole page per call
  bool compressInline;
  std::size_t holdBytes;  // 1024: every block but one goes to the hold's file
};

const Way kWays[] = {
    {"whole pages, deflate thread", 0, false, 0},
    {"bands of 7 lines, deflate thread", 7, false, 0},
    {"line by line, deflate thread, hold in its file", 1, false, 1024},
    {"bands of 7 lines, inline", 7, true, 0},
};

// A page as the front end feeds it: its lines, and how many lines it ends with (fewer than
// the page's height: the rest is zero).
struct Page {
  std::string lines;
  bool blank = false;  // white to its end, left out with skipping on
};

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PrintJobSetup JobSetup(const JobSettings& settings, MemorySink* sink, const Way& way,
                       MemoryLog* log = nullptr) {
  PrintJobSetup setup = {};
  setup.settings = settings;
  setup.attributes = PjlAttributes{nullptr, "owner", "title", nullptr};
  setup.sink = sink->AsSink();
  if (log != nullptr) setup.log = JobLog{log, MemoryLog::Write};
  setup.holdBytes = way.holdBytes;
  setup.compressInline = way.compressInline;
  return setup;
}

// Sends one page the way `way` says; returns the first failing status.
std::int16_t SendPage(PrintJob* job, const JobSettings& settings, const Page& page, const Way& way,
                      bool end = true) {
  if (const std::int16_t status = StartPage(job); status != 0) return status;
  const std::size_t lineBytes = static_cast<std::size_t>(settings.bytesPerLine);
  const std::size_t step = way.linesPerCall == 0
                               ? page.lines.size()
                               : lineBytes * static_cast<std::size_t>(way.linesPerCall);
  for (std::size_t at = 0; at < page.lines.size(); at += step) {
    const std::string piece = page.lines.substr(at, step);
    if (const std::int16_t status = SendRaster(job, Bytes(piece)); status != 0) return status;
  }
  return end ? EndPage(job) : 0;
}

// The printer job that the pages ended must make: header, the gzip stream of the raster
// stream of the pages printed (missing lines zero, blank pages left out with skipping on),
// trailer. Without a page ended the stream is empty: not even the sync word was complete.
std::string Expected(const JobSettings& settings, const std::vector<Page>& pages) {
  MemorySink header;
  const PjlAttributes attributes = {nullptr, "owner", "title", nullptr};
  EXPECT_EQ(WritePjlHeader(settings, attributes, header.AsSink()), 0);
  std::vector<std::string> rasters;
  const std::size_t pageBytes = static_cast<std::size_t>(settings.pixelHeight) *
                                static_cast<std::size_t>(settings.bytesPerLine);
  for (const Page& page : pages) {
    if (settings.skipBlank == 1 && page.blank) continue;
    rasters.push_back(page.lines + std::string(pageBytes - page.lines.size(), '\0'));
  }
  MemorySink trailer;
  EXPECT_EQ(WritePjlTrailer(attributes, trailer.AsSink()), 0);
  const std::string raster = pages.empty() ? "" : test::ExpectedRasterStream(settings, rasters);
  return header.bytes + Gzip(raster) + trailer.bytes;
}

// Checks that the gzip stream reached the sink in writes of 1024 bytes but the last.
void ExpectWholeBlocks(const MemorySink& sink) {
  const auto enter = std::find(sink.writes.begin(), sink.writes.end(), test::kEnterLanguage);
  ASSERT_NE(enter, sink.writes.end());
  const auto trailer = std::find(enter, sink.writes.end(), test::kUel);
  ASSERT_NE(trailer, sink.writes.end());
  ASSERT_GT(trailer - enter, 1) << "no compressed data";
  for (auto write = enter + 1; write + 1 < trailer; ++write) {
    EXPECT_EQ(write->size(), kBlock) << "write " << (write - sink.writes.begin());
  }
  EXPECT_LE((trailer - 1)->size(), kBlock);
}

struct JobCase {
  const char* name;
  JobSettings settings;
  std::vector<Page> pages;
};

std::vector<JobCase> JobCases() {
  std::mt19937 random(23);
  const int w = 48;
  const int h = 40;
  const auto noise = [&](int colours) { return Page{test::RandomRgb(w, h, random, colours)}; };
  const Page white{test::SolidRgb(w, h, 255, 255, 255), true};
  // White until its last line, then one pixel of ink.
  Page lateInk{test::SolidRgb(w, h, 255, 255, 255)};
  lateInk.lines[lateInk.lines.size() - 2] = '\xFE';
  // 13 lines and a half: the rest of the page is zero.
  Page cut{test::RandomRgb(w, 13, random, 3) + std::string(3 * w / 2 * 3, '\xFF')};
  cut.lines.resize(14 * 3 * w, '\0');
  const Page whiteCut{test::SolidRgb(w, 20, 255, 255, 255)};
  return {
      {"colour", Settings(w, h, 2), {noise(256), noise(3), noise(2)}},
      {"mono", Settings(w, h, 0), {noise(3), white, noise(256)}},
      {"skipping blank pages",
       Settings(w, h, 1, 1),
       {white, noise(3), white, lateInk, whiteCut, cut, white}},
      {"mono, skipping", Settings(w, h, 0, 1), {lateInk, white, noise(2), cut}},
      {"white, not skipped", Settings(w, h, 2, 0), {white, white}},
  };
}

TEST(PrintJob, TheWayPagesArriveAndAreCompressedDoesNotChangeTheJob) {
  for (const JobCase& c : JobCases()) {
    const std::string expected = Expected(c.settings, c.pages);
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      MemorySink sink;
      MemoryLog log;
      const PrintJobPtr job(CreatePrintJob(JobSetup(c.settings, &sink, way, &log)));
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(StartJob(job.get()), 0);
      for (const Page& page : c.pages)
        ASSERT_EQ(SendPage(job.get(), c.settings, page, way), 0);
      ASSERT_EQ(EndJob(job.get()), 0);
      EXPECT_FALSE(JobFaultOf(job.get()).recorded);
      EXPECT_TRUE(sink.bytes == expected) << "the printer job differs";
      ExpectWholeBlocks(sink);
      EXPECT_EQ(log.lines, "");
      EXPECT_GE(sink.flushes, static_cast<int>(c.pages.size()));
    }
  }
}

TEST(PrintJob, JobsOnSeveralThreadsAtOnceDoNotMeet) {
  // As in a printer application: each job on a thread of its own, fed line by line.
  const std::vector<JobCase> cases = JobCases();
  constexpr int kJobs = 8;
  std::vector<MemorySink> sinks(kJobs);
  std::vector<std::thread> threads;
  std::vector<int> failures(kJobs, 0);
  for (int i = 0; i < kJobs; ++i) {
    threads.emplace_back([&, i] {
      const JobCase& c = cases[static_cast<std::size_t>(i) % cases.size()];
      const Way& way = kWays[static_cast<std::size_t>(i) % std::size(kWays)];
      const PrintJobPtr job(CreatePrintJob(JobSetup(c.settings, &sinks[i], way)));
      if (job == nullptr || StartJob(job.get()) != 0) {
        failures[i] = 1;
        return;
      }
      for (const Page& page : c.pages) {
        if (SendPage(job.get(), c.settings, page, way) != 0) failures[i] = 2;
      }
      if (EndJob(job.get()) != 0) failures[i] = 3;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int i = 0; i < kJobs; ++i) {
    const JobCase& c = cases[static_cast<std::size_t>(i) % cases.size()];
    SCOPED_TRACE("job " + std::to_string(i) + ": " + c.name);
    EXPECT_EQ(failures[i], 0);
    EXPECT_TRUE(sinks[i].bytes == Expected(c.settings, c.pages)) << "the printer job differs";
  }
}

// --- Cancelling and ending early ---------------------------------------------------------

// Where a job is cancelled: after `pagesEnded` pages, and with `linesIntoNext` lines of the
// next page sent (-1: the next page not started).
struct CancelCase {
  const char* name;
  int pagesEnded;
  int linesIntoNext;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.pagesEnded << " pages ended, " << c.linesIntoNext << " lines into the next";
}

class CancelTest : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelTest, PaddingComesAfterWhatWasSentAndBeforeTheLastCompletePage) {
  const CancelCase& c = GetParam();
  std::mt19937 random(29);
  const JobSettings settings = Settings(128, 96, 2);
  std::vector<Page> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back({test::RandomRgb(128, 96, random)});  // several blocks per page
  for (const bool endInstead : {false, true}) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(way.name) + (endInstead ? ", EndJob" : ", CancelJob"));
      MemorySink sink;
      const PrintJobPtr job(CreatePrintJob(JobSetup(settings, &sink, way)));
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(StartJob(job.get()), 0);
      for (int i = 0; i < c.pagesEnded; ++i)
        ASSERT_EQ(SendPage(job.get(), settings, pages[static_cast<std::size_t>(i)], way), 0);
      if (c.linesIntoNext >= 0) {
        Page part = pages[static_cast<std::size_t>(c.pagesEnded)];
        part.lines.resize(static_cast<std::size_t>(c.linesIntoNext) * 128 * 3);
        ASSERT_EQ(SendPage(job.get(), settings, part, way, false), 0);
      }
      const std::string written = sink.bytes;
      ASSERT_EQ(endInstead ? EndJob(job.get()) : CancelJob(job.get()), 0);
      EXPECT_FALSE(JobFaultOf(job.get()).recorded);

      // The page not ended is left out; the last page ended comes after the padding.
      const std::vector<Page> sent(pages.begin(), pages.begin() + c.pagesEnded);
      const std::string reference = Expected(settings, sent);
      const std::string padding = endInstead ? "" : kPadding;
      ASSERT_EQ(sink.bytes.compare(0, written.size(), written), 0);
      ASSERT_EQ(sink.bytes.compare(written.size(), padding.size(), padding), 0);
      EXPECT_TRUE(written + sink.bytes.substr(written.size() + padding.size()) == reference)
          << "without the padding the stream is not the job of the pages ended";
      // Before the padding: the header and the blocks of the pages before the last one ended.
      const std::size_t headerSize =
          reference.find(test::kEnterLanguage) + test::kEnterLanguage.size();
      ASSERT_GE(written.size(), headerSize);
      EXPECT_EQ((written.size() - headerSize) % kBlock, 0u) << "only whole blocks before";
      if (c.pagesEnded <= 1) {
        EXPECT_EQ(written.size(), headerSize) << "no page was released";
      } else {
        EXPECT_GT(written.size(), headerSize) << "page 1 was released";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, CancelTest,
    testing::Values(CancelCase{"BeforeThePage", 0, -1}, CancelCase{"InThePage", 0, 20},
                    CancelCase{"BetweenPages1And2", 1, -1}, CancelCase{"InPage3", 2, 17},
                    CancelCase{"AtTheEndOfPage3BeforeEndPage", 2, 96},
                    CancelCase{"AfterPage3", 3, -1}),
    [](const testing::TestParamInfo<CancelCase>& param) { return std::string(param.param.name); });

// --- Faults -------------------------------------------------------------------------------

// Runs a job of `pages`; returns the status of EndJob.
std::int16_t RunPages(const JobSettings& settings, const std::vector<Page>& pages, const Way& way,
                      MemorySink* sink, const JobLog& log, JobFault* fault) {
  PrintJobSetup setup = JobSetup(settings, sink, way);
  setup.log = log;
  const PrintJobPtr job(CreatePrintJob(setup));
  std::int16_t status = StartJob(job.get());
  for (const Page& page : pages) {
    if (status == 0) status = SendPage(job.get(), settings, page, way);
  }
  const std::int16_t ended = EndJob(job.get());
  *fault = JobFaultOf(job.get());
  return ended;
}

TEST(PrintJob, ASinkThatFailsIsNeverWrittenAgain) {
  std::mt19937 random(31);
  const JobSettings settings = Settings(64, 48, 2);
  const std::vector<Page> pages = {{test::RandomRgb(64, 48, random)},
                                   {test::RandomRgb(64, 48, random)}};
  MemorySink all;
  JobFault fault = {};
  ASSERT_EQ(RunPages(settings, pages, kWays[0], &all, {}, &fault), 0);
  const auto begin = all.writes.begin();
  const int enter =
      static_cast<int>(std::find(begin, all.writes.end(), test::kEnterLanguage) - begin);
  const int trailer =
      static_cast<int>(std::find(begin + enter, all.writes.end(), test::kUel) - begin);
  const int writes = static_cast<int>(all.writes.size());
  // A write of the header, the first block, a later block, the final block, the trailer's
  // first and last write.
  for (const int failing : {1, enter + 1, trailer - 2, trailer - 1, trailer, writes - 1}) {
    for (const Way& way : kWays) {
      SCOPED_TRACE("write " + std::to_string(failing) + " of " + std::to_string(writes) + ", " +
                   way.name);
      MemorySink sink;
      sink.failFromWrite = failing;
      MemoryLog log;
      EXPECT_EQ(RunPages(settings, pages, way, &sink, JobLog{&log, MemoryLog::Write}, &fault), 1);
      EXPECT_TRUE(fault.printerLost);
      EXPECT_STREQ(fault.what, messages::kPrinterWriteFailed);
      EXPECT_EQ(fault.error, ENOSPC);
      EXPECT_EQ(sink.writesAfterFailure, 0);
      EXPECT_TRUE(sink.bytes == all.bytes.substr(0, sink.bytes.size()));
      // Compressed blocks that fail are logged; the header and the trailer are not.
      const bool block = failing > enter && failing < trailer;
      EXPECT_EQ(log.lines.rfind("Write error\n", 0) == 0, block) << log.lines;
    }
  }
}

TEST(PrintJob, ALogThatFailsEndsWhatTheJobWrites) {
  std::mt19937 random(37);
  const JobSettings settings = Settings(64, 48, 2);
  const std::vector<Page> pages = {{test::RandomRgb(64, 48, random)},
                                   {test::RandomRgb(64, 48, random)}};
  MemorySink all;
  JobFault fault = {};
  ASSERT_EQ(RunPages(settings, pages, kWays[0], &all, {}, &fault), 0);
  const auto enter = std::find(all.writes.begin(), all.writes.end(), test::kEnterLanguage);
  MemorySink sink;
  sink.failFromWrite = static_cast<int>(enter - all.writes.begin()) + 2;
  int logged = 0;
  const JobLog failing = {&logged, [](void* context, const char*) {
                            ++*static_cast<int*>(context);
                            return -1;
                          }};
  EXPECT_EQ(RunPages(settings, pages, kWays[0], &sink, failing, &fault), 1);
  EXPECT_TRUE(fault.printerLost);
  EXPECT_TRUE(fault.reported) << "the log's own message is the job's last word";
  EXPECT_EQ(logged, 1) << "a log that failed is not asked again";
  EXPECT_EQ(sink.writesAfterFailure, 0);
}

TEST(PrintJob, CallsOutOfOrderAndLinesThatDoNotFitAreRefused) {
  const JobSettings settings = Settings(8, 4, 2);
  const std::string line(24, '\x10');
  struct Case {
    const char* name;
    std::vector<int> steps;  // 0 StartPage, 1 a line, 2 half a line, 3 EndPage, 4 StartJob
  };
  const std::vector<Case> cases = {
      {"a page before the job", {0}},      {"lines outside a page", {4, 1}},
      {"half a line", {4, 0, 2}},          {"more lines than the page has", {4, 0, 1, 1, 1, 1, 1}},
      {"a page inside a page", {4, 0, 0}}, {"the job started twice", {4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink sink;
    const PrintJobPtr job(CreatePrintJob(JobSetup(settings, &sink, kWays[0])));
    std::int16_t last = 0;
    for (const int step : c.steps) {
      switch (step) {
        case 0:
          last = StartPage(job.get());
          break;
        case 1:
          last = SendRaster(job.get(), Bytes(line));
          break;
        case 2:
          last = SendRaster(job.get(), Bytes(line.substr(0, 12)));
          break;
        case 3:
          last = EndPage(job.get());
          break;
        default:
          last = StartJob(job.get());
          break;
      }
    }
    EXPECT_EQ(last, 1);
    EXPECT_STREQ(JobFaultOf(job.get()).what, messages::kJobCallRefused);
    EXPECT_EQ(JobFaultOf(job.get()).error, EINVAL);
    EXPECT_EQ(EndJob(job.get()), 1);
    EXPECT_FALSE(JobFaultOf(job.get()).printerLost);
  }
  // Settings that describe no raster make no job.
  MemorySink sink;
  JobSettings wrong = settings;
  wrong.bytesPerLine = 25;
  errno = 0;
  EXPECT_EQ(CreatePrintJob(JobSetup(wrong, &sink, kWays[0])), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// --- What a job holds ---------------------------------------------------------------------

std::size_t Entries(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(folder); dir != nullptr) {
    while (::readdir(dir) != nullptr)
      ++count;
    ::closedir(dir);
  }
  return count;
}

TEST(PrintJob, AJobDestroyedHalfWayLeavesNoThreadFileOrDescriptor) {
  std::mt19937 random(41);
  const JobSettings settings = Settings(400, 300, 2);
  const std::string noise = test::RandomRgb(400, 300, random);
  // A first job, so that threads of the runtime's own (a sanitizer's) exist before counting.
  {
    MemorySink sink;
    const PrintJobPtr job(CreatePrintJob(JobSetup(settings, &sink, kWays[0])));
    ASSERT_EQ(StartJob(job.get()), 0);
    ASSERT_EQ(SendPage(job.get(), settings, {noise}, kWays[0]), 0);
    ASSERT_EQ(EndJob(job.get()), 0);
  }
  const std::size_t threads = Entries("/proc/self/task");
  const std::size_t descriptors = Entries("/proc/self/fd");
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    MemorySink sink;
    PrintJob* job = CreatePrintJob(JobSetup(settings, &sink, way));
    ASSERT_EQ(StartJob(job), 0);
    // Two pages ended (one being compressed, with a hold in its file when it is small), one
    // half sent.
    ASSERT_EQ(SendPage(job, settings, {noise}, way), 0);
    ASSERT_EQ(SendPage(job, settings, {noise}, way), 0);
    ASSERT_EQ(SendPage(job, settings, {noise.substr(0, noise.size() / 2)}, way, false), 0);
    const std::size_t written = sink.writes.size();
    DestroyPrintJob(job);
    EXPECT_EQ(sink.writes.size(), written) << "destroying a job writes nothing";
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
  }
}

// When the deflate thread cannot keep a block (no descriptor for the hold's file), the rest
// of the page is compressed on the job's thread, and the printer job is the same.
TEST(PrintJob, AHoldThatCannotBeKeptLeavesThePageToTheJobsThread) {
  std::mt19937 random(43);
  const JobSettings settings = Settings(200, 100, 2);
  const std::vector<Page> pages = {{test::RandomRgb(200, 100, random)}};
  const Way way = {"deflate thread, hold in its file", 0, false, 1024};
  MemorySink sink;
  MemoryLog log;
  const PrintJobPtr job(CreatePrintJob(JobSetup(settings, &sink, way, &log)));
  ASSERT_EQ(StartJob(job.get()), 0);
  ASSERT_EQ(StartPage(job.get()), 0);
  ASSERT_EQ(SendRaster(job.get(), Bytes(pages[0].lines)), 0);
  // No descriptor can be opened from here on: the hold's file is never made.
  rlimit saved = {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  const rlimit none = {static_cast<rlim_t>(lowest), saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const std::int16_t ended = EndPage(job.get());
  const std::int16_t finished = EndJob(job.get());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(JobFaultOf(job.get()).recorded);
  EXPECT_EQ(log.lines, "");
  EXPECT_TRUE(sink.bytes == Expected(settings, pages)) << "the printer job differs";
  ExpectWholeBlocks(sink);
}

}  // namespace
}  // namespace velmora
