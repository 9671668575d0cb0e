// Jobs through the application run as a server (one for the whole program), each printed to a
// loopback listener standing in for the printer:
// - the same page raster and settings give the bytes ppmtovelmora writes, byte for byte;
// - a PDF prints as Ghostscript renders it;
// - a printer that closes mid-job, one that does not answer, a cancel during a page and a
//   document that is not what it claims each end as they must;
// - no job leaves anything behind in the spool or the temporary folder;
// - printers and defaults survive a restart.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/printer_app/app_server.h"
#include "tests/printer_app/raster_files.h"
#include "tests/support/filter_run.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

// The sample printer's A6 raster (its paper-info file), small enough for many jobs.
constexpr int kA6Width = 2475;
constexpr int kA6Height = 3500;
constexpr int kA4Width = 4958;
constexpr int kA4Height = 7017;

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The printer-state-reasons of the printer `uri`.
std::vector<std::string> PrinterReasons(http_t* http, const std::string& uri) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_t* response = cupsDoRequest(http, request, uri.substr(uri.find("/ipp/")).c_str());
  std::vector<std::string> reasons;
  ipp_attribute_t* attr = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD);
  for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i)
    reasons.push_back(ippGetString(attr, i, nullptr));
  ippDelete(response);
  return reasons;
}

// Cancel-Job of job `id` on the printer `uri`.
void CancelJob(http_t* http, const std::string& uri, int id) {
  ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippDelete(cupsDoRequest(http, cancel, uri.substr(uri.find("/ipp/")).c_str()));
}

class AppJobsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<AppServer>();
    listener_ = std::make_unique<JobListener>();
    std::string error;
    if (!server_->Start(&error) || !server_->AddPrinter("office", listener_->Uri(), &error))
      startError_ = error;
  }
  static void TearDownTestSuite() {
    server_.reset();
    listener_.reset();
  }
  void SetUp() override { ASSERT_EQ(startError_, ""); }
  // Every job of a test has ended by its end: nothing of them is left in the spool (but the
  // job's attributes, "*.ipp", which PAPPL keeps for the job history until it cleans its
  // completed jobs) or in the server's temporary folder (which holds its socket).
  void TearDown() override {
    if (!startError_.empty()) return;
    for (const std::string& file : FilesBelow(server_->StateDir() + "/spool")) {
      if (file.size() < 4 || file.compare(file.size() - 4, 4, ".ipp") != 0)
        ADD_FAILURE() << "left in the spool: " << file;
    }
    for (const std::string& file : FilesBelow(server_->TempDir()))
      EXPECT_NE(file.find(".sock"), std::string::npos) << "left in TMPDIR: " << file;
  }

  struct Printed {
    JobStatus status;
    std::string job;  // what the printer received
  };

  // Prints `document` on `printer` (whose stand-in is `listener`) and waits for its end.
  Printed Print(JobListener* listener, const std::string& printer, const std::string& document,
                const std::string& format, const std::string& name,
                const std::map<std::string, std::string>& options = {}) {
    Printed printed;
    const std::size_t before = listener->WaitForJobs(0, 0).size();
    http_t* http = server_->Connect();
    if (http == nullptr) return printed;
    std::string error;
    const int id =
        PrintFile(http, server_->PrinterUri(printer), document, format, name, options, &error);
    EXPECT_NE(id, 0) << error;
    printed.status = WaitForJobEnd(http, server_->PrinterUri(printer), id, 120);
    httpClose(http);
    if (printed.status.state == IPP_JSTATE_COMPLETED ||
        printed.status.state == IPP_JSTATE_CANCELED) {
      const std::vector<std::string> jobs = listener->WaitForJobs(before + 1, 30);
      if (jobs.size() > before) printed.job = jobs[before];
    }
    return printed;
  }

  // What ppmtovelmora_test makes of `pages` with the rc lines `rc` and the job's attributes.
  static std::string FilterJob(const std::vector<std::string>& pages, int width, int height,
                               const std::vector<std::string>& rc, const test::Environment& env) {
    std::string rcText = "[VelmoraSample]\n";
    for (const std::string& line : rc)
      rcText += line + "\n";
    const std::string dir = test::MakeScratchDir("app-identity");
    test::WriteFile(dir + "/job.rc", rcText);
    test::ProcessOptions options;
    options.args = {"-rc", dir + "/job.rc", "-pi", cupstest::TestPrinterDir() + "/paperinfo"};
    for (const std::string& page : pages)
      options.input +=
          "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + page;
    options.env = env;
    const test::ProcessResult result = test::RunProcess(test::FilterProgram(), options);
    test::RemoveTree(dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

  static inline std::unique_ptr<AppServer> server_;
  static inline std::unique_ptr<JobListener> listener_;
  static inline std::string startError_;
};

// The same page raster through the application and through ppmtovelmora, byte for byte, for
// settings that reach every part of the job: the PJL header (media, type and source, duplex,
// quality, colour, vendor options, hold PIN, every output bin, the printer's default one
// writing no bin line), mono conversion, blank-page skipping and both kinds of copies.
TEST_F(AppJobsTest, PagesPrintAsTheFilterPrintsThem) {
  struct Case {
    const char* name;
    RasterType type;
    std::map<std::string, std::string> ipp;
    std::vector<std::string> rc;
    test::Environment env;
    int documentCopies;  // the filter gets the pages this many times over (collated copies)
  };
  const std::vector<Case> cases = {
      {"defaults", RasterType::kSrgb8, {}, {"PageSize=A6"}, {}, 1},
      {"mono-duplex-draft-media-col-auto-bin",
       RasterType::kSrgb8,
       {{"print-color-mode", "monochrome"},
        {"sides", "two-sided-short-edge"},
        {"print-quality", "3"},
        {"output-bin", "auto"},
        {"media-col",
         "{media-size-name=iso_a6_105x148mm media-type=envelope-heavyweight "
         "media-source=by-pass-tray}"}},
       {"PageSize=A6", "KXMonoColor=Mono", "KXDuplex=DuplexTumble", "KXResolution=Normal",
        "MediaType=EnvThick", "InputSlot=MPTray"},
       {{"OUTPUTTRAY", "AUTO"}},
       1},
      {"vendor-options-uncollated-copies",
       RasterType::kSrgb8,
       {{"velmora-toner-save", "on"},
        {"velmora-color-matching", "vivid"},
        {"velmora-brightness", "-3"},
        {"velmora-hold-pin", "4711"},
        {"velmora-skip-blank-pages", "on"},
        {"output-bin", "top"},
        {"copies", "2"},
        {"multiple-document-handling", "separate-documents-uncollated-copies"}},
       {"PageSize=A6", "TonerSaveMode=ON", "KXColorMatching=Vivid", "Brightness=-3", "Copies=2",
        "KXSkipBlank=ON"},
       {{"OUTPUTTRAY", "OFF"}, {"PASSWORD", "4711"}},
       1},
      {"collated-copies", RasterType::kSrgb8, {{"copies", "2"}}, {"PageSize=A6"}, {}, 2},
      {"gray-raster", RasterType::kSgray8, {}, {"PageSize=A6"}, {}, 1},
  };
  const std::vector<std::string> rgbPages = {
      TestPage(kA6Width, kA6Height, 1),
      std::string(static_cast<std::size_t>(kA6Width) * kA6Height * 3, static_cast<char>(255)),
      TestPage(kA6Width, kA6Height, 2)};
  const std::string dir = test::MakeScratchDir("app-identity-docs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = dir + "/" + c.name + ".pwg";
    test::WriteFile(document,
                    PwgRaster(rgbPages, kA6Width, kA6Height, 600, c.type, "iso_a6_105x148mm"));
    std::map<std::string, std::string> ipp = c.ipp;
    if (ipp.count("media-col") == 0) ipp["media"] = "iso_a6_105x148mm";
    const Printed printed =
        Print(listener_.get(), "office", document, "image/pwg-raster", c.name, ipp);
    ASSERT_EQ(printed.status.state, IPP_JSTATE_COMPLETED) << printed.status.message;
    // A gray raster reaches the filter as RGB with three equal bytes per pixel.
    std::vector<std::string> pages;
    for (int copy = 0; copy < c.documentCopies; ++copy)
      pages.insert(pages.end(), rgbPages.begin(), rgbPages.end());
    if (c.type == RasterType::kSgray8) {
      for (std::string& page : pages)
        for (std::size_t i = 0; i < page.size(); i += 3)
          page[i] = page[i + 2] = page[i + 1];
    }
    test::Environment env = c.env;
    env["OWNER"] = cupsUser();
    env["TITLE"] = c.name;
    const std::string expected = FilterJob(pages, kA6Width, kA6Height, c.rc, env);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(printed.job == expected)
        << "the application sent " << printed.job.size() << " bytes, the filter wrote "
        << expected.size() << "; PJL headers:\n"
        << printed.job.substr(0, printed.job.find("@PJL ENTER")) << "\n"
        << expected.substr(0, expected.find("@PJL ENTER"));
  }
  test::RemoveTree(dir);
}

// A PDF is rendered at the page raster of the job's page size and printed as Ghostscript
// renders it; the job is well-formed.
TEST_F(AppJobsTest, PdfPrintsAsGhostscriptRendersIt) {
  const std::string dir = test::MakeScratchDir("app-pdf");
  const std::string pdf = TestPdf(dir);
  const Printed printed = Print(listener_.get(), "office", pdf, "application/pdf", "pdf");
  ASSERT_EQ(printed.status.state, IPP_JSTATE_COMPLETED) << printed.status.message;
  const cupstest::DecodedJob decoded = cupstest::DecodeJob(printed.job);
  ASSERT_EQ(decoded.error, "");
  const std::vector<std::string>& expected = cupstest::GhostscriptPages(pdf, kA4Width, kA4Height);
  ASSERT_EQ(decoded.job.pages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const cupstest::PageDifference difference =
        cupstest::ComparePage(decoded.job.pages[i], expected[i], false);
    EXPECT_TRUE(difference.identical) << "page " << i + 1;
  }
  // page-ranges picks the pages Ghostscript renders.
  const Printed range =
      Print(listener_.get(), "office", pdf, "application/pdf", "range", {{"page-ranges", "2-3"}});
  ASSERT_EQ(range.status.state, IPP_JSTATE_COMPLETED) << range.status.message;
  const cupstest::DecodedJob pages = cupstest::DecodeJob(range.job);
  ASSERT_EQ(pages.error, "");
  ASSERT_EQ(pages.job.pages.size(), 2u);
  EXPECT_TRUE(cupstest::ComparePage(pages.job.pages[0], expected[1], false).identical);
  EXPECT_TRUE(cupstest::ComparePage(pages.job.pages[1], expected[2], false).identical);
  test::RemoveTree(dir);
}

// A document that is not what it claims ends aborted with Ghostscript's reason; a document
// the application cannot recognise is never passed to the printer. Nothing reaches the
// printer in either case.
TEST_F(AppJobsTest, DocumentsThatAreNotWhatTheyClaimAbort) {
  const std::string dir = test::MakeScratchDir("app-bad-docs");
  test::WriteFile(dir + "/text.pdf", "This is plain text, not a PDF.\n");
  test::WriteFile(dir + "/junk.bin", std::string(4096, '\x01'));
  struct Case {
    std::string file;
    std::string format;
    std::string reason;
  };
  for (const Case& c : {Case{"text.pdf", "application/pdf", "Error"},
                        Case{"junk.bin", "application/octet-stream", "format"},
                        Case{"junk.bin", "application/vnd.velmora-pjl", "format"}}) {
    SCOPED_TRACE(c.file);
    const std::size_t before = listener_->WaitForJobs(0, 0).size();
    const Printed printed = Print(listener_.get(), "office", dir + "/" + c.file, c.format, c.file);
    EXPECT_EQ(printed.status.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(printed.status.message.find(c.reason), std::string::npos) << printed.status.message;
    // A connection the printer saw holds no byte.
    for (std::size_t i = before; i < listener_->WaitForJobs(0, 0).size(); ++i)
      EXPECT_EQ(listener_->WaitForJobs(0, 0)[i], "");
  }
  test::RemoveTree(dir);
}

// A printer that closes its connection mid-job: the job ends aborted (never completed) with a
// reason the client can read, and the printer says it is offline.
TEST_F(AppJobsTest, PrinterThatClosesMidJobAbortsTheJob) {
  JobListener closing(3000);
  std::string error;
  ASSERT_TRUE(server_->AddPrinter("closing", closing.Uri(), &error)) << error;
  const std::string dir = test::MakeScratchDir("app-closing");
  const std::string pdf = TestPdf(dir);
  const Printed printed = Print(&closing, "closing", pdf, "application/pdf", "closing");
  EXPECT_EQ(printed.status.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(printed.status.message.find("Writing to the printer failed"), std::string::npos)
      << printed.status.message;
  EXPECT_TRUE(Contains(printed.status.reasons, "aborted-by-system"));
  http_t* http = server_->Connect();
  ASSERT_NE(http, nullptr);
  EXPECT_TRUE(Contains(PrinterReasons(http, server_->PrinterUri("closing")), "offline"));
  httpClose(http);
  test::RemoveTree(dir);
}

// A printer that does not answer holds the job: the job waits with a reason a client can read
// (job-state-reasons printer-stopped, job-state-message), the printer shows offline; once the
// printer answers, the job prints in full (nothing is lost) and both reasons are gone.
TEST_F(AppJobsTest, PrinterThatDoesNotAnswerHoldsTheJob) {
  int port = 0;
  {
    JobListener probe;
    port = probe.port();
  }
  const std::string uri = "socket://127.0.0.1:" + std::to_string(port);
  std::string error;
  ASSERT_TRUE(server_->AddPrinter("away", uri, &error)) << error;
  // A spooled document (a streamed raster would keep the client waiting for the printer).
  const std::string dir = test::MakeScratchDir("app-away");
  const std::string pdf = TestPdf(dir);
  http_t* http = server_->Connect();
  ASSERT_NE(http, nullptr);
  const std::string printer = server_->PrinterUri("away");
  const int id = PrintFile(http, printer, pdf, "application/pdf", "away", {}, &error);
  ASSERT_NE(id, 0) << error;
  JobStatus waiting;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waiting = GetJobStatus(http, printer, id);
  } while (!Contains(waiting.reasons, "printer-stopped") &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(waiting.state, IPP_JSTATE_PROCESSING);
  EXPECT_TRUE(Contains(waiting.reasons, "printer-stopped"));
  EXPECT_NE(waiting.message.find("does not answer"), std::string::npos) << waiting.message;
  EXPECT_TRUE(Contains(PrinterReasons(http, printer), "offline"));
  JobListener back(0, port);
  const JobStatus status = WaitForJobEnd(http, printer, id, 60);
  EXPECT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message;
  EXPECT_FALSE(Contains(status.reasons, "printer-stopped"));
  EXPECT_FALSE(Contains(PrinterReasons(http, printer), "offline"));
  httpClose(http);
  const std::vector<std::string> jobs = back.WaitForJobs(1, 30);
  ASSERT_EQ(jobs.size(), 1u);
  const cupstest::DecodedJob decoded = cupstest::DecodeJob(jobs[0]);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.job.pages.size(), 3u);
  test::RemoveTree(dir);
}

// Cancel-Job while a page streams in: the printer job ends as the filter ends a cancelled
// one (the page before it, the padding, the end of the gzip stream, the trailer).
TEST_F(AppJobsTest, CancelDuringAPageEndsThePrinterJobCleanly) {
  const std::vector<std::string> pages = {TestPage(kA6Width, kA6Height, 3),
                                          TestPage(kA6Width, kA6Height, 4)};
  const std::string raster =
      PwgRaster(pages, kA6Width, kA6Height, 600, RasterType::kSrgb8, "iso_a6_105x148mm");
  const std::size_t before = listener_->WaitForJobs(0, 0).size();
  http_t* http = server_->Connect();
  ASSERT_NE(http, nullptr);
  const std::string uri = server_->PrinterUri("office");
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "cancelled");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "image/pwg-raster");
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "iso_a6_105x148mm");
  ASSERT_EQ(cupsSendRequest(http, request, "/ipp/print/office", CUPS_LENGTH_VARIABLE),
            HTTP_STATUS_CONTINUE);
  // The first page and half of the second, then wait until the second page has begun.
  const std::size_t first =
      PwgRaster({pages[0]}, kA6Width, kA6Height, 600, RasterType::kSrgb8, "iso_a6_105x148mm")
          .size();
  const std::size_t half = first + (raster.size() - first) / 2;
  ASSERT_EQ(cupsWriteRequestData(http, raster.data(), half), HTTP_STATUS_CONTINUE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server_->Log().find("Page 2 raster data") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  http_t* control = server_->Connect();
  ASSERT_NE(control, nullptr);
  // The job is the printer's newest.
  int id = 0;
  for (int candidate = 1; candidate < 1000; ++candidate) {
    const JobStatus status = GetJobStatus(control, uri, candidate);
    if (status.state == 0) break;
    if (status.state == IPP_JSTATE_PROCESSING) id = candidate;
  }
  ASSERT_NE(id, 0);
  CancelJob(control, uri, id);
  (void)cupsWriteRequestData(http, raster.data() + half, raster.size() - half);
  ippDelete(cupsGetResponse(http, "/ipp/print/office"));
  ippDelete(request);
  httpClose(http);
  const JobStatus status = WaitForJobEnd(control, uri, id, 60);
  httpClose(control);
  EXPECT_EQ(status.state, IPP_JSTATE_CANCELED);
  const std::vector<std::string> jobs = listener_->WaitForJobs(before + 1, 30);
  ASSERT_GT(jobs.size(), before);
  const std::string& job = jobs[before];
  const std::string unpadded = cupstest::WithoutCancelPadding(job);
  EXPECT_EQ(job.size(), unpadded.size() + 5768) << "no cancel padding";
  const cupstest::DecodedJob decoded = cupstest::DecodeJob(unpadded);
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.job.pages.size(), 1u);
  test::ProcessOptions check;
  check.args = {"--check", "/dev/stdin"};
  check.input = job;
  EXPECT_EQ(test::RunProcess(VELMORA_JOBINFO, check).exitCode, 0);
}

// Cancel-Job before the first page: as with the filter, which SIGTERM ends before its first
// page with nothing written, the printer gets nothing. Ghostscript, still rendering the first
// page, is stopped at once.
TEST_F(AppJobsTest, CancelBeforeTheFirstPageSendsNothing) {
  JobListener early;
  std::string error;
  ASSERT_TRUE(server_->AddPrinter("early", early.Uri(), &error)) << error;
  const std::string dir = test::MakeScratchDir("app-early-cancel");
  // A first page that takes Ghostscript minutes to render.
  test::WriteFile(dir + "/slow.ps", "%!PS\n0 1 2000000000 { pop } for\nshowpage\n");
  http_t* http = server_->Connect();
  ASSERT_NE(http, nullptr);
  const std::string uri = server_->PrinterUri("early");
  const int id =
      PrintFile(http, uri, dir + "/slow.ps", "application/postscript", "early", {}, &error);
  ASSERT_NE(id, 0) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server_->Log().find("[Job " + std::to_string(id) + "] Started Ghostscript") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CancelJob(http, uri, id);
  EXPECT_EQ(WaitForJobEnd(http, uri, id, 20).state, IPP_JSTATE_CANCELED);
  httpClose(http);
  // PAPPL opened the printer's connection for the job and closes it at the job's end.
  const std::vector<std::string> jobs = early.WaitForJobs(1, 30);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], "");
  test::RemoveTree(dir);
}

// The printers and the defaults an administrator sets survive a restart. Runs last: it
// restarts the server.
TEST_F(AppJobsTest, ZzStateSurvivesARestart) {
  http_t* http = server_->Connect();
  ASSERT_NE(http, nullptr);
  const std::string uri = server_->PrinterUri("office");
  ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "velmora-toner-save-default", nullptr,
               "on");
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-color-mode-default", nullptr,
               "monochrome");
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr,
               "na_letter_8.5x11in");
  ipp_t* response = cupsDoRequest(http, request, "/ipp/print/office");
  ASSERT_EQ(cupsLastError(), IPP_STATUS_OK) << cupsLastErrorString();
  ippDelete(response);
  httpClose(http);

  std::string error;
  ASSERT_TRUE(server_->Restart(&error)) << error;
  http = server_->Connect();
  ASSERT_NE(http, nullptr);
  request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  response = cupsDoRequest(http, request, "/ipp/print/office");
  ASSERT_NE(response, nullptr);
  auto keyword = [&](const char* name) {
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return std::string(attr != nullptr ? ippGetString(attr, 0, nullptr) : "");
  };
  EXPECT_EQ(keyword("velmora-toner-save-default"), "on");
  EXPECT_EQ(keyword("print-color-mode-default"), "monochrome");
  EXPECT_EQ(keyword("media-default"), "na_letter_8.5x11in");
  ippDelete(response);
  httpClose(http);
}

}  // namespace
}  // namespace velmora::apptest
