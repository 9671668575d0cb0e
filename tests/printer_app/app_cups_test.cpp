// CUPS printing to the application: a real cupsd of the test's own (unprivileged, on a Unix
// socket in its folder) with an IPP Everywhere queue ("-m everywhere") pointing at a printer of
// the application, which prints to a loopback listener standing in for the printer. Each job
// lp sends is checked by velmora-jobinfo and decodes to Ghostscript's rendering of the
// document. The time from lp to the last byte at the listener is measured for a 10-page PDF,
// beside the same document through the CUPS driver (pdftovelmora and the sample PPD).
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/cups/test_scheduler.h"
#include "tests/printer_app/app_server.h"
#include "tests/printer_app/raster_files.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

// True once the queue's PPD is made and the queue offers colour from it.
bool QueueReady(const cupstest::Scheduler& cupsd, const std::string& queue) {
  if (test::ReadFile(cupsd.dir() + "/ppd/" + queue + ".ppd").find("*ColorModel") ==
      std::string::npos)
    return false;
  http_t* http = cupsd.Connect();
  if (http == nullptr) return false;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  bool ready = false;
  if (ipp_t* response = cupsDoRequest(http, request, "/")) {
    ipp_attribute_t* modes =
        ippFindAttribute(response, "print-color-mode-default", IPP_TAG_KEYWORD);
    ready = modes != nullptr && std::string(ippGetString(modes, 0, nullptr)) == "color";
    ippDelete(response);
  }
  httpClose(http);
  return ready;
}

class AppCupsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = std::make_unique<AppServer>();
    cupsd_ = std::make_unique<cupstest::Scheduler>();
    listener_ = std::make_unique<JobListener>();
    std::string error;
    if (!app_->Start(&error) || !app_->AddPrinter("office", listener_->Uri(), &error) ||
        !cupsd_->Start(&error)) {
      startError_ = error;
      return;
    }
    const test::ProcessResult added = cupsd_->Client(
        "lpadmin", {"-p", "Office", "-E", "-v", app_->PrinterUri("office"), "-m", "everywhere"});
    if (added.exitCode != 0) {
      startError_ = "lpadmin: " + added.out + added.err;
      return;
    }
    // The scheduler makes the queue's PPD from the printer's attributes in the background:
    // the queue prints as the printer describes itself once its options are there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QueueReady(*cupsd_, "Office")) {
      if (std::chrono::steady_clock::now() > deadline) {
        startError_ = "the everywhere queue does not become ready";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  static void TearDownTestSuite() {
    cupsd_.reset();
    app_.reset();
    listener_.reset();
  }
  void SetUp() override { ASSERT_EQ(startError_, ""); }

  static inline std::unique_ptr<AppServer> app_;
  // lp of `document` on `queue`; the job id, or 0 (a failure of the test).
  static int Print(const std::string& queue, const std::string& document,
                   const std::vector<std::string>& lpArgs) {
    std::string error;
    const int id = cupsd_->Print(queue, "app", document, lpArgs, &error);
    if (id == 0) ADD_FAILURE() << error;
    return id;
  }

  static inline std::unique_ptr<cupstest::Scheduler> cupsd_;
  static inline std::unique_ptr<JobListener> listener_;
  static inline std::string startError_;
};

TEST_F(AppCupsTest, EverywhereQueuePrintsThroughTheApplication) {
  struct Case {
    const char* name;
    std::vector<std::string> lpArgs;
    int width;
    int height;
    bool gray;
    std::string pjl;
  };
  const std::vector<Case> cases = {
      {"colour", {}, 4958, 7017, false, "@PJL SET RENDERMODE=COLOR"},
      {"mono",
       {"-o", "print-color-mode=monochrome"},
       4958,
       7017,
       true,
       "@PJL SET RENDERMODE=GRAYSCALE"},
      {"duplex",
       {"-o", "sides=two-sided-long-edge"},
       4958,
       7017,
       false,
       "@PJL SET BINDING=LONGEDGE"},
      {"letter", {"-o", "media=na_letter_8.5x11in"}, 5100, 6600, false, "@PJL SET PAPER=LETTER"},
  };
  // The CUPS tests' PostScript document: the scheduler makes PDF of it, the application renders
  // that PDF; Ghostscript's rendering of the document is the reference.
  const std::string document = cupstest::Document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = listener_->WaitForJobs(0, 0).size();
    const int id = Print("Office", document, c.lpArgs);
    ASSERT_GT(id, 0);
    ASSERT_EQ(cupsd_->WaitForEnd(id, 180).state, IPP_JSTATE_COMPLETED) << cupsd_->ErrorLog();
    const std::vector<std::string> jobs = listener_->WaitForJobs(before + 1, 60);
    ASSERT_GT(jobs.size(), before) << app_->Log();
    const std::string& job = jobs[before];
    test::ProcessOptions check;
    check.args = {"--check", "/dev/stdin"};
    check.input = job;
    const test::ProcessResult checked = test::RunProcess(VELMORA_JOBINFO, check);
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    const cupstest::DecodedJob decoded = cupstest::DecodeJob(job);
    ASSERT_EQ(decoded.error, "");
    EXPECT_NE(decoded.job.header.find(c.pjl + "\n"), std::string::npos) << decoded.job.header;
    // CUPS sends the PDF its own PDF stage made, fitted to the PWG size of the paper (A4 is
    // 595.28 x 841.89 points there, 595 x 842 in the printer's files), so the pages match
    // Ghostscript's rendering of the document in every 16 x 16 block, not pixel for pixel.
    const std::vector<std::string>& pages = cupstest::GhostscriptPages(document, c.width, c.height);
    ASSERT_EQ(decoded.job.pages.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const jobreader::Page& page = decoded.job.pages[i];
      ASSERT_EQ(page.width, static_cast<std::uint32_t>(c.width));
      ASSERT_EQ(page.height, static_cast<std::uint32_t>(c.height));
      ASSERT_EQ(page.bitsPerPixel, c.gray ? 8u : 24u);
      const cupstest::PageDifference difference = cupstest::ComparePage(page, pages[i], c.gray);
      EXPECT_LT(difference.differentPixels, 0.05) << "page " << i + 1;
    }
  }
}

// lp to the last byte at the printer for a 10-page PDF: through the application, and through
// the CUPS driver's queue. Printed for the record; no limit is asserted.
TEST_F(AppCupsTest, TenPagePdfTiming) {
  const std::string dir = test::MakeScratchDir("app-cups-timing");
  const std::string source = TestPdf(dir);
  const std::string twelve = dir + "/twelve-pages.pdf";
  const std::string pdf = dir + "/ten-pages.pdf";
  test::ProcessOptions gs;
  gs.args = {
      "-q",   "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + twelve,
      source, source,    source,    source};
  ASSERT_EQ(test::RunProcess(cupstest::Program("gs"), gs).exitCode, 0);
  gs.args = {"-q",
             "-dSAFER",
             "-dBATCH",
             "-dNOPAUSE",
             "-sDEVICE=pdfwrite",
             "-dFirstPage=1",
             "-dLastPage=10",
             "-sOutputFile=" + pdf,
             twelve};
  ASSERT_EQ(test::RunProcess(cupstest::Program("gs"), gs).exitCode, 0);

  // CUPS' socket backend asks the printer for its supplies over SNMP before it connects; the
  // listener has no SNMP agent, so each query would wait for its timeout (about 3 s per job)
  // that a real printer answers at once. The application's device asks nothing.
  JobListener driverListener;
  const test::ProcessResult added =
      cupsd_->Client("lpadmin", {"-p", "Driver", "-E", "-v", driverListener.Uri() + "/?snmp=false",
                                 "-P", cupstest::TestPpd()});
  ASSERT_EQ(added.exitCode, 0) << added.err;

  struct Queue {
    const char* name;
    JobListener* listener;
  };
  for (const Queue& queue : {Queue{"Office", listener_.get()}, Queue{"Driver", &driverListener}}) {
    const std::size_t before = queue.listener->WaitForJobs(0, 0).size();
    const auto start = std::chrono::steady_clock::now();
    const int id = Print(queue.name, pdf, {});
    ASSERT_GT(id, 0);
    ASSERT_EQ(cupsd_->WaitForEnd(id, 300).state, IPP_JSTATE_COMPLETED) << cupsd_->ErrorLog();
    const std::vector<std::string> jobs = queue.listener->WaitForJobs(before + 1, 120);
    ASSERT_GT(jobs.size(), before);
    const double seconds =
        std::chrono::duration<double>(queue.listener->lastByte() - start).count();
    const cupstest::DecodedJob decoded = cupstest::DecodeJob(jobs[before]);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.job.pages.size(), 10u);
    std::printf("[ timing   ] %s queue: lp to the last byte of a 10-page PDF %.2f s (%zu bytes)\n",
                queue.name, seconds, jobs[before].size());
  }
  test::RemoveTree(dir);
}

}  // namespace
}  // namespace velmora::apptest
