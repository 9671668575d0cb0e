// Whole jobs through the filter program: inputs without a page, pages followed by garbage,
// rasters cut short or missing, PPM headers whose sizes differ from the job's, pages of no
// lines, multi-page colour and mono jobs compared byte for byte with the raster stream they
// must carry and decoded by libcups, blank pages left out, and the PJL framing. Every job that
// read a page must end with the ready line, status 0 and no spool file left in /tmp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/filter_run.h"
#include "tests/support/pages.h"

namespace velmora {
namespace {

using test::PaperSize;
using test::PpmPage;
using test::PrintedJob;
using test::PrinterJob;
using test::RunJob;
using test::TestPrinter;

// Exact standard-error texts the filter must print. The print-phase line appears when a header
// cannot be read, whether before any page (P5, text, a cut header) or after good pages (garbage).
// The no-pages line ends a job that read no page. The reading-failed line follows a header with no
// raster behind it.
const std::string kPrintPhaseError = "Error: error occurred at print phase !!\n";
const std::string kNoPages = "ERROR: No pages found!\n";
const std::string kReadingFailed = "ERROR:   Reading pixels failed\n";
const std::string kReady(test::kReadyLine);

// Each raster gets a header naming the paper's pixel size, but the raster itself is appended as
// given. A raster shorter or longer than width*height*3 therefore shifts everything after it, and
// tests rely on this to cut inputs short.
std::string Input(const PaperSize& paper, const std::vector<std::string>& rasters) {
  std::string input;
  for (const std::string& raster : rasters) {
    input += PpmPage(paper.pixelWidth, paper.pixelHeight, raster);
  }
  return input;
}

// The generator is seeded, so a given seed always yields the same pages and a failure can be
// reproduced.
std::vector<std::string> RandomPages(const PaperSize& paper, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> pages;
  for (int i = 0; i < count; ++i) {
    // Few values per byte: runs and literal stretches both occur.
    pages.push_back(test::RandomRgb(paper.pixelWidth, paper.pixelHeight, random, 3));
  }
  return pages;
}

// A decoding failure is only recorded here, not fatal. The caller's size assertion on the returned
// vector is what stops the test.
std::vector<test::RasterPage> CupsPages(const PrinterJob& job) {
  std::vector<test::RasterPage> pages;
  std::string error;
  EXPECT_TRUE(test::CupsDecodeRasterStream(job.raster, &pages, &error)) << error;
  return pages;
}

// --- Inputs without a page ----------------------------------------------------------------

struct NoPageCase {
  // `err` is the complete expected standard error, compared for equality, not as a prefix.
  const char* label;
  std::string input;
  std::string err;
};

void PrintTo(const NoPageCase& c, std::ostream* os) {
  *os << c.label;
}

class NoPageTest : public testing::TestWithParam<NoPageCase> {};

// When no page is read, the exit status is 1, nothing goes to standard output and no spool file
// remains, whatever stopped the reading.
TEST_P(NoPageTest, EndsWithNoPagesFoundAndStatusOne) {
  const NoPageCase& c = GetParam();
  TestPrinter printer;
  const test::FilterRun run = RunJob(printer, c.input);
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.result.err, c.err);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.leftSpoolFiles, std::vector<std::string>{});
}

// Only empty input skips the print-phase line, since there is no header to fail on. A P6 header
// cut before its height fails like any other unreadable header.
INSTANTIATE_TEST_SUITE_P(
    Inputs, NoPageTest,
    testing::Values(NoPageCase{"empty input", "", kNoPages},
                    NoPageCase{"P5 page", "P5\n8 4\n255\n" + std::string(32, 'x'),
                               kPrintPhaseError + kNoPages},
                    NoPageCase{"text", "hello world\n", kPrintPhaseError + kNoPages},
                    NoPageCase{"header cut short", "P6\n8 ", kPrintPhaseError + kNoPages}));

// --- Ends of the input --------------------------------------------------------------------

TEST(JobLoop, TwoGoodPagesFollowedByGarbageAreBothPrinted) {
  // A default-constructed PaperSize; its pixel sizes drive both the headers and the random
  // rasters.
  const PaperSize paper;
  TestPrinter printer;
  const std::vector<std::string> pages = RandomPages(paper, 2, 1);
  // Trailing bytes that are not a header count as a header error, yet the two pages read before
  // them are printed and the job still ends with the ready line.
  const test::FilterRun run = RunJob(printer, Input(paper, pages) + "not a header");
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, kPrintPhaseError + kReady);
  // Mode 2 is the raster setting that a printer with no KXMonoColor option must produce.
  EXPECT_TRUE(job.raster == test::ExpectedRasterStream(test::RasterSettings(paper, 2), pages));
  EXPECT_EQ(job.trailer, test::kPlainTrailer);
}

TEST(JobLoop, RasterCutShortIsFilledWithBlack) {
  const PaperSize paper{"A4", 30, 7, 595, 842};
  TestPrinter printer({}, {paper});
  const std::vector<std::string> pages = RandomPages(paper, 2, 2);
  // For 30 x 7 pixels, a page is 630 bytes. 320 of the second page's bytes are kept, so 310 bytes
  // are cut from the end of the input.
  const std::size_t present = pages[1].size() / 2 + 5;
  std::string input = Input(paper, pages);
  input.resize(input.size() - (pages[1].size() - present));
  const test::FilterRun run = RunJob(printer, input);
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, kReady);

  // The missing 310 bytes are expected as zeros (black) in both the raw stream and the libcups
  // decoding.
  const std::string cut =
      pages[1].substr(0, present) + std::string(pages[1].size() - present, '\0');
  EXPECT_TRUE(job.raster ==
              test::ExpectedRasterStream(test::RasterSettings(paper, 2), {pages[0], cut}));
  const std::vector<test::RasterPage> decoded = CupsPages(job);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_TRUE(decoded[1].pixels == cut);
}

// A white raster that ends early is not blank: its missing lines are black. With skipping on
// the white bytes are read aside while the page may still be blank, so they must reach the
// page all the same, wherever the input ends.
TEST(JobLoop, WhiteRasterCutShortIsPrintedWithBlackRest) {
  // A white page of 400 x 300 pixels takes 360000 bytes, so the input arrives in several read
  // pieces.
  const PaperSize paper{"A4", 400, 300, 595, 842};  // 360000 bytes: more than one read piece
  const std::string white = test::SolidRgb(paper.pixelWidth, paper.pixelHeight, 255, 255, 255);
  for (const bool skip : {true, false}) {
    // The three cut points fall early in the page, in its middle, and near its end, so the input
    // ends inside different read pieces.
    for (const std::size_t present :
         {std::size_t{1000}, std::size_t{100000}, std::size_t{340001}}) {
      SCOPED_TRACE((skip ? "skipping, " : "printing, ") + std::to_string(present) + " bytes");
      TestPrinter printer({skip ? "KXSkipBlank=ON" : "KXSkipBlank=OFF"}, {paper});
      // The header "P6\n400 300\n255\n" is 15 bytes, so `present` counts raster bytes only.
      const std::string input = Input(paper, {white}).substr(0, 15 + present);
      ASSERT_EQ(input.substr(0, 15), "P6\n400 300\n255\n");
      const test::FilterRun run = RunJob(printer, input);
      PrinterJob job;
      ASSERT_TRUE(PrintedJob(run, &job));
      EXPECT_EQ(run.result.err, kReady);
      // Even with skipping on, a cut white page is printed rather than treated as blank, because
      // its zero tail is ink.
      const std::string cut = white.substr(0, present) + std::string(white.size() - present, '\0');
      EXPECT_TRUE(job.raster == test::ExpectedRasterStream(test::RasterSettings(paper, 2), {cut}));
    }
  }
}

TEST(JobLoop, HeaderAtTheEndOfTheInputPrintsNoPage) {
  const PaperSize paper;
  TestPrinter printer;
  // An empty raster gives a header alone.
  const std::string header = PpmPage(paper.pixelWidth, paper.pixelHeight, "");
  {
    SCOPED_TRACE("first page");
    const test::FilterRun run = RunJob(printer, header);
    PrinterJob job;
    ASSERT_TRUE(PrintedJob(run, &job));
    // The filter prints the reading-failed line and then the ready line, but sends no raster bytes
    // at all; the trailer is still written.
    EXPECT_EQ(run.result.err, kReadingFailed + kReady);
    EXPECT_EQ(job.raster, "") << "no spool file was made, not even the sync word is sent";
    EXPECT_EQ(job.trailer, test::kPlainTrailer);
  }
  {
    SCOPED_TRACE("second page");
    const std::vector<std::string> pages = RandomPages(paper, 1, 3);
    // When the bare header follows a full page, the first page prints normally and only the second
    // is lost.
    const test::FilterRun run = RunJob(printer, Input(paper, pages) + header);
    PrinterJob job;
    ASSERT_TRUE(PrintedJob(run, &job));
    EXPECT_EQ(run.result.err, kReadingFailed + kReady);
    EXPECT_TRUE(job.raster == test::ExpectedRasterStream(test::RasterSettings(paper, 2), pages));
    EXPECT_EQ(job.trailer, test::kPlainTrailer);
  }
}

TEST(JobLoop, SizesInThePpmHeaderAreNotUsed) {
  const PaperSize paper;
  TestPrinter printer;
  const std::vector<std::string> pages = RandomPages(paper, 3, 4);
  // Each page brings exactly the job's raster size, whatever its header says.
  const std::string input = PpmPage(1, 1, pages[0]) + PpmPage(4000, 3000, pages[1]) +
                            "P6 # comment\n2 2\n65535\n" + pages[2];
  const test::FilterRun run = RunJob(printer, input);
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, kReady);
  EXPECT_TRUE(job.raster == test::ExpectedRasterStream(test::RasterSettings(paper, 2), pages));
}

TEST(JobLoop, PagesOfNoLinesSendNothing) {
  // A page height of 0 makes each page zero bytes long, so two headers form a complete two-page
  // input.
  const PaperSize paper{"A4", 8, 0, 595, 842};
  TestPrinter printer({}, {paper});
  const test::FilterRun run = RunJob(printer, PpmPage(8, 0, "") + PpmPage(8, 0, ""));
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, kReady);
  // Pages of zero lines contribute nothing to the raster stream, not even its sync word.
  EXPECT_EQ(job.raster, "");
  EXPECT_EQ(job.trailer, test::kPlainTrailer);
}

// --- Multi-page jobs ----------------------------------------------------------------------

struct MultiPageCase {
  const char* label;
  PaperSize paper;
  int pages;
  bool mono;
};

void PrintTo(const MultiPageCase& c, std::ostream* os) {
  *os << c.label;
}

class MultiPageTest : public testing::TestWithParam<MultiPageCase> {};

TEST_P(MultiPageTest, StreamHoldsEveryPageInOrder) {
  const MultiPageCase& c = GetParam();
  // FullColor is expected to give raster mode 1 and Mono mode 0, as the expected stream below
  // shows.
  TestPrinter printer(c.mono ? std::vector<std::string>{"KXMonoColor=Mono"}
                             : std::vector<std::string>{"KXMonoColor=FullColor"},
                      {c.paper});
  std::vector<std::string> pages = RandomPages(c.paper, c.pages, 5);
  // The second page is made white. It must still be printed, because this printer is not told to
  // skip blank pages.
  pages[1] = test::SolidRgb(c.paper.pixelWidth, c.paper.pixelHeight, 255, 255, 255);
  const test::FilterRun run = RunJob(printer, Input(c.paper, pages));
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, kReady);

  const std::string expected =
      test::ExpectedRasterStream(test::RasterSettings(c.paper, c.mono ? 0 : 1), pages);
  // Comparing sizes first gives a readable failure. The byte comparison uses EXPECT_TRUE so that
  // megabytes of raster are not dumped into the log.
  EXPECT_EQ(job.raster.size(), expected.size());
  EXPECT_TRUE(job.raster == expected);
  const std::vector<test::RasterPage> decoded = CupsPages(job);
  ASSERT_EQ(decoded.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(decoded[i].width, static_cast<unsigned>(c.paper.pixelWidth));
    EXPECT_EQ(decoded[i].height, static_cast<unsigned>(c.paper.pixelHeight));
    // Mono pages decode at 8 bits per pixel and must equal the reference grey conversion of the
    // RGB input; colour pages decode at 24 bits and equal the input.
    EXPECT_EQ(decoded[i].bitsPerPixel, c.mono ? 8u : 24u);
    EXPECT_TRUE(decoded[i].pixels == (c.mono ? test::ReferenceGrayRaster(pages[i]) : pages[i]));
  }
}

// The cases cover an odd width (301), a 150-pixel width, and single-pixel pages alongside the
// small 8 x 4 ones.
INSTANTIATE_TEST_SUITE_P(
    Jobs, MultiPageTest,
    testing::Values(MultiPageCase{"2 colour pages", PaperSize{"A4", 8, 4, 595, 842}, 2, false},
                    MultiPageCase{"3 colour pages", PaperSize{"A4", 150, 90, 595, 842}, 3, false},
                    MultiPageCase{"2 mono pages", PaperSize{"A4", 8, 4, 595, 842}, 2, true},
                    MultiPageCase{"3 mono pages", PaperSize{"A4", 301, 40, 595, 842}, 3, true},
                    MultiPageCase{"4 colour pages of one pixel", PaperSize{"A4", 1, 1, 595, 842}, 4,
                                  false}));

// --- Blank pages --------------------------------------------------------------------------

struct BlankCase {
  const char* pattern;  // per page: W white, C coloured, N white but for the last byte,
                        // M white but for a byte in the middle
  bool skip;            // KXSkipBlank=ON
  int width = 5;        // 5 x 3: 45 bytes, not a multiple of 4
  int height = 3;
  int copies = 1;  // uncollated copies of every page
};

void PrintTo(const BlankCase& c, std::ostream* os) {
  *os << c.pattern << (c.skip ? " skipping" : " printing") << " blank pages, " << c.width << "x"
      << c.height << ", " << c.copies << " copies";
}

class BlankPagesTest : public testing::TestWithParam<BlankCase> {};

TEST_P(BlankPagesTest, WhitePagesAreLeftOutOnlyWhenAskedFor) {
  const BlankCase& c = GetParam();
  const PaperSize paper{"A4", c.width, c.height, 595, 842};
  TestPrinter printer({c.skip ? "KXSkipBlank=ON" : "KXSkipBlank=OFF",
                       "Copies=" + std::to_string(c.copies), "Collate=OFF"},
                      {paper});
  std::mt19937 random(6);
  std::vector<std::string> pages;
  std::vector<std::string> printed;
  // Each pattern letter makes one page. 'N' changes the last byte to 0xFE and 'M' the middle byte
  // to 0, so only the first or middle byte would have to be checked to miss them. The expected
  // list repeats each page `copies` times in a row (uncollated), and a skipped 'W' page drops out
  // of every copy.
  for (const char* kind = c.pattern; *kind != '\0'; ++kind) {
    std::string raster = test::SolidRgb(paper.pixelWidth, paper.pixelHeight, 255, 255, 255);
    if (*kind == 'C') raster = test::RandomRgb(paper.pixelWidth, paper.pixelHeight, random);
    if (*kind == 'N') raster.back() = '\xFE';
    if (*kind == 'M') raster[raster.size() / 2] = '\x00';
    pages.push_back(raster);
    for (int copy = 0; copy < c.copies; ++copy) {
      if (!c.skip || *kind != 'W') printed.push_back(raster);
    }
  }
  const test::FilterRun run = RunJob(printer, Input(paper, pages));
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(run.result.err, kReady);
  // The first eight bytes of the raster are shown in hex when the streams differ.
  EXPECT_TRUE(job.raster == test::ExpectedRasterStream(test::RasterSettings(paper, 2), printed))
      << test::Hex(job.raster.substr(0, 8));
  EXPECT_EQ(job.trailer, test::kPlainTrailer);
}

// With skipping on, 'W' pages vanish but 'N' and 'M' pages stay. "WWW" and "W" must leave an empty
// stream, and "CWC" without skipping keeps its white page.
INSTANTIATE_TEST_SUITE_P(Patterns, BlankPagesTest,
                         testing::Values(BlankCase{"CWC", true}, BlankCase{"WCC", true},
                                         BlankCase{"CCW", true}, BlankCase{"WWW", true},
                                         BlankCase{"W", true}, BlankCase{"WNW", true},
                                         BlankCase{"CWC", false},
                                         // Pages larger than the input's buffer are read and
                                         // tested for white piece by piece.
                                         BlankCase{"WNMWC", true, 400, 300},
                                         BlankCase{"WNM", false, 400, 300},
                                         BlankCase{"WCWN", true, 400, 300, 2}));

// --- PJL framing --------------------------------------------------------------------------

TEST(JobFraming, DefaultSettingsWithoutEnvironment) {
  // A printer given no options and a job given no environment values must still produce the
  // default PJL header and the plain trailer.
  const PaperSize paper;
  TestPrinter printer;
  const test::FilterRun run = RunJob(printer, Input(paper, RandomPages(paper, 1, 7)));
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  EXPECT_EQ(job.header, test::kDefaultPjlHeader);
  EXPECT_EQ(job.trailer, test::kPlainTrailer);
  // The plain trailer is 19 bytes long.
  EXPECT_EQ(job.trailer.size(), 19u);
}

TEST(JobFraming, SettingsAndJobAttributesReachTheHeaderAndTrailer) {
  // Legal paper, 612 x 1008 points, with a tiny 6 x 5 raster.
  const PaperSize paper{"Legal", 6, 5, 612, 1008};
  TestPrinter printer(
      {"PageSize=Legal", "MediaType=Thick", "InputSlot=Manual", "KXResolution=Normal",
       "KXMonoColor=Mono", "KXColorMatching=Vivid", "KXGray=ON", "Brightness=-5", "Contrast=3",
       "BlueKey=-12", "KXDuplex=DuplexNoTumble", "TonerSaveMode=ON",
       "KXImproveOutput=KXFixIntensity"},
      {paper});
  const std::vector<std::string> pages = RandomPages(paper, 2, 8);
  // PASSWORD appears as HOLDKEY and OWNER as USERNAME and LOGINUSER. In TITLE, the double quotes
  // come out as single quotes and the trailing newline as a space, in both the header and the
  // trailer.
  const test::FilterRun run = RunJob(
      printer, Input(paper, pages),
      {{"PASSWORD", "1234"}, {"OWNER", "carol"}, {"TITLE", "Plan \"B\"\n"}, {"OUTPUTTRAY", "OFF"}});
  PrinterJob job;
  ASSERT_TRUE(PrintedJob(run, &job));
  // The option pairings checked here: Mono gives RENDERMODE=GRAYSCALE, DuplexNoTumble gives
  // DUPLEX=ON with BINDING=LONGEDGE, Manual gives MANUALFEED=ON, Thick gives MEDIATYPE=THICK, and
  // Brightness, Contrast and BlueKey pass through as BRIGHTNESS, CONTRAST and DENSITYBLUE. Red and
  // green density stay 0.
  EXPECT_EQ(job.header, std::string(test::kUel) +
                            "@PJL \n"
                            "@PJL SET HOLD=STORE\n"
                            "@PJL SET HOLDTYPE=PRIVATE\n"
                            "@PJL SET HOLDKEY=1234\n"
                            "@PJL SET USERNAME=\"carol\"\n"
                            "@PJL SET JOBNAME=\"Plan 'B' \"\n"
                            "@PJL SET LOGINUSER=\"carol\"\n"
                            "@PJL JOB NAME=\"Plan 'B' \"\n"
                            "@PJL SET STRINGCODESET=UTF8\n"
                            "@PJL SET PAPER=LEGAL\n"
                            "@PJL SET RENDERMODE=GRAYSCALE\n"
                            "@PJL SET COLORADAPT=OFF\n"
                            "@PJL SET ECONOMODE=ON\n"
                            "@PJL SET APTMODE=OFF\n"
                            "@PJL SET DUPLEX=ON\n"
                            "@PJL SET BINDING=LONGEDGE\n"
                            "@PJL SET MEDIATYPE=THICK\n"
                            "@PJL SET MANUALFEED=ON\n"
                            "@PJL SET OUTBIN=UPPER\n"
                            "@PJL SET FINISH=NONE\n"
                            "@PJL SET LESSPAPERCURL=OFF\n"
                            "@PJL SET FIXINTENSITYUP=ON\n"
                            "@PJL SET COLORMODE=VIVID\n"
                            "@PJL SET IMPROVEGRAY=ON\n"
                            "@PJL SET UCRGCRFORIMAGE=OFF\n"
                            "@PJL SET BRIGHTNESS=-5\n"
                            "@PJL SET CONTRAST=3\n"
                            "@PJL SET DENSITYRED=0\n"
                            "@PJL SET DENSITYGREEN=0\n"
                            "@PJL SET DENSITYBLUE=-12\n"
                            "@PJL SET FIDELITY=TRUE\n"
                            "@PJL ENTER LANGUAGE=PWGRASTER\n");
  EXPECT_EQ(job.trailer, std::string(test::kUel) + "@PJL EOJ NAME=\"Plan 'B' \"\n" +
                             std::string(test::kUel) + "\n");
  // KXMonoColor=Mono means the pages are expected as a mode-0 raster stream.
  EXPECT_TRUE(job.raster == test::ExpectedRasterStream(test::RasterSettings(paper, 0), pages));
}

}  // namespace
}  // namespace velmora
