// Jobs printed through a real cupsd: the scheduler runs from a folder of the test's own,
// unprivileged, listening only on a Unix socket there, with a file: device. A queue made from
// the sample printer's PPD prints the test document with lp under several option sets; each
// captured job is decoded by the job reader and libcups and compared with Ghostscript's own
// rendering of the document, and CUPS's page accounting must count its pages. A job cancelled
// while it prints leaves no process and no temporary file behind.
#include <cups/cups.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cups/media_names.h"
#include "settings/printer_description.h"
#include "tests/cups/cups_support.h"
#include "tests/cups/test_scheduler.h"
#include "tests/support/cancel_job.h"
#include "tests/support/filter_run.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQueue = "velmora";

using JobState = SchedulerJob;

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
    std::string error;
    const int id = scheduler_->Print(kQueue, "CUPS test", Document(), lpArgs, &error);
    if (id == 0) ADD_FAILURE() << error;
    return id;
  }

  // Waits until the job has ended (completed, cancelled or aborted).
  JobState WaitForEnd(int id, int seconds = 120) const {
    return scheduler_->WaitForEnd(id, seconds);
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

// The IPP attributes of a queue, as the scheduler tells a client.
struct QueueAttributes {
  std::map<std::string, std::vector<std::string>> values;  // keywords, or enums as numbers
  std::string text(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() || found->second.empty() ? "" : found->second[0];
  }
};

QueueAttributes GetQueueAttributes(const Scheduler& scheduler, const std::string& queue) {
  QueueAttributes attributes;
  http_t* http = scheduler.Connect();
  if (http == nullptr) return attributes;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  if (ipp_t* response = cupsDoRequest(http, request, "/")) {
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
         a = ippNextAttribute(response)) {
      if (ippGetName(a) == nullptr) continue;
      std::vector<std::string>& values = attributes.values[ippGetName(a)];
      for (int i = 0; i < ippGetCount(a); ++i) {
        const ipp_tag_t tag = ippGetValueTag(a);
        if (tag == IPP_TAG_ENUM || tag == IPP_TAG_INTEGER) {
          values.push_back(std::to_string(ippGetInteger(a, i)));
        } else if (tag == IPP_TAG_RESOLUTION) {
          ipp_res_t units;
          int y = 0;
          values.push_back(std::to_string(ippGetResolution(a, i, &y, &units)));
        } else if (const char* text = ippGetString(a, i, nullptr)) {
          values.push_back(text);
        }
      }
    }
    ippDelete(response);
  }
  httpClose(http);
  return attributes;
}

// What the scheduler tells IPP clients about a queue is the model's description: the PPD's
// defaults are the advertised defaults, and every choice has a keyword of its own. Checked for
// the sample and for a model whose defaults CUPS does not advertise as its own (monochrome,
// the lower quality, long-edge duplex, Letter, thick paper from tray 2).
TEST_F(SchedulerTest, AdvertisedIppDefaultsAndChoicesAreTheModelsDescription) {
  const std::string other = "Other-" + std::to_string(::getpid());
  const std::string model = test::AdminPrintersDir() + "/" + other;
  fs::copy(TestPrinterDir(), model, fs::copy_options::recursive);
  test::WriteFile(model + "/printer.rc",
                  "[" + other +
                      "]\nPageSize=Letter\nKXMonoColor=Mono\nKXResolution=Normal\n"
                      "KXDuplex=DuplexNoTumble\nMediaType=Thick\nInputSlot=Tray2\n");
  const std::string ppd = scheduler_->dir() + "/other.ppd";
  test::ProcessOptions made;
  made.args = {"-printers", test::TestPrintersPath(), "-filter", test::FilterProgram(), "-o", ppd,
               other};
  ASSERT_EQ(test::RunProcess(VelmoraPpd(), made).exitCode, 0);
  const test::ProcessResult added = scheduler_->Client(
      "lpadmin", {"-p", "other", "-E", "-v", "file:" + scheduler_->dir() + "/other.prn", "-P", ppd,
                  "-o", "printer-error-policy=abort-job"});
  ASSERT_EQ(added.exitCode, 0) << added.err;

  PrintersPath path;
  ASSERT_TRUE(path.Parse(test::TestPrintersPath()));
  for (const auto& [queue, name] : {std::pair<std::string, std::string>{kQueue, "VelmoraSample"},
                                    std::pair<std::string, std::string>{"other", other}}) {
    SCOPED_TRACE(queue);
    PrinterDescription description;
    char error[kDescriptionErrorSize] = {};
    ASSERT_TRUE(LoadPrinterDescription(path, name, &description, error)) << error;
    cups::NamePageSizes(&description);
    const QueueAttributes got = GetQueueAttributes(*scheduler_, queue);

    EXPECT_EQ(got.text("media-default"), description.DefaultPageSize().pwgName);
    std::vector<std::string> media;
    for (const PageSize& size : description.pageSizes) {
      if (size.printable()) media.push_back(size.pwgName);
    }
    EXPECT_EQ(got.values.at("media-supported"), media);
    EXPECT_EQ(got.text("printer-resolution-default"), std::to_string(description.resolution));
    EXPECT_EQ(got.text("printer-device-id"), description.deviceId);

    // Each option's keywords, in choice order, and its default where CUPS advertises one.
    const std::map<std::string, std::string> numbers = {
        {"draft", "3"}, {"normal", "4"}, {"high", "5"}};
    for (const OptionMeaning& option : PrinterOptions()) {
      if (option.ipp == nullptr || option.choices.empty() ||
          option.row == RowNumber(Row::kPageSize) || option.ppd == nullptr ||
          std::string(option.ipp).rfind("velmora-", 0) == 0) {
        continue;
      }
      SCOPED_TRACE(option.ipp);
      const bool quality = option.row == RowNumber(Row::kResolution);
      std::vector<std::string> keywords;
      for (std::size_t i = 0; i < option.choices.size(); ++i) {
        const std::string keyword = IppChoiceKeyword(description, option, static_cast<int>(i));
        keywords.push_back(quality ? numbers.at(keyword) : keyword);
      }
      const std::string chosen =
          keywords[static_cast<std::size_t>(DefaultChoice(description, option))];
      const std::string attribute = option.ipp;
      if (attribute == "print-color-mode") {
        // CUPS offers colour and monochrome; the third choice is the PPD's alone.
        for (const std::string& offered : got.values.at(attribute + "-supported"))
          EXPECT_NE(std::find(keywords.begin(), keywords.end(), offered), keywords.end())
              << offered;
      } else {
        std::vector<std::string> offered = got.values.at(attribute + "-supported");
        std::sort(offered.begin(), offered.end());
        std::sort(keywords.begin(), keywords.end());
        EXPECT_EQ(offered, keywords);
      }
      if (got.values.count(attribute + "-default") != 0) {
        EXPECT_EQ(got.text(attribute + "-default"), chosen);
      }
    }
  }

  // A client that sends the advertised defaults prints what lp without options prints; one
  // that sends a quality no choice answers to is refused, and nothing reaches the printer.
  const std::string out = scheduler_->dir() + "/other.prn";
  std::string headers[2];
  for (int i = 0; i < 2; ++i) {
    std::error_code ignored;
    fs::remove(out, ignored);
    std::vector<std::string> args = {"-d", "other", "-o", "media=na_letter_8.5x11in"};
    if (i == 1)
      args.insert(args.end(), {"-o", "print-quality=4", "-o", "print-color-mode=monochrome", "-o",
                               "sides=two-sided-long-edge"});
    args.push_back(Document());
    const test::ProcessResult lp = scheduler_->Client("lp", args);
    ASSERT_EQ(lp.exitCode, 0) << lp.err;
    const int id = std::atoi(lp.out.c_str() + lp.out.rfind('-') + 1);
    ASSERT_EQ(WaitForEnd(id).state, IPP_JSTATE_COMPLETED) << JobLog(id);
    const DecodedJob decoded = DecodeJob(test::ReadFile(out));
    ASSERT_EQ(decoded.error, "") << JobLog(id);
    headers[i] = decoded.job.header;
  }
  EXPECT_EQ(headers[1], headers[0]);
  for (const char* line :
       {"@PJL SET APTMODE=OFF", "@PJL SET RENDERMODE=GRAYSCALE", "@PJL SET BINDING=LONGEDGE",
        "@PJL SET MEDIATYPE=THICK", "@PJL SET SOURCETRAY=TRAY2", "@PJL SET PAPER=LETTER"}) {
    EXPECT_NE(headers[0].find(std::string(line) + "\n"), std::string::npos) << line;
  }
  std::error_code ignored;
  fs::remove(out, ignored);
  const test::ProcessResult refused =
      scheduler_->Client("lp", {"-d", "other", "-o", "print-quality=3", Document()});
  ASSERT_EQ(refused.exitCode, 0) << refused.err;
  const int id = std::atoi(refused.out.c_str() + refused.out.rfind('-') + 1);
  const int state = WaitForEnd(id).state;
  EXPECT_TRUE(state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_ABORTED) << state;
  // The scheduler hands the filter the PPD choice it maps draft to, which the PPD lacks.
  EXPECT_NE(JobLog(id).find("cupsPrintQuality=Draft: not a choice of this printer (Normal, High)"),
            std::string::npos)
      << JobLog(id);
  EXPECT_EQ(test::ReadFile(out), "");
  scheduler_->Client("lpadmin", {"-x", "other"});
  test::RemoveTree(model);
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
