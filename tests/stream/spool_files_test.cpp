// Page spool files: unnamed, owner-only files in /tmp that nobody else can reach, written and
// read back through their descriptor; each fed whole into the gzip stream and closed; write
// failures reported. Whole jobs: names planted at the old fixed spool names are never touched,
// and a page that cannot be spooled completely is not sent at all.
#include "stream/spool_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/job_settings.h"
#include "stream/gzip_stream.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"

namespace velmora {
namespace {

using test::ReadFile;
using test::WriteFile;

// Where the descriptor of `file` leads, as the system shows it.
std::string DescriptorTarget(std::FILE* file) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(::fileno(file));
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length < 0 ? "" : std::string(target, static_cast<std::size_t>(length));
}

TEST(SpoolFile, IsAnOwnerOnlyFileInTmpThatHasNoName) {
  SpoolBufferPool pool;
  std::FILE* spool = CreateSpoolFile(pool);
  ASSERT_NE(spool, nullptr);
  struct stat info;
  ASSERT_EQ(::fstat(::fileno(spool), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_nlink, 0u) << "a spool file must not be reachable by a name";
  const std::string target = DescriptorTarget(spool);
  EXPECT_EQ(target.rfind("/tmp/", 0), 0u) << target;
  // Not even its own descriptor can give it a name (O_TMPFILE with O_EXCL).
  const std::string linkName = "/tmp/velmora-spool-link-" + std::to_string(::getpid());
  const std::string fdPath = "/proc/self/fd/" + std::to_string(::fileno(spool));
  EXPECT_NE(::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, linkName.c_str(), AT_SYMLINK_FOLLOW), 0);
  ::unlink(linkName.c_str());
  DiscardSpoolFile(pool, spool);
}

TEST(SpoolFile, WritesThatFailAreReported) {
  std::FILE* full = std::fopen("/dev/full", "w+b");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(WriteSyncWord(full), 1);
  std::fclose(full);

  // Buffered, the failure shows when the page is completed.
  full = std::fopen("/dev/full", "w+b");
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(std::fwrite("page", 4, 1, full), 1u);
  EXPECT_EQ(CompleteSpoolFile(full), 1);
  std::fclose(full);
}

// Spool files of this process fed into a gzip stream in memory.
class SpoolFeedTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitCompression(state_), GzipStatus::kOk); }
  void TearDown() override { EXPECT_EQ(EndCompression(state_), GzipStatus::kOk); }

  static int Append(void* context, const std::uint8_t* data, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return 0;
  }

  // A completed spool file holding `bytes`, fed and deleted.
  void FeedSpooled(const std::string& bytes) {
    std::FILE* spool = CreateSpoolFile(pool_);
    ASSERT_NE(spool, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), spool), bytes.size());
    EXPECT_EQ(CompleteSpoolFile(spool), 0);
    int error = 0;
    EXPECT_EQ(CompressSpoolFile(state_, spool, BlockWriter{&out_, Append}, &error),
              GzipStatus::kOk);
    DiscardSpoolFile(pool_, spool);
  }

  // What the stream holds, inflated.
  std::string Inflated() {
    std::string inflated;
    std::size_t consumed = 0;
    std::string error;
    EXPECT_TRUE(test::Gunzip(out_, &inflated, &consumed, &error)) << error;
    return inflated;
  }

  CompressionState state_{};
  SpoolBufferPool pool_;
  std::string out_;
};

TEST_F(SpoolFeedTest, EachFileIsFedWholeFromItsStartAndTheStreamHoldsThemInOrder) {
  // More spool files than the pool has buffers, one after another, as a job has them.
  const std::string first = "RaS2" + std::string(300000, 'a') + "tail-of-1";
  const std::string second(2048, 'b');  // a multiple of the chunk size
  const std::string third = "c";
  const std::string fourth(5000, 'd');
  FeedSpooled(first);
  FeedSpooled(second);
  FeedSpooled(third);
  state_.finishStream = true;
  FeedSpooled(fourth);
  EXPECT_EQ(Inflated(), first + second + third + fourth);
}

// --- Whole jobs ---------------------------------------------------------------------------

constexpr int kWidth = 8;
constexpr int kHeight = 4;

std::vector<std::string> ThreePages() {
  return {test::SolidRgb(kWidth, kHeight, 200, 10, 10),
          test::SolidRgb(kWidth, kHeight, 10, 200, 10),
          test::SolidRgb(kWidth, kHeight, 10, 10, 200)};
}

std::string PpmInput(const std::vector<std::string>& rasters, int width, int height) {
  std::string input;
  for (const std::string& raster : rasters)
    input += test::PpmPage(width, height, raster);
  return input;
}

TEST(SpoolJob, NamesPlantedWhereSpoolFilesOnceStoodAreNeverTouched) {
  // Another process (or a filter with the same process id in another PID namespace) that
  // holds the names "/tmp/ec_tmppage_<pid>_<n>" can neither block nor read nor replace a
  // job's spool data: a link, an old file and a directory stay as they were.
  test::TestPrinter printer;
  const std::string victim = printer.dir() + "/victim";
  WriteFile(victim, "victim data");
  std::vector<std::string> planted;
  test::ChildSetup setup;
  setup.beforeStart = [&](pid_t pid) {
    const std::string prefix = "/tmp/ec_tmppage_" + std::to_string(pid) + "_";
    planted = {prefix + "1", prefix + "2", prefix + "3"};
    ASSERT_EQ(::symlink(victim.c_str(), planted[0].c_str()), 0);
    WriteFile(planted[1], "old data");
    ASSERT_EQ(::mkdir(planted[2].c_str(), 0700), 0);
  };
  const std::vector<std::string> pages = ThreePages();
  const test::FilterRun run =
      test::RunFilterControlled(printer.Args(), PpmInput(pages, kWidth, kHeight), {}, setup);
  test::PrinterJob job;
  EXPECT_TRUE(test::PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, test::kReadyLine);
  EXPECT_TRUE(job.raster ==
              test::ExpectedRasterStream(test::RasterSettings(test::PaperSize{}, 2), pages));
  EXPECT_EQ(ReadFile(victim), "victim data");
  EXPECT_EQ(ReadFile(planted[1]), "old data");
  struct stat info;
  EXPECT_TRUE(::lstat(planted[2].c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  ::unlink(planted[0].c_str());
  ::unlink(planted[1].c_str());
  ::rmdir(planted[2].c_str());
}

TEST(SpoolJob, APageThatCannotBeSpooledCompletelyIsNotSentAndTheJobFails) {
  // Files of the filter may not grow past the limit (the disk is full, in effect): page 2's
  // spool file meets it. The printer gets page 1 whole, the end of the stream and the
  // trailer; page 2 is not sent cut, page 3 is never read.
  constexpr rlim_t kLimit = 16384;
  const test::PaperSize paper{"A4", 200, 100, 595, 842};
  test::TestPrinter printer({}, {paper});
  const std::vector<std::string> pages = {test::SolidRgb(200, 100, 1, 2, 3),
                                          test::StripedRgb(200, 100),
                                          test::SolidRgb(200, 100, 4, 5, 6)};
  const JobSettings settings = test::RasterSettings(paper, 2);
  ASSERT_GT(test::ExpectedRasterStream(settings, {pages[1]}).size(), 2 * kLimit)
      << "page 2 must outgrow the limit";

  test::ChildSetup setup;
  setup.inChild = [] {
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  const test::FilterRun run =
      test::RunFilterControlled(printer.Args(), PpmInput(pages, 200, 100), {}, setup);
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.result.err, "ERROR: Writing the spool file failed: File too large\n");
  test::PrinterJob job;
  std::string error;
  ASSERT_TRUE(test::SplitPrinterJob(run.result.out, &job, &error)) << error;
  EXPECT_TRUE(job.raster == test::ExpectedRasterStream(settings, {pages[0]}));
  EXPECT_EQ(job.trailer, test::kPlainTrailer);
}

}  // namespace
}  // namespace velmora
