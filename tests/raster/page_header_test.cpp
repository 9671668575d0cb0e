// Raster page header, read back by the rules of the PWG raster format rather than at the
// writer's own offsets: each header is laid over libcups's header record (with its integers
// taken as big-endian) and, where libcups accepts the values, read by cupsRasterReadHeader2;
// whole jobs of the filter are read by the independent job reader and by libcups. The
// expected values follow from what each field means for colour and mono jobs: the raster's
// width, height and bits, its colour space, the bytes of one line, the model's resolution, the
// page size in points, the media type "auto", and nothing else set. Also sizes widened with their
// sign, settings that must not reach the header, one header per call of WritePageHeader
// after what its file holds, and the status of a write that fails.
#include "raster/page_header.h"

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/job_settings.h"
#include "settings/model_file.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tests/support/raster_decode.h"
#include "tests/support/test_printer.h"

namespace velmora {
namespace {

using test::PaperSize;
using test::TestPrinter;

constexpr std::size_t kHeaderBytes = 1796;
static_assert(sizeof(cups_page_header2_t) == kHeaderBytes);

std::string AsString(const PageHeader& header) {
  return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

// The header laid over libcups's record of the same 1796 bytes, with the words from
// AdvanceDistance up to the first cupsString (the integers and reals) read big-endian, as
// the format stores them.
cups_page_header2_t Decode(std::string_view bytes) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
  auto* raw = reinterpret_cast<unsigned char*>(&header);
  for (std::size_t at = offsetof(cups_page_header2_t, AdvanceDistance);
       at < offsetof(cups_page_header2_t, cupsString); at += 4) {
    const std::uint32_t word = jobreader::BigEndian32(bytes, at);
    std::memcpy(raw + at, &word, 4);
  }
  return header;
}

// A page as a job describes it: its colour, paper size in points, raster in pixels and the
// printer model's resolution.
struct Page {
  bool mono;
  std::int16_t paperWidth;
  std::int16_t paperHeight;
  std::int16_t pixelWidth;
  std::int16_t pixelHeight;
  std::int32_t dotsPerInch = kDefaultResolution;
};

// A 16-bit size as the header holds it: widened with its sign to 32 bits.
unsigned Widened(std::int16_t value) {
  return static_cast<unsigned>(static_cast<std::int32_t>(value));
}

// Expects the fields of a header read back to say what `page` means, and every other field
// to be zero or empty.
void ExpectHeaderOf(const Page& page, cups_page_header2_t header) {
  const unsigned colours = page.mono ? 1 : 3;
  EXPECT_STREQ(header.MediaClass, "PwgRaster");  // the PWG raster format's own mark
  EXPECT_STREQ(header.MediaType, "auto");
  EXPECT_EQ(header.HWResolution[0], static_cast<unsigned>(page.dotsPerInch));
  EXPECT_EQ(header.HWResolution[1], static_cast<unsigned>(page.dotsPerInch));
  EXPECT_EQ(header.PageSize[0], Widened(page.paperWidth));
  EXPECT_EQ(header.PageSize[1], Widened(page.paperHeight));
  EXPECT_EQ(header.cupsWidth, Widened(page.pixelWidth));
  EXPECT_EQ(header.cupsHeight, Widened(page.pixelHeight));
  EXPECT_EQ(header.cupsBitsPerColor, 8u);
  EXPECT_EQ(header.cupsBitsPerPixel, 8 * colours);
  EXPECT_EQ(header.cupsBytesPerLine, Widened(page.pixelWidth) * colours);
  EXPECT_EQ(header.cupsColorOrder, CUPS_ORDER_CHUNKED);
  // sGray (libcups calls it SW) or sRGB.
  EXPECT_EQ(header.cupsColorSpace, page.mono ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB);
  EXPECT_EQ(header.cupsNumColors, colours);
  EXPECT_EQ(header.Tumble, 0u);

  // Nothing else: no copies, duplex, orientation, page size name, rendering intent...
  std::memset(header.MediaClass, 0, sizeof header.MediaClass);
  std::memset(header.MediaType, 0, sizeof header.MediaType);
  header.HWResolution[0] = header.HWResolution[1] = 0;
  header.PageSize[0] = header.PageSize[1] = 0;
  header.cupsWidth = header.cupsHeight = 0;
  header.cupsBitsPerColor = header.cupsBitsPerPixel = header.cupsBytesPerLine = 0;
  header.cupsColorSpace = CUPS_CSPACE_W;  // 0
  header.cupsNumColors = 0;
  const auto* rest = reinterpret_cast<const unsigned char*>(&header);
  std::string set;
  for (std::size_t at = 0; at < sizeof header; ++at) {
    if (rest[at] != 0) set += " " + std::to_string(at);
  }
  EXPECT_EQ(set, "") << "bytes set that no field of the page needs";
}

JobSettings SettingsOf(const Page& page) {
  JobSettings s{};
  s.colorMode = page.mono ? 0 : 2;
  s.paperWidth = page.paperWidth;
  s.paperHeight = page.paperHeight;
  s.pixelWidth = page.pixelWidth;
  s.pixelHeight = page.pixelHeight;
  s.bytesPerLine = 3 * static_cast<std::int32_t>(page.pixelWidth);
  s.dotsPerInch = page.dotsPerInch;
  return s;
}

struct HeaderCase {
  const char* name;
  Page page;
  JobSettings settings;
  bool cupsReadable = true;  // false where libcups refuses the sizes (zero or negative)
};

HeaderCase Case(const char* name, const Page& page, bool cupsReadable = true) {
  return {name, page, SettingsOf(page), cupsReadable};
}

void PrintTo(const HeaderCase& c, std::ostream* os) {
  const JobSettings& s = c.settings;
  *os << c.name << ": colorMode " << s.colorMode << ", paper " << s.paperWidth << " x "
      << s.paperHeight << ", pixels " << s.pixelWidth << " x " << s.pixelHeight << ", bytesPerLine "
      << s.bytesPerLine;
}

// Every other job setting set to something that must not reach the header.
HeaderCase WithOtherSettings(HeaderCase c) {
  JobSettings& s = c.settings;
  s.mediaType = 7;
  s.resolution = 1;  // "Normal": the raster keeps the model's resolution
  s.paperSize = 9;
  s.inputSlot = 3;
  s.copies = 5;
  s.collate = 1;
  s.colorMatching = 1;
  s.enhanceBlackPrint = 1;
  s.improveOutput = 2;
  s.brightness = -10;
  s.contrast = 10;
  s.redKey = 1;
  s.greenKey = -1;
  s.blueKey = 2;
  s.duplex = 1;
  s.tonerSave = 1;
  s.gray = 1;
  s.skipBlank = 1;
  return c;
}

class BuildPageHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(BuildPageHeaderTest, FieldsSayWhatThePageIs) {
  const HeaderCase& c = GetParam();
  const std::string header = AsString(BuildPageHeader(c.settings));
  ASSERT_EQ(header.size(), kHeaderBytes);
  ExpectHeaderOf(c.page, Decode(header));
  if (c.cupsReadable) {
    cups_page_header2_t read;
    ASSERT_TRUE(test::CupsReadHeader("RaS2" + header, &read)) << "libcups refuses the header";
    SCOPED_TRACE("read by libcups");
    ExpectHeaderOf(c.page, read);
  }
  // Nothing in the header counts pages or keeps state between calls.
  EXPECT_EQ(AsString(BuildPageHeader(c.settings)), header) << "second page";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BuildPageHeaderTest,
    testing::Values(
        Case("ColourA4", {false, 595, 842, 4760, 6818}),
        Case("Mono1200Dpi", {true, 595, 842, 9920, 14032, 1200}),
        Case("MonoA4", {true, 595, 842, 4760, 6818}),
        [] {
          HeaderCase c = Case("FullColourA4", {false, 595, 842, 4760, 6818});
          c.settings.colorMode = 1;
          return c;
        }(),
        // Every byte of the 32-bit values differs, so a swapped byte order shows.
        Case("ColourWidest", {false, 0x1234, 0x5678, 32767, 0x4321}),
        Case("MonoWidest", {true, 0x1234, 0x5678, 32767, 0x4321}),
        WithOtherSettings(Case("ColourOtherSettingsIgnored", {false, 612, 792, 5100, 6600})),
        WithOtherSettings(Case("MonoOtherSettingsIgnored", {true, 612, 792, 5100, 6600})),
        // Negative 16-bit sizes are widened with their sign.
        Case("ColourNegativeSizes", {false, -1, -595, -2, -32768}, false),
        Case("MonoNegativeSizes", {true, -32768, -1, -100, -7}, false),
        Case("ColourNegativePaper", {false, -1, -32768, 8, 4}),
        Case("ZeroSizes", {false, 0, 0, 0, 0}, false)),
    [](const testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.name); });

// A few values spelled out, so that the reading above is checked once by hand.
TEST(BuildPageHeader, KnownValues) {
  const cups_page_header2_t colour =
      Decode(AsString(BuildPageHeader(SettingsOf({false, 595, 842, 4760, 6818}))));
  EXPECT_EQ(colour.cupsBitsPerPixel, 24u);
  EXPECT_EQ(colour.cupsBytesPerLine, 14280u);
  EXPECT_EQ(colour.cupsColorSpace, 19);  // sRGB
  EXPECT_EQ(colour.cupsNumColors, 3u);
  const cups_page_header2_t mono =
      Decode(AsString(BuildPageHeader(SettingsOf({true, -2, 842, 4760, -1}))));
  EXPECT_EQ(mono.PageSize[0], 0xFFFFFFFEu);
  EXPECT_EQ(mono.cupsHeight, 0xFFFFFFFFu);
  EXPECT_EQ(mono.cupsBitsPerPixel, 8u);
  EXPECT_EQ(mono.cupsBytesPerLine, 4760u);
  EXPECT_EQ(mono.cupsColorSpace, 18);  // sGray
  EXPECT_EQ(mono.cupsNumColors, 1u);
}

// --- WritePageHeader ---------------------------------------------------------------------

TEST(WritePageHeader, WritesOneHeaderPerCallAfterWhatTheFileHolds) {
  const Page page{false, 595, 842, 8, 4};
  const JobSettings settings = SettingsOf(page);
  std::FILE* spool = std::tmpfile();
  ASSERT_NE(spool, nullptr);
  ASSERT_EQ(std::fwrite("RaS2", 4, 1, spool), 1u);
  EXPECT_EQ(WritePageHeader(settings, spool), 0);
  EXPECT_EQ(WritePageHeader(settings, spool), 0);
  const std::string bytes = test::StreamContents(spool);
  std::fclose(spool);
  ASSERT_EQ(bytes.size(), 4 + 2 * kHeaderBytes);
  EXPECT_EQ(bytes.substr(0, 4), "RaS2");
  EXPECT_EQ(bytes.substr(4, kHeaderBytes), bytes.substr(4 + kHeaderBytes)) << "two pages";
  cups_page_header2_t read;
  ASSERT_TRUE(test::CupsReadHeader(bytes, &read));
  ExpectHeaderOf(page, read);
}

TEST(WritePageHeader, ReportsAWriteThatFails) {
  const JobSettings settings = SettingsOf({true, 595, 842, 8, 4});
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_NE(WritePageHeader(settings, full), 0);
  std::fclose(full);

  std::FILE* readOnly = std::fopen("/dev/null", "rb");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_NE(WritePageHeader(settings, readOnly), 0);
  std::fclose(readOnly);
}

// --- Whole jobs --------------------------------------------------------------------------

struct JobCase {
  const char* name;
  std::vector<std::string> rcLines;
  bool mono;
};

void PrintTo(const JobCase& c, std::ostream* os) {
  *os << c.name;
}

class PrintedPageHeaderTest : public testing::TestWithParam<JobCase> {};

// A job of two pages with a white page between them that KXSkipBlank leaves out: both
// readers find two pages with the same header, as the rc file and paper files describe them.
TEST_P(PrintedPageHeaderTest, EveryPrintedPageCarriesTheJobsHeader) {
  const JobCase& c = GetParam();
  const PaperSize paper{"A4", 8, 4, 595, 842};
  std::vector<std::string> rcLines = c.rcLines;
  rcLines.push_back("KXSkipBlank=ON");
  TestPrinter printer(rcLines, {paper});
  const std::string input = test::PpmPage(8, 4, test::SolidRgb(8, 4, 10, 20, 30)) +
                            test::PpmPage(8, 4, test::SolidRgb(8, 4, 255, 255, 255)) +
                            test::PpmPage(8, 4, test::SolidRgb(8, 4, 200, 100, 0));
  const test::FilterRun run = test::RunJob(printer, input);
  test::PrinterJob job;
  ASSERT_TRUE(test::PrintedJob(run, &job));

  const Page page{c.mono, 595, 842, 8, 4};
  std::vector<test::RasterPage> pages;
  std::string error;
  ASSERT_TRUE(test::DecodeRasterStream(job.raster, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 2u);
  for (const test::RasterPage& printed : pages) {
    ExpectHeaderOf(page, Decode(printed.header));
    EXPECT_EQ(printed.width, 8u);
    EXPECT_EQ(printed.height, 4u);
    EXPECT_EQ(printed.bitsPerPixel, c.mono ? 8u : 24u);
    EXPECT_EQ(printed.bytesPerLine, c.mono ? 8u : 24u);
  }
  EXPECT_EQ(pages[0].header, pages[1].header);

  std::vector<test::RasterPage> cupsPages;
  ASSERT_TRUE(test::CupsDecodeRasterStream(job.raster, &cupsPages, &error)) << error;
  ASSERT_EQ(cupsPages.size(), 2u);
  for (const test::RasterPage& printed : cupsPages) {
    EXPECT_EQ(printed.width, 8u);
    EXPECT_EQ(printed.height, 4u);
    EXPECT_EQ(printed.colorSpace,
              static_cast<std::uint32_t>(c.mono ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB));
  }
  cups_page_header2_t read;
  ASSERT_TRUE(test::CupsReadHeader(job.raster, &read));
  ExpectHeaderOf(page, read);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, PrintedPageHeaderTest,
    testing::Values(JobCase{"Auto", {"KXMonoColor=Auto"}, false},
                    JobCase{"FullColor", {"KXMonoColor=FullColor"}, false},
                    JobCase{"Mono", {"KXMonoColor=Mono"}, true},
                    // The raster has the model's resolution whatever KXResolution says.
                    JobCase{
                        "MonoNormalResolution", {"KXResolution=Normal", "KXMonoColor=Mono"}, true}),
    [](const testing::TestParamInfo<JobCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora
