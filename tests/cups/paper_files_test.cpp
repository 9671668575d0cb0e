// One set of rules for a printer's files: the filter, velmora-ppd and the CUPS filter run on
// the same model folder, broken in one way per case, and agree on whether the page size can
// be printed. The filter answers with its status and message; velmora-ppd writes a PPD that
// offers the page size only when the filter prints it (and refuses the model when its default
// size cannot be printed); the CUPS filter refuses such a job before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/paper_files.h"
#include "tests/cups/cups_support.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {
namespace {

struct Edit {
  const char* file;                    // in the model folder
  std::optional<std::string> content;  // nullopt: the file is removed
};

struct Case {
  const char* name;
  std::vector<Edit> edits;
  int status;               // the filter's, printing A4
  std::string filterError;  // its message ("" for none); "%p" stands for the model folder
  PageSizeFault fault;      // what velmora-ppd and the CUPS filter say
};

const std::string kHead = "paper info width height\n";

TEST(PaperFiles, EveryProgramReadsThemAlike) {
  const std::vector<Case> cases = {
      {"valid", {}, 0, "", PageSizeFault::kNone},
      {"a raster too large to print (32767 x 32767)",
       {{"paperinfo", kHead + "A4: 32767 32767\nLetter: 9 5\n"}},
       6,
       "Error: A4 :invalid format found in paperinf !!",
       PageSizeFault::kRasterNotPrintable},
      {"a negative raster width",
       {{"paperinfo", kHead + "A4: -8 4\n"}},
       6,
       "Error: A4 :invalid format found in paperinf !!",
       PageSizeFault::kRasterNotPrintable},
      {"a malformed record before the page size's",
       {{"paperinfo", kHead + "Letter: x 5\nA4: 8 4\n"}},
       6,
       "Error: A4 :invalid format found in paperinf !!",
       PageSizeFault::kPaperInfoMalformed},
      {"a malformed record after the page size's",
       {{"paperinfo", kHead + "A4: 8 4\nLetter: x 5\n"}},
       0,
       "",
       PageSizeFault::kNone},
      {"three header words",
       {{"paperinfo", "paper info width\nA4: 8 4\n"}},
       6,
       "Error: A4 :invalid format found in paperinf !!",
       PageSizeFault::kPaperInfoMalformed},
      {"another resolution in the header",
       {{"paperinfo", "paperinfo 1200dpi width height\nA4: 8 4\n"}},
       6,
       "Error: A4 :invalid format found in paperinf !!",
       PageSizeFault::kResolutionMismatch},
      {"no record for the page size",
       {{"paperinfo", kHead + "A4 8 4\nLetter: 9 5\n"}},
       7,
       "Error: A4: paper info not found in paperinf !!",
       PageSizeFault::kNoPaperInfoRecord},
      {"no paper-info file",
       {{"paperinfo", std::nullopt}},
       1,
       "Error: %p/paperinfo :cannot open file !!",
       PageSizeFault::kPaperInfoUnreadable},
      {"a malformed ImagingArea line",
       {{"inf/ImagingArea", "A4:\t12\t12\n"}},
       13,
       "",
       PageSizeFault::kImagingAreaLineMalformed},
      {"no ImagingArea line for the page size",
       {{"inf/ImagingArea", "Letter:\t12\t12\t600\t780\n"}},
       0,
       "",
       PageSizeFault::kNone},
      {"no ImagingArea",
       {{"inf/ImagingArea", std::nullopt}},
       1,
       "Error: %p/inf/ImagingArea :cannot open file !!",
       PageSizeFault::kImagingAreaUnreadable},
      {"no PaperDimension line for the page size",
       {{"inf/PaperDimension", "Letter:\t612\t792\n"}},
       7,
       "Error: A4: paper info not found in paperinf !!",
       PageSizeFault::kNoPaperDimensionLine},
      {"a malformed PaperDimension line",
       {{"inf/PaperDimension", "A4:\t595\n"}},
       14,
       "",
       PageSizeFault::kPaperDimensionLineMalformed},
  };
  const std::string page = "P6\n8 4\n255\n" + std::string(8 * 4 * 3, '\x7f');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPrinter printer({"PageSize=A4"}, {test::PaperSize{"A4", 8, 4, 595, 842},
                                                test::PaperSize{"Letter", 9, 5, 612, 792}});
    const std::string model = test::PrintersDir() + "/" + printer.name();
    const std::string ppd = printer.dir() + "/printer.ppd";
    const std::vector<std::string> ppdArgs = {
        "-printers", test::TestPrintersPath(), "-rc",         printer.rcPath(),
        "-filter",   test::FilterProgram(),    printer.name()};
    // The PPD of the printer as it was, for the CUPS filter.
    test::ProcessOptions made;
    made.args = ppdArgs;
    made.args.insert(made.args.begin(), {"-o", ppd});
    ASSERT_EQ(test::RunProcess(VelmoraPpd(), made).exitCode, 0);
    for (const Edit& edit : c.edits) {
      if (edit.content) {
        test::WriteFile(model + "/" + edit.file, *edit.content);
      } else {
        std::filesystem::remove(model + "/" + edit.file);
      }
    }

    // The filter.
    test::ProcessOptions filter;
    filter.args = {"-rc", printer.rcPath(), "-pi", model + "/paperinfo"};
    filter.input = page;
    const test::ProcessResult filtered = test::RunProcess(test::FilterProgram(), filter);
    EXPECT_EQ(filtered.exitCode, c.status) << filtered.err;
    std::string filterError = c.filterError;
    if (const std::size_t at = filterError.find("%p"); at != std::string::npos)
      filterError.replace(at, 2, model);
    if (c.status == 0) {
      EXPECT_EQ(filtered.err, "INFO: The printer is ready to print.\n");
    } else {
      EXPECT_EQ(filtered.err, filterError.empty() ? "" : filterError + "\n");
      EXPECT_EQ(filtered.out, "");
    }

    // velmora-ppd: A4 is the model's default, so it writes a PPD exactly when A4 prints.
    test::ProcessOptions ppdRun;
    ppdRun.args = ppdArgs;
    const test::ProcessResult written = test::RunProcess(VelmoraPpd(), ppdRun);
    const std::string why = PageSizeFaultText(c.fault);
    if (c.status == 0) {
      EXPECT_EQ(written.exitCode, 0) << written.err;
      EXPECT_NE(written.out.find("*PageSize A4/"), std::string::npos);
    } else {
      EXPECT_EQ(written.exitCode, 1);
      EXPECT_EQ(written.out, "");
      EXPECT_EQ(written.err,
                "velmora-ppd: the model's page size A4 cannot be printed: " + why + "\n");
    }

    // The CUPS filter, with the PPD made before: it refuses before anything runs.
    test::ProcessOptions cups;
    cups.args = {"7", "alice", "title", "1", "PageSize=A4", Document()};
    cups.env["PPD"] = ppd;
    cups.env["TMPDIR"] = printer.dir();
    cups.env["VELMORA_FILTER"] = std::nullopt;
    const test::ProcessResult job = test::RunProcess(PdfToVelmora(), cups);
    if (c.status == 0) {
      EXPECT_EQ(job.exitCode, 0) << job.err;
      EXPECT_EQ(PageLines(job.err).size(), 3u) << job.err;
    } else {
      EXPECT_EQ(job.exitCode, 1);
      EXPECT_EQ(job.out, "");
      EXPECT_NE(job.err.find("ERROR: The printer " + printer.name() + " cannot print A4: " + why),
                std::string::npos)
          << job.err;
      EXPECT_EQ(job.err.find("started "), std::string::npos) << "a child ran:\n" << job.err;
    }
  }
}

// A size the filter cannot print is left out of the PPD, with a warning, when it is not the
// model's default; a job that asks for it anyway (by its value name) is refused with the
// reason.
TEST(PaperFiles, ASizeThatCannotBePrintedIsLeftOutOfThePpd) {
  test::TestPrinter printer({"PageSize=Letter"}, {test::PaperSize{"A4", 8, 4, 595, 842},
                                                  test::PaperSize{"Letter", 9, 5, 612, 792}});
  const std::string model = test::PrintersDir() + "/" + printer.name();
  test::WriteFile(model + "/paperinfo", kHead + "Letter: 9 5\nA4: 32767 32767\n");
  const std::string ppd = printer.dir() + "/printer.ppd";
  test::ProcessOptions run;
  run.args = {"-printers",   test::TestPrintersPath(), "-rc", printer.rcPath(),
              "-filter",     test::FilterProgram(),    "-o",  ppd,
              printer.name()};
  const test::ProcessResult written = test::RunProcess(VelmoraPpd(), run);
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(written.err, "velmora-ppd: warning: page size A4: " +
                             std::string(PageSizeFaultText(PageSizeFault::kRasterNotPrintable)) +
                             "; the PPD leaves it out\n");
  const std::string text = test::ReadFile(ppd);
  EXPECT_NE(text.find("*PageSize Letter/"), std::string::npos);
  EXPECT_EQ(text.find("*PageSize A4/"), std::string::npos);

  test::ProcessOptions cups;
  cups.args = {"7", "alice", "title", "1", "PageSize=A4", Document()};
  cups.env["PPD"] = ppd;
  cups.env["TMPDIR"] = printer.dir();
  const test::ProcessResult job = test::RunProcess(PdfToVelmora(), cups);
  EXPECT_EQ(job.exitCode, 1);
  EXPECT_EQ(job.out, "");
  EXPECT_NE(job.err.find("ERROR: The printer " + printer.name() + " cannot print A4: " +
                         PageSizeFaultText(PageSizeFault::kRasterNotPrintable)),
            std::string::npos)
      << job.err;
  EXPECT_EQ(job.err.find("started "), std::string::npos) << "a child ran:\n" << job.err;
}

}  // namespace
}  // namespace velmora::cupstest
