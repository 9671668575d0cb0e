// pdftovelmora run as CUPS runs it, without a scheduler: the job's options over the PPD's
// defaults reach the printer job, pages equal Ghostscript's own rendering of the document,
// copies come in the right order, and the PAGE lines count exactly the pages the printer
// gets (also when copies cannot be made). Failures end in ERROR lines that say why
// (Ghostscript's own reason for a document it cannot render), a cancel is a cancel at any
// moment, and no temporary file is left, not even when descriptors run out. Also the
// cupsfilter -e path with the PPD's filter chain.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/cancel_job.h"
#include "tests/support/debug_log_aside.h"
#include "tests/support/filter_run.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {
namespace {

struct Size {
  int width;
  int height;
};
constexpr Size kA4 = {4958, 7017};
constexpr Size kLetter = {5100, 6600};
constexpr Size kA5Rotated = {4958, 3500};

class FilterTest : public testing::Test {
 protected:
  void SetUp() override { tmp_ = MakeTempDir("velmora-filter"); }
  void TearDown() override { test::RemoveTree(tmp_); }

  test::ProcessOptions Options(const std::string& copies, const std::string& options,
                               const std::string& ppd) const {
    test::ProcessOptions run;
    run.args = {"7", "alice", "Test job", copies, options};
    run.env["PPD"] = ppd;
    run.env["TMPDIR"] = tmp_;
    run.env["VELMORA_FILTER"] = std::nullopt;
    return run;
  }
  test::ProcessResult Run(const std::string& copies, const std::string& options,
                          const std::string& ppd = TestPpd()) const {
    test::ProcessOptions run = Options(copies, options, ppd);
    run.args.push_back(Document());
    return test::RunProcess(PdfToVelmora(), run);
  }
  // A copy of the test PPD with some lines replaced.
  std::string EditedPpd(const std::vector<std::pair<std::string, std::string>>& replace,
                        const std::string& from = TestPpd()) const {
    std::string ppd = test::ReadFile(from);
    std::string edited;
    std::istringstream in(ppd);
    for (std::string line; std::getline(in, line);) {
      for (const auto& [prefix, replacement] : replace) {
        if (line.rfind(prefix, 0) == 0) line = replacement;
      }
      edited += line + "\n";
    }
    const std::string path = tmp_ + "/edited.ppd";
    test::WriteFile(path, edited);
    return path;
  }
  // The test PPD for a printer of the test printers folder (pages of a few pixels, which
  // Ghostscript renders at once).
  std::string PpdFor(const test::TestPrinter& printer) const {
    return EditedPpd(
        {{"*VelmoraPrinterName:", "*VelmoraPrinterName: \"" + printer.name() + "\""},
         {"*VelmoraPaperInfo:", "*VelmoraPaperInfo: \"" + printer.paperInfoPath() + "\""}});
  }
  // Nothing of the job may be left in its TMPDIR (the test's own files aside).
  void ExpectTmpClean() const {
    for (const std::string& entry : test::FolderEntries(tmp_)) {
      if (entry == "edited.ppd" || entry.rfind("test-", 0) == 0) continue;
      ADD_FAILURE() << "left in TMPDIR: " << entry;
    }
  }
  // The test document as PDF, made by Ghostscript into TMPDIR (with a password when given).
  std::string DocumentPdf(const std::string& name, const std::string& password = "") const {
    const std::string path = tmp_ + "/test-" + name + ".pdf";
    test::ProcessOptions options;
    options.args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
    if (!password.empty()) {
      options.args.push_back("-sOwnerPassword=owner-" + password);
      options.args.push_back("-sUserPassword=" + password);
    }
    options.args.push_back("-sOutputFile=" + path);
    options.args.push_back(Document());
    const test::ProcessResult made = test::RunProcess(Program("gs"), options);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
  }

  std::string tmp_;
};

struct OptionCase {
  const char* name;
  const char* copies;
  const char* options;
  Size size;
  bool gray;
  bool comparePages;       // the options change the pages (not only the PJL header)
  std::vector<int> order;  // document pages in the order printed
  std::vector<std::string> pjl;
};

TEST_F(FilterTest, JobOptionsOverPpdDefaultsGiveExactPages) {
  const std::vector<OptionCase> cases = {
      {"defaults: colour A4",
       "1",
       "",
       kA4,
       false,
       true,
       {0, 1, 2},
       {"@PJL SET PAPER=A4", "@PJL SET RENDERMODE=COLOR", "@PJL SET COLORADAPT=ON",
        "@PJL SET APTMODE=ON", "@PJL SET DUPLEX=OFF", "@PJL SET USERNAME=\"alice\"",
        "@PJL SET JOBNAME=\"Test job\"", "@PJL SET HOLD=OFF", "@PJL SET SOURCETRAY=AUTO"}},
      {"mono",
       "1",
       "ColorModel=Gray",
       kA4,
       true,
       true,
       {0, 1, 2},
       {"@PJL SET RENDERMODE=GRAYSCALE"}},
      {"colour without adaptation",
       "1",
       "ColorModel=FullColor",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET RENDERMODE=COLOR", "@PJL SET COLORADAPT=OFF"}},
      {"duplex long edge",
       "1",
       "Duplex=DuplexNoTumble",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET DUPLEX=ON", "@PJL SET BINDING=LONGEDGE"}},
      {"IPP sides",
       "1",
       "sides=two-sided-short-edge",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET BINDING=SHORTEDGE"}},
      {"media type, tray and output bin",
       "1",
       "MediaType=Thick InputSlot=Tray2 OutputBin=Upper",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET MEDIATYPE=THICK", "@PJL SET SOURCETRAY=TRAY2", "@PJL SET OUTBIN=UPPER",
        "@PJL SET FINISH=NONE"}},
      {"manual feed",
       "1",
       "InputSlot=Manual",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET MANUALFEED=ON"}},
      {"Letter",
       "1",
       "PageSize=Letter",
       kLetter,
       false,
       true,
       {0, 1, 2},
       {"@PJL SET PAPER=LETTER"}},
      {"IPP media",
       "1",
       "media=Letter",
       kLetter,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET PAPER=LETTER"}},
      {"renamed size",
       "1",
       "PageSize=A5Rotated",
       kA5Rotated,
       false,
       true,
       {0, 1, 2},
       {"@PJL SET PAPER=A5L"}},
      {"quality, toner save and colour adjustments",
       "1",
       "cupsPrintQuality=Draft TonerSaveMode=ON KXColorMatching=Vivid Brightness=-3 "
       "Contrast=Custom.250 KXGray=ON",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET APTMODE=OFF", "@PJL SET ECONOMODE=ON", "@PJL SET COLORMODE=VIVID",
        "@PJL SET IMPROVEGRAY=ON", "@PJL SET BRIGHTNESS=-3", "@PJL SET CONTRAST=250"}},
      {"private job",
       "1",
       "HoldKey=Custom.4321",
       kA4,
       false,
       false,
       {0, 1, 2},
       {"@PJL SET HOLD=STORE", "@PJL SET HOLDKEY=4321"}},
      {"uncollated copies", "2", "", kA4, false, true, {0, 0, 1, 1, 2, 2}, {}},
      {"collated copies", "2", "Collate=True", kA4, false, true, {0, 1, 2, 0, 1, 2}, {}},
      {"collated copies by IPP",
       "3",
       "multiple-document-handling=separate-documents-collated-copies ColorModel=Gray",
       kA4,
       true,
       true,
       {0, 1, 2, 0, 1, 2, 0, 1, 2},
       {}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ProcessResult result = Run(c.copies, c.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectTmpClean();
    EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
    const std::vector<std::string> pageLines = PageLines(result.err);
    EXPECT_EQ(pageLines.size(), c.order.size()) << result.err;
    const DecodedJob decoded = DecodeJob(result.out);
    ASSERT_EQ(decoded.error, "");
    for (const std::string& line : c.pjl) {
      EXPECT_NE(decoded.job.header.find(line + "\n"), std::string::npos) << line << " not in\n"
                                                                         << decoded.job.header;
    }
    ASSERT_EQ(decoded.job.pages.size(), c.order.size());
    if (!c.comparePages) continue;
    const std::vector<std::string>& pages =
        GhostscriptPages(Document(), c.size.width, c.size.height);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const PageDifference difference =
          ComparePage(decoded.job.pages[i], pages[static_cast<std::size_t>(c.order[i])], c.gray);
      EXPECT_TRUE(difference.identical) << "page " << i + 1 << " differs in "
                                        << difference.differentPixels * 100 << "% of its pixels";
    }
  }
}

TEST_F(FilterTest, ReadsTheDocumentFromStandardInput) {
  test::ProcessOptions run = Options("1", "ColorModel=Gray", TestPpd());
  run.input = test::ReadFile(Document());
  const test::ProcessResult result = test::RunProcess(PdfToVelmora(), run);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(PageLines(result.err),
            (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1", "PAGE: 3 1"}));
  const DecodedJob decoded = DecodeJob(result.out);
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.job.pages.size(), 3u);
  const std::vector<std::string>& pages = GhostscriptPages(Document(), kA4.width, kA4.height);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(ComparePage(decoded.job.pages[i], pages[i], true).identical) << "page " << i + 1;
  ExpectTmpClean();
}

// The last ERROR line is the one CUPS shows the user: it must say why.
std::string LastErrorLine(const std::string& err) {
  std::string last;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ERROR: ", 0) == 0) last = line;
  }
  return last;
}

TEST_F(FilterTest, FailuresEndInErrorLines) {
  test::TestPrinter brokenArea;  // a printer of the test printers folder, 8 x 4 pixel A4
  test::WriteFile(brokenArea.inf() + "/ImagingArea", "A4:\t12\t12\n");
  test::TestPrinter noA4({}, {test::PaperSize{"Letter", 8, 4, 612, 792}});
  const std::string broken = brokenArea.dir() + "/broken.ps";
  test::WriteFile(broken, "%!PS\n/notAnOperator cvx exec\nshowpage\n");
  // PDF files that Ghostscript renders no page of, each for a reason of its own.
  const std::string pdf = test::ReadFile(DocumentPdf("whole"));
  const std::string truncated = tmp_ + "/test-truncated.pdf";
  test::WriteFile(truncated, pdf.substr(0, pdf.size() / 3));
  std::string noCatalog = pdf;
  const std::size_t catalog = noCatalog.find("/Catalog");
  ASSERT_NE(catalog, std::string::npos);
  noCatalog.replace(catalog, 8, "/Catalox");
  const std::string corrupt = tmp_ + "/test-corrupt.pdf";
  test::WriteFile(corrupt, noCatalog);
  const std::string encrypted = DocumentPdf("encrypted", "secret");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> ppdEdits;  // empty: the test PPD
    bool noPpd;
    std::string document;
    std::vector<std::string> errors;  // each must appear on an ERROR line, the last on the last
  };
  const std::vector<Case> cases = {
      {"no PPD", {}, true, Document(), {"ERROR: No PPD"}},
      {"not a Velmora PPD",
       {{"*VelmoraPrinterName:", "*% no printer name"}},
       false,
       Document(),
       {"ERROR: The PPD has no *VelmoraPrinterName"}},
      {"model in no printers folder",
       {{"*VelmoraPrinterName:", "*VelmoraPrinterName: \"NoSuchPrinter\""}},
       false,
       Document(),
       {"ERROR: The printer model: no printers folder holds the model NoSuchPrinter"}},
      {"malformed ImagingArea line",
       {{"*VelmoraPrinterName:", "*VelmoraPrinterName: \"" + brokenArea.name() + "\""}},
       false,
       Document(),
       {"ERROR: The printer " + brokenArea.name() +
        " cannot print A4: its inf/ImagingArea line is malformed"}},
      {"no paper-info record for the page size",
       {{"*VelmoraPrinterName:", "*VelmoraPrinterName: \"" + noA4.name() + "\""}},
       false,
       Document(),
       {"ERROR: The printer " + noA4.name() +
        " cannot print A4: the paper-info file has no record for it"}},
      // Ghostscript's own first message is the job's ERROR line.
      {"PostScript that Ghostscript cannot run",
       {},
       false,
       broken,
       {"ERROR: Ghostscript: Error: /undefined in notAnOperator"}},
      {"truncated PDF",
       {},
       false,
       truncated,
       {"ERROR: Ghostscript: Catalog dictionary not located in file"}},
      {"PDF without a catalog",
       {},
       false,
       corrupt,
       {"ERROR: Ghostscript: Error: Couldn't initialise file"}},
      {"encrypted PDF",
       {},
       false,
       encrypted,
       {"ERROR: Ghostscript: This file requires a password for access"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ppd = c.ppdEdits.empty() ? TestPpd() : EditedPpd(c.ppdEdits);
    test::ProcessOptions run = Options("1", "", ppd);
    if (c.noPpd) run.env["PPD"] = std::nullopt;
    run.args.push_back(c.document);
    const test::ProcessResult result = test::RunProcess(PdfToVelmora(), run);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "");
    for (const std::string& error : c.errors)
      EXPECT_NE(result.err.find(error), std::string::npos) << error << " not in\n" << result.err;
    EXPECT_EQ(LastErrorLine(result.err).rfind(c.errors.back(), 0), 0u) << result.err;
    EXPECT_EQ(("\n" + result.err).find("\nERROR: No pages found!"), std::string::npos)
        << result.err;
    EXPECT_EQ(("\n" + result.err).find("\nError: "), std::string::npos) << "untranslated\n"
                                                                        << result.err;
    ExpectTmpClean();
  }
}

// A model at 1200 dpi (the fixture tests/data/printers/Velmora1200, copied under a name of the
// test's own into the administrator's folder): velmora-ppd writes its resolution into the PPD,
// the CUPS filter has Ghostscript render at it, and the page headers of the filter's job say
// 1200 x 1200 dpi over rasters twice the size of the sample's.
TEST_F(FilterTest, APrinterAt1200DpiPrintsThroughTheCupsFilter) {
  const std::string name = "Velmora1200-" + std::to_string(::getpid());
  const std::string model = test::AdminPrintersDir() + "/" + name;
  std::filesystem::copy(SourceDir() + "/tests/data/printers/Velmora1200", model,
                        std::filesystem::copy_options::recursive);
  test::WriteFile(model + "/printer.rc", "[" + name + "]\n");
  test::ProcessOptions made;
  made.args = {"-printers", test::TestPrintersPath(), "-filter", test::FilterProgram(),
               "-o",        tmp_ + "/1200.ppd",       name};
  const test::ProcessResult written = test::RunProcess(VelmoraPpd(), made);
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_NE(test::ReadFile(tmp_ + "/1200.ppd").find("*DefaultResolution: 1200dpi\n"),
            std::string::npos);

  const test::ProcessResult result = Run("1", "PageSize=3x5", tmp_ + "/1200.ppd");
  test::RemoveTree(model);
  std::filesystem::remove(tmp_ + "/1200.ppd");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const DecodedJob decoded = DecodeJob(result.out);
  ASSERT_EQ(decoded.error, "");
  EXPECT_NE(decoded.job.header.find("@PJL SET PAPER=P3X5\n"), std::string::npos);
  const std::vector<std::string>& pages = GhostscriptPages(Document(), 3600, 6000, 1200);
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(decoded.job.pages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const jobreader::Page& page = decoded.job.pages[i];
    EXPECT_EQ(jobreader::BigEndian32(page.header, 276), 1200u);  // HWResolution
    EXPECT_EQ(jobreader::BigEndian32(page.header, 280), 1200u);
    EXPECT_EQ(jobreader::BigEndian32(page.header, 352), 216u);  // PageSize in points
    EXPECT_EQ(page.width, 3600u);
    EXPECT_EQ(page.height, 6000u);
    EXPECT_TRUE(ComparePage(page, pages[i], false).identical) << "page " << i + 1;
  }
  ExpectTmpClean();
}

// A test printer with an 8 x 4 pixel A4 and its PPD: jobs render in no time, so a table of
// options can look at the PJL header of each.
class SmallPrinterTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    printer_ = std::make_unique<test::TestPrinter>();
    ppd_ = printer_->dir() + "/small.ppd";
    test::ProcessOptions made;
    made.args = {"-printers",     test::TestPrintersPath(), "-rc", printer_->rcPath(),
                 "-filter",       test::FilterProgram(),    "-o",  ppd_,
                 printer_->name()};
    const test::ProcessResult written = test::RunProcess(VelmoraPpd(), made);
    ASSERT_EQ(written.exitCode, 0) << written.err;
  }
  test::ProcessResult RunSmall(const std::string& options) const { return Run("1", options, ppd_); }

  std::unique_ptr<test::TestPrinter> printer_;
  std::string ppd_;
};

// IPP attributes choose the choice whose keyword the model's description gives them, so a
// client that sends what CUPS advertises as the default prints what lp prints without options;
// the job's PPD options win over them, and the rc value names of the choices still work.
TEST_F(SmallPrinterTest, IppValuesChooseTheChoicesOfTheirKeywords) {
  const test::ProcessResult plain = RunSmall("");
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string defaults = DecodeJob(plain.out).job.header;
  struct Case {
    const char* options;
    std::vector<std::string> pjl;  // "": the header of a job without options
  };
  const std::vector<Case> cases = {
      {"print-quality=4 print-color-mode=color", {""}},
      {"print-quality=normal", {""}},
      {"print-quality=3", {"@PJL SET APTMODE=OFF"}},
      {"print-color-mode=monochrome", {"@PJL SET RENDERMODE=GRAYSCALE"}},
      {"media-type=envelope-heavyweight", {"@PJL SET MEDIATYPE=ENVTHICK"}},
      {"media-type=envelope-lightweight", {"@PJL SET MEDIATYPE=ENVTHIN"}},
      {"media-type=com.velmora-extra-heavyweight", {"@PJL SET MEDIATYPE=THICK2"}},
      {"media-source=by-pass-tray output-bin=top",
       {"@PJL SET SOURCETRAY=MPTRAY", "@PJL SET OUTBIN=UPPER", "@PJL SET FINISH=NONE"}},
      {"media=iso_a4_210x297mm,tray-2", {"@PJL SET PAPER=A4", "@PJL SET SOURCETRAY=TRAY2"}},
      {"sides=two-sided-short-edge", {"@PJL SET BINDING=SHORTEDGE"}},
      {"MediaType=Recycled media-type=labels", {"@PJL SET MEDIATYPE=RECYCLED"}},
      {"MediaType=EnvThick OutputBin=Upper",
       {"@PJL SET MEDIATYPE=ENVTHICK", "@PJL SET OUTBIN=UPPER"}},
      {"Contrast=Custom.-32768 KXColorMatching=None HoldKey=Custom.0123456789012345",
       {"@PJL SET CONTRAST=-32768", "@PJL SET HOLDKEY=0123456789012345"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const test::ProcessResult result = RunSmall(c.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string header = DecodeJob(result.out).job.header;
    for (const std::string& line : c.pjl) {
      if (line.empty()) {
        EXPECT_EQ(header, defaults);
      } else {
        EXPECT_NE(header.find(line + "\n"), std::string::npos) << line << " not in\n" << header;
      }
    }
  }
  ExpectTmpClean();
}

// An administrator may change a queue's defaults in its PPD (lpadmin -o ColorModel=FullColor);
// CUPS then still advertises "color" as the default, and "color" chooses the queue's default.
TEST_F(SmallPrinterTest, IppKeywordsFollowTheQueuesDefaults) {
  const std::string edited =
      EditedPpd({{"*DefaultColorModel:", "*DefaultColorModel: FullColor"}}, ppd_);
  const test::ProcessResult plain = Run("1", "", edited);
  const test::ProcessResult color = Run("1", "print-color-mode=color", edited);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(color.exitCode, 0) << color.err;
  const std::string header = DecodeJob(color.out).job.header;
  EXPECT_EQ(header, DecodeJob(plain.out).job.header);
  EXPECT_NE(header.find("@PJL SET COLORADAPT=OFF\n"), std::string::npos) << header;
  const test::ProcessResult adaptive =
      Run("1", "print-color-mode=com.velmora-adaptive-color", edited);
  ASSERT_EQ(adaptive.exitCode, 0) << adaptive.err;
  EXPECT_NE(DecodeJob(adaptive.out).job.header.find("@PJL SET COLORADAPT=ON\n"), std::string::npos);
  std::filesystem::remove(edited);
}

// A value the job may not have ends it with an ERROR line and status 1 before anything runs:
// nothing is printed with a setting the user did not ask for.
TEST_F(SmallPrinterTest, ValuesThePrinterCannotTakeAreRefusedBeforeAnythingPrints) {
  const std::string longPin(100000, '7');
  struct Case {
    std::string options;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Contrast=Custom.-40000", "ERROR: Contrast=-40000: not a whole number from -32768 to 32767"},
      {"Brightness=Custom.99999999999",
       "ERROR: Brightness=99999999999: not a whole number from -32768 to 32767"},
      {"RedKey=Custom.12x", "ERROR: RedKey=12x: not a whole number"},
      {"Brightness=11", "ERROR: Brightness=11: not a choice of this printer (-10, "},
      {"HoldKey=Custom." + longPin,
       "ERROR: HoldKey: the PIN must be 1 to 16 digits (100000 "
       "characters given)"},
      {"HoldKey=Custom.12ab", "ERROR: HoldKey: the PIN must be 1 to 16 digits"},
      {"MediaType=Transparency", "ERROR: MediaType=Transparency: not a choice of this printer ("},
      {"print-quality=5", "ERROR: print-quality=5: not supported by this printer (draft, normal)"},
      {"print-color-mode=auto",
       "ERROR: print-color-mode=auto: not supported by this printer (color, "
       "com.velmora-unadapted-color, monochrome)"},
      {"media-type=transparency", "ERROR: media-type=transparency: not supported"},
      {"media=custom_1x1in_1x1in",
       "ERROR: media=custom_1x1in_1x1in: this printer has no such media"},
      {"media=Letter", "ERROR: media=Letter: this printer has no such media"},
      {"sides=two-sided", "ERROR: sides=two-sided: not supported by this printer"},
      {"output-bin=face-up", "ERROR: output-bin=face-up: not supported by this printer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.substr(0, 40));
    const test::ProcessResult result = RunSmall(c.options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err.substr(0, 2000);
    EXPECT_EQ(result.err.find("started "), std::string::npos) << "a child ran";
  }
  ExpectTmpClean();
}

// Checks a cancelled job: status 0, "Job cancelled", one PAGE line for each page it holds,
// every page whole and in order (`order`: the document's pages as they are printed), and
// nothing left behind. Returns the number of pages printed.
std::size_t ExpectCancelledJob(const test::ProcessResult& result, const std::vector<int>& order,
                               const Size& size) {
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("INFO: Job cancelled"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
  const std::vector<pid_t> children = StartedPids(result.err);
  for (const pid_t pid : children)
    EXPECT_FALSE(ProcessAlive(pid)) << pid;
  EXPECT_TRUE(test::SpoolFilesLeft().empty());
  if (result.out.empty()) {
    EXPECT_EQ(PageLines(result.err).size(), 0u);
    return 0;
  }
  const DecodedJob decoded = DecodeJob(WithoutCancelPadding(result.out));
  EXPECT_EQ(decoded.error, "");
  const std::vector<jobreader::Page>& printed = decoded.job.pages;
  EXPECT_EQ(PageLines(result.err).size(), printed.size()) << result.err;
  EXPECT_LE(printed.size(), order.size());
  if (printed.empty()) return 0;
  const std::vector<std::string>& pages = GhostscriptPages(Document(), size.width, size.height);
  for (std::size_t i = 0; i < printed.size() && i < order.size(); ++i) {
    EXPECT_TRUE(ComparePage(printed[i], pages[static_cast<std::size_t>(order[i])], false).identical)
        << "printed page " << i + 1 << " is not the document's page " << order[i] + 1;
  }
  return printed.size();
}

TEST_F(FilterTest, SigtermEndsTheJobCleanly) {
  test::ProcessOptions run = Options("3", "PageSize=Letter", TestPpd());
  run.args.push_back(Document());
  test::RunningProcess filter(PdfToVelmora(), run);
  // Cancel once the printer has page 2 (page 1's second copy).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (filter.err().find("PAGE: 2 1") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && filter.Running()) {
    filter.Poll(20);
  }
  ASSERT_NE(filter.err().find("PAGE: 2 1"), std::string::npos) << filter.err();
  filter.Signal(SIGTERM);
  const test::ProcessResult result = filter.Wait(60);
  const std::size_t printed = ExpectCancelledJob(result, {0, 0, 0, 1, 1, 1, 2, 2, 2}, kLetter);
  EXPECT_GE(printed, 2u);
  EXPECT_LT(printed, 9u);
  EXPECT_EQ(StartedPids(result.err).size(), 2u) << result.err;
  ExpectTmpClean();
}

// A SIGTERM that reaches the filter after it started and before ppmtovelmora's first page is
// a cancel like any other: status 0, not "killed by signal 15".
TEST_F(FilterTest, ACancelBeforeTheFirstPageIsACancel) {
  test::TestPrinter printer;  // 8 x 4 pixel pages: the whole job takes some 100 ms
  const std::string ppd = PpdFor(printer);
  std::mt19937 random(16);
  int beforeAnyOutput = 0;
  constexpr int kRuns = 40;
  for (int i = 0; i < kRuns; ++i) {
    test::ProcessOptions run = Options("1", "", ppd);
    run.args.push_back(Document());
    test::RunningProcess filter(PdfToVelmora(), run);
    // From its first line on, the filter handles SIGTERM itself.
    while (filter.err().empty() && filter.Running())
      filter.Poll(1);
    const int delay = std::uniform_int_distribution<int>(0, 100)(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    filter.Signal(SIGTERM);
    const test::ProcessResult result = filter.Wait(60);
    SCOPED_TRACE("run " + std::to_string(i) + ", SIGTERM after " + std::to_string(delay) + " ms");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
    if (result.out.empty()) {
      ++beforeAnyOutput;
      EXPECT_EQ(PageLines(result.err).size(), 0u);
    } else {
      const DecodedJob decoded = DecodeJob(WithoutCancelPadding(result.out));
      EXPECT_EQ(decoded.error, "");
      EXPECT_EQ(PageLines(result.err).size(), decoded.job.pages.size());
    }
    ExpectTmpClean();
  }
  std::printf("[ cancels  ] %d of %d before ppmtovelmora wrote anything\n", beforeAnyOutput, kRuns);
  EXPECT_GT(beforeAnyOutput, 0) << "no cancel fell before the first page";
}

// ppmtovelmora ignores SIGTERM between two page passes. A cancel that meets it there must
// not print the next page cut short from what its input pipe still holds: here a
// ppmtovelmora that starts only once the job is cancelled, with part of page 1 waiting.
TEST_F(FilterTest, ACancelNeverPrintsACutPage) {
  const std::string go = tmp_ + "/test-go";
  const std::string wrapper = tmp_ + "/test-filter.sh";
  test::WriteFile(wrapper, "#!/bin/sh\ntrap '' TERM\nwhile [ ! -e '" + go +
                               "' ]; do sleep 0.01; done\nexec '" + test::FilterProgram() +
                               "' \"$@\"\n");
  ::chmod(wrapper.c_str(), 0700);
  test::ProcessOptions run = Options("1", "", TestPpd());
  run.env["VELMORA_FILTER"] = wrapper;
  run.args.push_back(Document());
  test::RunningProcess filter(PdfToVelmora(), run);
  // Once the pipe to ppmtovelmora and the filter's buffer are full, Ghostscript waits to
  // write and the filter waits in poll (seen on two looks in a row).
  pid_t gs = -1;
  const auto stalled = [&]() {
    return gs > 0 && test::BlockedSyscall(gs) == SYS_write &&
           test::BlockedSyscall(filter.pid()) == SYS_poll;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int looks = 0;
  while (looks < 2 && std::chrono::steady_clock::now() < deadline && filter.Running()) {
    filter.Poll(10);
    const std::vector<pid_t> pids = StartedPids(filter.err());
    if (pids.size() == 2) gs = pids[1];
    looks = stalled() ? looks + 1 : 0;
  }
  ASSERT_EQ(looks, 2) << filter.err();
  filter.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  test::WriteFile(go, "");
  const test::ProcessResult result = filter.Wait(60);
  EXPECT_EQ(ExpectCancelledJob(result, {0, 1, 2}, kA4), 0u);
  ExpectTmpClean();
}

// A printer stream that fails ends the job with the system's reason as its last line.
TEST_F(FilterTest, APrinterStreamThatFailsEndsTheJob) {
  const test::DebugLogAside log;  // the failed writes go to the debug log
  ASSERT_TRUE(log.ok()) << "the debug log cannot be put aside";
  test::ProcessOptions run = Options("1", "", TestPpd());
  run.args.insert(run.args.begin(), {"-c", "exec \"$0\" \"$@\" > /dev/full", PdfToVelmora()});
  run.args.push_back(Document());
  const test::ProcessResult result = test::RunProcess(Program("sh"), run);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(LastErrorLine(result.err),
            "ERROR: Writing to the printer failed: No space left on device")
      << result.err;
  EXPECT_EQ(PageLines(result.err).size(), 0u);
  for (const pid_t pid : StartedPids(result.err))
    EXPECT_FALSE(ProcessAlive(pid)) << pid;
  ExpectTmpClean();
}

struct CopiesCase {
  const char* name;
  std::vector<std::string> limits;  // prlimit options
  const char* copies;
  const char* options;
  std::string document;  // empty: the test document
  int status;
  std::vector<int> order;  // the document's pages as the printer gets them
  std::string lastError;   // the start of the last ERROR line, or empty for none
};

// The PAGE lines count the pages the printer gets, and a job that cannot print the copies
// asked for fails.
TEST_F(FilterTest, PageLinesCountWhatThePrinterGets) {
  // Under a file-size limit of 2 MB: a raw page is 104 MB, its spool file below 1 MB.
  const std::vector<std::string> fsize = {"--fsize=2000000"};
  const std::string blankSecond = tmp_ + "/test-blank-second.ps";
  test::WriteFile(blankSecond,
                  "%!PS\n/Helvetica findfont 72 scalefont setfont\n"
                  "72 600 moveto (One) show showpage\nshowpage\n72 600 moveto (Three) show "
                  "showpage\n");
  const std::vector<CopiesCase> cases = {
      // Collated copies render the document again: no copy needs disk space.
      {"collated copies need no disk", fsize, "2", "Collate=True", "", 0, {0, 1, 2, 0, 1, 2}, ""},
      // ppmtovelmora cannot keep page 1 for its copies and prints each page once.
      {"uncollated copies without room for the copy file",
       fsize,
       "2",
       "",
       "",
       1,
       {0, 1, 2},
       "ERROR: Copies could not be made"},
      {"blank pages left out are not counted",
       {},
       "1",
       "KXSkipBlank=ON",
       blankSecond,
       0,
       {0, 2},
       ""},
      // The rc file's Copies is a signed 16-bit number.
      {"more copies than ppmtovelmora can make",
       {},
       "32768",
       "",
       "",
       1,
       {},
       "ERROR: The number of copies \"32768\" is not a number from 1 to 32767"},
      {"copies that are not a number", {}, "2x", "", "", 1, {}, "ERROR: The number of copies"},
  };
  for (const CopiesCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProcessOptions run = Options(c.copies, c.options, TestPpd());
    run.args.push_back(c.document.empty() ? Document() : c.document);
    std::vector<std::string> args = c.limits;
    args.push_back(PdfToVelmora());
    args.insert(args.end(), run.args.begin(), run.args.end());
    run.args = args;
    const test::ProcessResult result = test::RunProcess(Program("prlimit"), run);
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    EXPECT_EQ(LastErrorLine(result.err).rfind(c.lastError, 0), 0u) << result.err;
    if (c.lastError.empty()) {
      EXPECT_EQ(LastErrorLine(result.err), "");
    }
    EXPECT_EQ(PageLines(result.err).size(), c.order.size()) << result.err;
    ExpectTmpClean();
    if (c.order.empty()) {
      EXPECT_EQ(result.out, "");
      continue;
    }
    const DecodedJob decoded = DecodeJob(result.out);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.job.pages.size(), c.order.size());
    if (!c.document.empty()) continue;
    const std::vector<std::string>& pages = GhostscriptPages(Document(), kA4.width, kA4.height);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_TRUE(
          ComparePage(decoded.job.pages[i], pages[static_cast<std::size_t>(c.order[i])], false)
              .identical)
          << "page " << i + 1;
    }
  }
}

// With few descriptors the filter fails cleanly, or prints; either way its folder goes.
TEST_F(FilterTest, RunningOutOfDescriptorsLeavesNothingBehind) {
  test::TestPrinter printer;
  const std::string ppd = PpdFor(printer);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own to check types: below this many it
  // reports a false vptr fault.
  constexpr int kFewest = 9;
#else
  constexpr int kFewest = 6;
#endif
  for (int limit = kFewest; limit <= 16; ++limit) {
    SCOPED_TRACE("descriptors: " + std::to_string(limit));
    test::ProcessOptions run = Options("2", "", ppd);
    run.args.insert(run.args.begin(), {"--nofile=" + std::to_string(limit), PdfToVelmora()});
    run.input = test::ReadFile(Document());  // the input is copied into the job's folder
    const test::ProcessResult result = test::RunProcess(Program("prlimit"), run);
    if (result.exitCode == 0) {
      EXPECT_EQ(LastErrorLine(result.err), "");
      EXPECT_EQ(DecodeJob(result.out).error, "");
    } else {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(LastErrorLine(result.err), "") << result.err;
    }
    ExpectTmpClean();
  }
}

// cupsfilter runs the PPD's filter chain only with -e; its filters come from the ServerBin
// of a cups-files.conf of the test's own.
TEST_F(FilterTest, CupsfilterRunsTheChainOfThePpd) {
  const std::string bin = tmp_ + "/bin";
  ASSERT_EQ(MakeServerBin(bin), "");
  ::chmod(tmp_.c_str(), 0755);
  test::WriteFile(tmp_ + "/cups-files.conf", "ServerBin " + bin + "\n");
  test::ProcessOptions run;
  run.args = {"-c",
              tmp_ + "/cups-files.conf",
              "-p",
              TestPpd(),
              "-m",
              "printer/foo",
              "-e",
              "-o",
              "ColorModel=Gray",
              "-o",
              "Duplex=DuplexTumble",
              Document()};
  run.env["TMPDIR"] = tmp_;
  const test::ProcessResult result = test::RunProcess(Program("cupsfilter"), run);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("pdftovelmora"), std::string::npos);
  EXPECT_EQ(PageLines(result.err).size(), 3u) << result.err;
  const DecodedJob decoded = DecodeJob(result.out);
  ASSERT_EQ(decoded.error, "");
  EXPECT_NE(decoded.job.header.find("@PJL SET RENDERMODE=GRAYSCALE\n"), std::string::npos);
  EXPECT_NE(decoded.job.header.find("@PJL SET BINDING=SHORTEDGE\n"), std::string::npos);
  ASSERT_EQ(decoded.job.pages.size(), 3u);
  // The chain converts the document to PDF first, so the pages match closely, not exactly.
  const std::vector<std::string>& pages = GhostscriptPages(Document(), kA4.width, kA4.height);
  for (std::size_t i = 0; i < 3; ++i) {
    const PageDifference difference = ComparePage(decoded.job.pages[i], pages[i], true);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_LT(difference.differentPixels, 0.005) << "page " << i + 1;
  }
  test::RemoveTree(bin);
  test::WriteFile(tmp_ + "/cups-files.conf", "");
  std::filesystem::remove(tmp_ + "/cups-files.conf");
  ExpectTmpClean();
}

}  // namespace
}  // namespace velmora::cupstest
