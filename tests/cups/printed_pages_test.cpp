// The page counter of the CUPS filter on jobs of the test build of ppmtovelmora: it counts
// the pages that the job reader finds, however the job is cut into pieces, passes over a
// cancelled job's padding where it may stand, counts only whole pages of a cut job, and
// stops without harm on damaged ones.
#include "cups/printed_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tests/support/raster_decode.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {
namespace {

using cups::PrintedPageCounter;

struct Fed {
  int pages = 0;
  bool failed = false;
  std::string error;
};

// Feeds `job` to a new counter in pieces of `piece` bytes.
Fed FeedInPieces(std::string_view job, std::size_t piece) {
  PrintedPageCounter counter;
  Fed fed;
  for (std::size_t at = 0; at < job.size() && !fed.failed; at += piece) {
    const std::string_view part = job.substr(at, piece);
    const int completed =
        counter.Feed(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
    if (completed < 0) {
      fed.failed = true;
      fed.error = counter.error();
    } else {
      fed.pages += completed;
    }
  }
  if (!fed.failed) {
    EXPECT_EQ(fed.pages, counter.pages());
  }
  fed.pages = counter.pages();  // pages completed before a failure count too
  return fed;
}

// A job of the test filter on `pages` (PPM), and the number of pages the job reader finds.
std::string Job(const test::TestPrinter& printer, const std::string& input, int* pages) {
  const test::FilterRun run = test::RunJob(printer, input);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  test::PrinterJob job;
  std::vector<test::RasterPage> decoded;
  std::string error;
  EXPECT_TRUE(test::SplitPrinterJob(run.result.out, &job, &error)) << error;
  EXPECT_TRUE(job.raster.empty() || test::DecodeRasterStream(job.raster, &decoded, &error))
      << error;
  *pages = static_cast<int>(decoded.size());
  return run.result.out;
}

std::string Pages(const test::PaperSize& paper, const std::vector<std::string>& rasters) {
  std::string input;
  for (const std::string& raster : rasters)
    input += test::PpmPage(paper.pixelWidth, paper.pixelHeight, raster);
  return input;
}

struct JobCase {
  const char* name;
  std::vector<std::string> rc;
  test::PaperSize paper;
  int pages;
  bool whiteSecond;  // page 2 is white
  int expected;      // pages in the job
};

TEST(PrintedPages, CountsThePagesOfEveryJobInAnyPieces) {
  const std::vector<JobCase> cases = {
      {"colour", {}, {"A4", 40, 30, 595, 842}, 3, false, 3},
      {"mono", {"KXMonoColor=Mono"}, {"A4", 40, 30, 595, 842}, 3, false, 3},
      // Lines of 300 pixels take literal runs of at most 128 pixels and repeated runs.
      {"wide lines", {}, {"A4", 300, 7, 595, 842}, 2, false, 2},
      {"uncollated copies", {"Copies=3", "Collate=OFF"}, {"A4", 16, 5, 595, 842}, 2, false, 6},
      {"a blank page left out", {"KXSkipBlank=ON"}, {"A4", 16, 5, 595, 842}, 3, true, 2},
      {"one line of one pixel", {}, {"A4", 1, 1, 595, 842}, 2, false, 2},
  };
  std::mt19937 random(21);
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPrinter printer(c.rc, {c.paper});
    std::vector<std::string> rasters;
    for (int i = 0; i < c.pages; ++i) {
      rasters.push_back(i == 1 && c.whiteSecond
                            ? test::SolidRgb(c.paper.pixelWidth, c.paper.pixelHeight, 255, 255, 255)
                            : test::RandomRgb(c.paper.pixelWidth, c.paper.pixelHeight, random, 3));
    }
    int pages = 0;
    const std::string job = Job(printer, Pages(c.paper, rasters), &pages);
    ASSERT_EQ(pages, c.expected);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{1000}, job.size()}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      const Fed fed = FeedInPieces(job, piece);
      EXPECT_FALSE(fed.failed) << fed.error;
      EXPECT_EQ(fed.pages, pages);
    }
  }
}

// A job of random pages whose gzip stream spans several 1024-byte blocks.
class LargeJob : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(22);
    std::vector<std::string> rasters;
    for (int i = 0; i < 3; ++i)
      rasters.push_back(test::RandomRgb(kPaper.pixelWidth, kPaper.pixelHeight, random));
    job_ = Job(printer_, Pages(kPaper, rasters), &pages_);
    gzipStart_ = job_.find(test::kEnterLanguage) + test::kEnterLanguage.size();
    ASSERT_EQ(pages_, 3);
    ASSERT_GT(job_.size() - gzipStart_, 4096u);
  }
  // The job with `bytes` inserted `offset` bytes into its gzip stream.
  std::string Inserted(std::size_t offset, const std::string& bytes) const {
    return job_.substr(0, gzipStart_ + offset) + bytes + job_.substr(gzipStart_ + offset);
  }

  const test::PaperSize kPaper{"A4", 60, 40, 595, 842};
  test::TestPrinter printer_{{}, {kPaper}};
  std::string job_;
  int pages_ = 0;
  std::size_t gzipStart_ = 0;
};

TEST_F(LargeJob, PassesOverTheCancelPaddingAtAnyBlockBoundary) {
  const std::string padding(5768, '\0');
  for (const std::size_t offset : {std::size_t{0}, std::size_t{1024}, std::size_t{3072}}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}}) {
      SCOPED_TRACE("padding at " + std::to_string(offset) + ", pieces of " + std::to_string(piece));
      const Fed fed = FeedInPieces(Inserted(offset, padding), piece);
      EXPECT_FALSE(fed.failed) << fed.error;
      EXPECT_EQ(fed.pages, pages_);
    }
  }
  // Zero bytes are padding only after whole blocks, and only that many of them.
  EXPECT_TRUE(FeedInPieces(Inserted(1000, padding), 1000).failed);
  EXPECT_TRUE(FeedInPieces(Inserted(1024, padding.substr(1)), 1000).failed);
}

TEST_F(LargeJob, CountsOnlyWholePagesOfACutJob) {
  // The job cut at every 97th byte: never more pages than a longer cut, never an error.
  int previous = 0;
  for (std::size_t size = 0; size <= job_.size(); size += 97) {
    const Fed fed = FeedInPieces(std::string_view(job_).substr(0, size), 4096);
    ASSERT_FALSE(fed.failed) << "cut at " << size << ": " << fed.error;
    ASSERT_GE(fed.pages, previous) << "cut at " << size;
    ASSERT_LE(fed.pages, pages_);
    previous = fed.pages;
  }
  // A page counts as soon as its records are through, before the stream's end.
  const std::size_t gzipEnd = job_.size() - test::kPlainTrailer.size();
  EXPECT_EQ(FeedInPieces(std::string_view(job_).substr(0, gzipEnd - 8), 4096).pages, pages_);
}

TEST_F(LargeJob, StopsOnDamageWithAReason) {
  std::mt19937 random(23);
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    std::string damaged = job_;
    const std::size_t at =
        std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(random);
    const int flip = std::uniform_int_distribution<int>(1, 255)(random);
    damaged[at] = static_cast<char>(damaged[at] ^ flip);
    const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 5000)(random);
    const Fed fed = FeedInPieces(damaged, piece);
    if (fed.failed) {
      ++failures;
      EXPECT_NE(fed.error, "");
    }
  }
  EXPECT_GT(failures, 0);
  // Not a printer job at all.
  EXPECT_TRUE(FeedInPieces(std::string(70000, 'x'), 1000).failed);
}

}  // namespace
}  // namespace velmora::cupstest
