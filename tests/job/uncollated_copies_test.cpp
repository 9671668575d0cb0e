// Uncollated copies. Through the filter: the order and content of the copies, each page read
// from the input once, the unnamed copy file in TMPDIR (its mode and lifetime, a filter
// killed while it holds one, the named fallback), the Copies and Collate values that make no
// copies, and a copy file that cannot be created. In the process: where copy files are made.
#include "job/uncollated_copies.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cancel_job.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tests/support/process.h"
#include "tests/support/raster_decode.h"
#include "tests/support/test_printer.h"

namespace velmora::test {
namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 10;

std::vector<PaperSize> Paper() {
  return {PaperSize{"A4", kWidth, kHeight, 595, 842}};
}

// Distinct random rasters, one per page.
std::vector<std::string> Rasters(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> rasters;
  for (int i = 0; i < count; ++i)
    rasters.push_back(RandomRgb(kWidth, kHeight, random));
  return rasters;
}

std::string Ppm(const std::string& raster) {
  return PpmPage(kWidth, kHeight, raster);
}

std::string AllPages(const std::vector<std::string>& rasters) {
  std::string input;
  for (const std::string& raster : rasters)
    input += Ppm(raster);
  return input;
}

// The rasters that the pages of `out` carry, in order; every page must have the paper's size.
std::vector<std::string> PrintedRasters(const std::string& out) {
  PrinterJob job;
  std::string error;
  if (!SplitPrinterJob(out, &job, &error)) {
    ADD_FAILURE() << "printer job: " << error;
    return {};
  }
  EXPECT_EQ(out.find(kEnterLanguage), out.rfind(kEnterLanguage)) << "more than one PJL header";
  EXPECT_EQ(job.trailer, std::string(kUel) + std::string(kUel) + "\n");
  std::vector<RasterPage> pages;
  if (!DecodeRasterStream(job.raster, &pages, &error)) {
    ADD_FAILURE() << "raster stream: " << error;
    return {};
  }
  std::vector<std::string> rasters;
  for (const RasterPage& page : pages) {
    EXPECT_EQ(page.width, static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(page.height, static_cast<std::uint32_t>(kHeight));
    rasters.push_back(page.pixels);
  }
  return rasters;
}

// Each raster `copies` times in a row.
std::vector<std::string> Repeated(const std::vector<std::string>& rasters, int copies) {
  std::vector<std::string> expected;
  for (const std::string& raster : rasters)
    expected.insert(expected.end(), copies, raster);
  return expected;
}

// A job whose copy files go to a scratch folder of the test.
class CopiesJob : public testing::Test {
 protected:
  void SetUp() override { tmpdir_ = MakeScratchDir("copies_tmpdir"); }
  void TearDown() override { RemoveTree(tmpdir_); }

  ProcessOptions Options(const TestPrinter& printer, std::optional<std::string> tmpdir) const {
    ProcessOptions options;
    options.args = printer.Args();
    options.env["TMPDIR"] = std::move(tmpdir);
    return options;
  }

  // The end of every job with copies: each raster `copies` times, the ready line, and
  // nothing left in TMPDIR or /tmp.
  void ExpectCopiesPrinted(const ProcessResult& result, const std::vector<std::string>& rasters,
                           int copies) const {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, std::string(kReadyLine));
    EXPECT_EQ(PrintedRasters(result.out), Repeated(rasters, copies));
    EXPECT_EQ(FolderEntries(tmpdir_), std::vector<std::string>{});
    ExpectNoSpoolFileLeft();
  }

  std::string tmpdir_;
};

TEST_F(CopiesJob, ThreeCopiesOfEachPageFromOneReadOfIt) {
  TestPrinter printer({"Copies=3", "Collate=OFF"}, Paper());
  const std::vector<std::string> rasters = Rasters(2, 11);
  RunningProcess filter(FilterProgram(), Options(printer, tmpdir_));

  // Each page arrives in one piece. Once its three passes are done the filter must wait for
  // the next page header (a plain read, SIGTERM ignored), not for more raster (a ppoll
  // inside a pass), and the page's copy file must be gone.
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ASSERT_TRUE(filter.Write(Ppm(rasters[static_cast<std::size_t>(page)])));
    EXPECT_EQ(WaitUntilWaitingForInput(filter), kReadSyscall);
    EXPECT_EQ(FolderEntries(tmpdir_), std::vector<std::string>{});
  }
  ExpectCopiesPrinted(filter.Wait(), rasters, 3);
}

// The copy files that the filter holds open in `tmpdir`: each must be unnamed (the folder
// shows nothing) and a new, empty, owner-only file.
std::vector<OpenFile> CopyFilesOpen(pid_t pid, const std::string& tmpdir) {
  const std::vector<OpenFile> files = OpenFilesIn(pid, tmpdir);
  for (const OpenFile& file : files) {
    EXPECT_NE(file.target.find(" (deleted)"), std::string::npos) << file.target;
    struct stat info = {};
    EXPECT_EQ(::stat(file.path.c_str(), &info), 0) << file.target;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_nlink, 0u);
  }
  EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{});
  return files;
}

TEST_F(CopiesJob, EachPageHasItsOwnUnnamedCopyFileInTmpdirWhileItIsRead) {
  TestPrinter printer({"Copies=2", "Collate=OFF"}, Paper());
  const std::vector<std::string> rasters = Rasters(2, 12);
  const std::string page1 = Ppm(rasters[0]);
  const std::string page2 = Ppm(rasters[1]);
  RunningProcess filter(FilterProgram(), Options(printer, tmpdir_));

  // The copy file exists, unnamed and still empty, while pass 0 waits for the rest of the
  // page; the previous page's file is closed by then.
  const std::vector<std::string> pieces = {page1.substr(0, page1.size() / 2),
                                           page1.substr(page1.size() / 2) + page2.substr(0, 100),
                                           page2.substr(100)};
  for (std::size_t piece = 0; piece < 2; ++piece) {
    SCOPED_TRACE("page " + std::to_string(piece + 1));
    ASSERT_TRUE(filter.Write(pieces[piece]));
    ASSERT_EQ(WaitUntilWaitingForInput(filter), kPpollSyscall);
    const std::vector<OpenFile> files = CopyFilesOpen(filter.pid(), tmpdir_);
    ASSERT_EQ(files.size(), 1u);
    struct stat info = {};
    ASSERT_EQ(::stat(files[0].path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
  }
  ASSERT_TRUE(filter.Write(pieces[2]));
  ExpectCopiesPrinted(filter.Wait(), rasters, 2);
}

// A filter that is killed, or hung up on, while it copies a page leaves nothing in TMPDIR.
TEST_F(CopiesJob, NoCopyFileOutlivesAKilledFilter) {
  TestPrinter printer({"Copies=3", "Collate=OFF"}, Paper());
  const std::string page = Ppm(Rasters(1, 15)[0]);
  for (const int signal : {SIGKILL, SIGHUP}) {
    SCOPED_TRACE(signal);
    RunningProcess filter(FilterProgram(), Options(printer, tmpdir_));
    ASSERT_TRUE(filter.Write(page.substr(0, page.size() / 2)));
    ASSERT_EQ(WaitUntilWaitingForInput(filter), kPpollSyscall);
    ASSERT_EQ(CopyFilesOpen(filter.pid(), tmpdir_).size(), 1u);
    filter.Signal(signal);
    const ProcessResult result = filter.Wait();
    EXPECT_EQ(result.termSignal, signal);
    EXPECT_EQ(FolderEntries(tmpdir_), std::vector<std::string>{});
  }
}

#if defined(VELMORA_FAULT_PRELOAD)
// Where TMPDIR cannot hold unnamed files, the copy file is made under a name of its own that
// is unlinked at once: TMPDIR never shows it.
TEST_F(CopiesJob, WithoutUnnamedFilesTheCopyFileIsUnlinkedAtOnce) {
  TestPrinter printer({"Copies=2", "Collate=OFF"}, Paper());
  const std::vector<std::string> rasters = Rasters(2, 16);
  ProcessOptions options = Options(printer, tmpdir_);
  options.env["LD_PRELOAD"] = VELMORA_FAULT_PRELOAD;
  options.env["VELMORA_NO_TMPFILE"] = tmpdir_;  // the spool files in /tmp stay unnamed
  RunningProcess filter(FilterProgram(), options);
  const std::string page1 = Ppm(rasters[0]);
  ASSERT_TRUE(filter.Write(page1.substr(0, page1.size() / 2)));
  ASSERT_EQ(WaitUntilWaitingForInput(filter), kPpollSyscall);
  const std::vector<OpenFile> files = CopyFilesOpen(filter.pid(), tmpdir_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].target.rfind(tmpdir_ + "/velmora-copy-", 0), 0u) << files[0].target;
  ASSERT_TRUE(filter.Write(page1.substr(page1.size() / 2) + Ppm(rasters[1])));
  filter.CloseInput();
  ExpectCopiesPrinted(filter.Wait(), rasters, 2);
}
#endif

struct PassesCase {
  const char* copies;
  const char* collate;
  int passes;
};

void PrintTo(const PassesCase& c, std::ostream* os) {
  *os << "Copies=" << c.copies << " Collate=" << c.collate << " -> " << c.passes << " passes";
}

class PassesPerPage : public CopiesJob, public testing::WithParamInterface<PassesCase> {};

TEST_P(PassesPerPage, SendsEachPageThatManyTimes) {
  const PassesCase& c = GetParam();
  TestPrinter printer({std::string("Copies=") + c.copies, std::string("Collate=") + c.collate},
                      Paper());
  const std::vector<std::string> rasters = Rasters(2, 13);
  // Without copies TMPDIR names a missing folder, so any attempt at a copy file would show
  // as "Unable to create a temporay file" and a job cut short.
  ProcessOptions options = Options(printer, c.passes > 1 ? tmpdir_ : tmpdir_ + "/missing");
  options.input = AllPages(rasters);
  const ProcessResult result = RunProcess(FilterProgram(), options);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, std::string(kReadyLine));
  EXPECT_EQ(PrintedRasters(result.out), Repeated(rasters, c.passes));
  EXPECT_EQ(FolderEntries(tmpdir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CopiesAndCollate, PassesPerPage,
                         testing::Values(PassesCase{"2", "OFF", 2}, PassesCase{"3", "ON", 1},
                                         PassesCase{"2", "ON", 1}, PassesCase{"1", "OFF", 1},
                                         PassesCase{"0", "OFF", 1}, PassesCase{"-1", "OFF", 1}));

TEST_F(CopiesJob, WithoutACopyFileEveryPageIsPrintedOnce) {
  WriteFile(tmpdir_ + "/file", "not a folder");
  for (const std::string& tmpdir : {tmpdir_ + "/missing", tmpdir_ + "/file"}) {
    SCOPED_TRACE("TMPDIR=" + tmpdir);
    TestPrinter printer({"Copies=2", "Collate=OFF"}, Paper());
    const std::vector<std::string> rasters = Rasters(3, 14);
    ProcessOptions options = Options(printer, tmpdir);
    options.input = AllPages(rasters);
    const ProcessResult result = RunProcess(FilterProgram(), options);

    EXPECT_EQ(result.exitCode, 0);
    // As the message promises, the job goes on with one copy of each page.
    EXPECT_EQ(result.err, "ERROR: Unable to create a temporay file\n" + std::string(kReadyLine));
    EXPECT_EQ(PrintedRasters(result.out), rasters);
  }
}

// Where copy files are made, in the process.

// Restores TMPDIR after each test.
class CreateCopyFileTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR")) saved_ = value;
    scratch_ = MakeScratchDir("create_copy_file");
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    RemoveTree(scratch_);
  }

  std::optional<std::string> saved_;
  std::string scratch_;
};

TEST_F(CreateCopyFileTest, TheFolderIsTmpdirOrTmp) {
  ::unsetenv("TMPDIR");
  EXPECT_STREQ(CopyFileDirectory(), "/tmp");
  // Set but empty: the root folder.
  ::setenv("TMPDIR", "", 1);
  EXPECT_STREQ(CopyFileDirectory(), "/");
  ::setenv("TMPDIR", "/var/spool/x", 1);
  EXPECT_STREQ(CopyFileDirectory(), "/var/spool/x");
}

// Checks that `fd` is a new, empty, owner-only file open for reading and writing, without a
// name, in `dir`.
void ExpectNewCopyFile(int fd, const std::string& dir) {
  struct stat info = {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  char target[4096] = {};
  ASSERT_GT(::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1),
            0);
  EXPECT_EQ(std::string(target).rfind(dir + "/", 0), 0u) << target;
}

TEST_F(CreateCopyFileTest, CreatesUnnamedFilesInTmpdir) {
  ::unsetenv("TMPDIR");
  const int inTmp = CreateCopyFile();
  ASSERT_GE(inTmp, 0);
  ExpectNewCopyFile(inTmp, "/tmp");
  ::close(inTmp);

  ::setenv("TMPDIR", scratch_.c_str(), 1);
  std::set<ino_t> files;
  std::vector<int> fds;
  for (int i = 0; i < 20; ++i) {
    const int fd = CreateCopyFile();
    ASSERT_GE(fd, 0) << "creation " << i;
    ExpectNewCopyFile(fd, scratch_);
    struct stat info = {};
    ::fstat(fd, &info);
    files.insert(info.st_ino);
    fds.push_back(fd);
  }
  EXPECT_EQ(files.size(), 20u) << "each creation makes a file of its own";
  EXPECT_EQ(FolderEntries(scratch_), std::vector<std::string>{});
  for (int fd : fds)
    ::close(fd);

  WriteFile(scratch_ + "/file", "");
  for (const std::string& unusable : {scratch_ + "/missing", scratch_ + "/file"}) {
    ::setenv("TMPDIR", unusable.c_str(), 1);
    EXPECT_EQ(CreateCopyFile(), -1) << unusable;
  }
}

}  // namespace
}  // namespace velmora::test
