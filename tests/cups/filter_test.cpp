// pdftovelmora run as CUPS runs it, without a scheduler: the job's options over the PPD's
// defaults reach the printer job, pages equal Ghostscript's own rendering of the document,
// copies come in the right order with one PAGE line per page sent, failures end in ERROR
// lines, SIGTERM ends the job cleanly, and no temporary file is left. Also the cupsfilter -e
// path with the PPD's filter chain.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/cancel_job.h"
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
  // Nothing of the job may be left in its TMPDIR (the edited PPD aside).
  void ExpectTmpClean() const {
    for (const std::string& entry : test::FolderEntries(tmp_)) {
      EXPECT_EQ(entry, "edited.ppd") << "left in TMPDIR: " << entry;
    }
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

TEST_F(FilterTest, FailuresEndInErrorLines) {
  test::TestPrinter brokenArea;  // a printer of the test printers folder, 8 x 4 pixel A4
  test::WriteFile(brokenArea.inf() + "/ImagingArea", "A4:\t12\t12\n");
  test::TestPrinter noA4({}, {test::PaperSize{"Letter", 8, 4, 612, 792}});
  const std::string broken = brokenArea.dir() + "/broken.ps";
  test::WriteFile(broken, "%!PS\n/notAnOperator cvx exec\nshowpage\n");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> ppdEdits;  // empty: the test PPD
    bool noPpd;
    std::string document;
    std::vector<std::string> errors;  // each must appear on an ERROR line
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
      {"document Ghostscript cannot render",
       {},
       false,
       broken,
       {"ERROR: Ghostscript failed with status", "ERROR: No pages found!"}},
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

TEST_F(FilterTest, SigtermEndsTheJobCleanly) {
  test::ProcessOptions run = Options("3", "PageSize=Letter", TestPpd());
  run.args.push_back(Document());
  test::RunningProcess filter(PdfToVelmora(), run);
  // Cancel once ppmtovelmora has read page 2 (so page 1 and its copies are printed) and before
  // it has all of page 3. A page read ahead into its input buffer is not yet printed, so page
  // 1's PAGE line alone would not promise a printed page.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (filter.err().find("PAGE: 2 1") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && filter.Running()) {
    filter.Poll(20);
  }
  ASSERT_NE(filter.err().find("PAGE: 2 1"), std::string::npos) << filter.err();
  filter.Signal(SIGTERM);
  const test::ProcessResult result = filter.Wait(60);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("INFO: Job cancelled"), std::string::npos) << result.err;
  const DecodedJob decoded = DecodeJob(WithoutCancelPadding(result.out));
  ASSERT_EQ(decoded.error, "");
  EXPECT_GE(decoded.job.pages.size(), 3u);
  EXPECT_LT(decoded.job.pages.size(), 9u);
  const std::vector<pid_t> children = StartedPids(result.err);
  ASSERT_EQ(children.size(), 2u) << result.err;
  for (const pid_t pid : children) {
    EXPECT_FALSE(ProcessAlive(pid)) << pid;
    EXPECT_TRUE(test::SpoolFilesLeft().empty()) << pid;
  }
  ExpectTmpClean();
}

// cupsfilter runs the PPD's filter chain only with -e; its filters come from the ServerBin
// of a cups-files.conf of the test's own.
TEST_F(FilterTest, CupsfilterRunsTheChainOfThePpd) {
  const std::string bin = tmp_ + "/bin";
  std::filesystem::create_directories(bin + "/filter");
  for (const char* folder : {"backend", "daemon"})
    std::filesystem::create_directory_symlink(std::string("/usr/lib/cups/") + folder,
                                              bin + "/" + folder);
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/cups/filter"))
    std::filesystem::create_symlink(entry.path(),
                                    bin + "/filter/" + entry.path().filename().string());
  std::filesystem::create_symlink(PdfToVelmora(), bin + "/filter/pdftovelmora");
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
