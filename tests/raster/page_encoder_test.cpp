// The page encoder: merging of identical lines and the repeat byte's limit, whether the page
// comes in one call, in uneven pieces or line by line; mono pages (white as FE, different RGB
// lines with one gray merged), solid lines, empty pages, failed writes and short rasters, and
// whole pages (also wider than 10771 colour and 7200 mono pixels) decoded back by libcups and
// by the tests' own decoder.
#include "raster/page_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "raster/gray_line.h"
#include "raster/line_encoder.h"
#include "raster/page_header.h"
#include "settings/job_settings.h"
#include "tests/support/pages.h"
#include "tests/support/raster_decode.h"
#include "tests/support/test_printer.h"

namespace velmora {
namespace {

using namespace std::string_literals;

constexpr std::int16_t kMono = 0;
constexpr std::int16_t kFullColor = 1;
constexpr std::int16_t kAuto = 2;

JobSettings Settings(std::int16_t colorMode, int width, int height) {
  JobSettings s{};
  s.colorMode = colorMode;
  s.paperWidth = 595;
  s.paperHeight = 842;
  s.pixelWidth = static_cast<std::int16_t>(width);
  s.pixelHeight = static_cast<std::int16_t>(height);
  s.bytesPerLine = 3 * width;
  return s;
}

const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::span<const std::uint8_t> Raster(const std::string& s) {
  return {Bytes(s), s.size()};
}

// How the page encoder is fed the page's lines.
enum class Feed {
  kWhole,   // all in one call (EncodePage)
  kPieces,  // in uneven pieces, as bands: 1, 4, 13, 40, ... lines
  kLines,   // one line per call, as a raster callback hands them
};

const char* FeedName(Feed feed) {
  return feed == Feed::kWhole ? "whole" : feed == Feed::kPieces ? "in pieces" : "line by line";
}

// The records for `raster`, and the encoder's status.
std::pair<int, std::string> Encoded(const JobSettings& settings, const std::string& raster,
                                    Feed feed = Feed::kWhole) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return {-1, "no temporary file"};
  EncodeStatus status = EncodeStatus::kOk;
  if (feed == Feed::kWhole) {
    status = EncodePage(settings, Raster(raster), file);
  } else {
    PageEncoder encoder;
    status = encoder.Allocate(settings);
    encoder.BeginPage();
    const std::size_t lineBytes = static_cast<std::size_t>(settings.bytesPerLine);
    const std::size_t height = static_cast<std::size_t>(settings.pixelHeight);
    for (std::size_t first = 0, piece = 1; first < height && status == EncodeStatus::kOk;
         first += piece, piece = feed == Feed::kLines ? 1 : piece * 3 + 1) {
      const std::size_t lines = std::min(piece, height - first);
      status =
          encoder.EncodeLines(Raster(raster).subspan(first * lineBytes, lines * lineBytes), file);
    }
    if (status == EncodeStatus::kOk) status = encoder.EndPage(file);
  }
  std::string bytes = test::StreamContents(file);
  std::fclose(file);
  return {static_cast<int>(status), std::move(bytes)};
}

std::string GrayRaster(const std::string& rgb) {
#if defined(__x86_64__)
  return test::ReferenceGrayRaster(rgb);
#else
  // Elsewhere long double is not the 80-bit format; GrayOf is its exact integer form.
  std::string gray(rgb.size() / 3, '\0');
  for (std::size_t i = 0; i < gray.size(); ++i) {
    gray[i] = static_cast<char>(GrayOf(static_cast<unsigned char>(rgb[3 * i]),
                                       static_cast<unsigned char>(rgb[3 * i + 1]),
                                       static_cast<unsigned char>(rgb[3 * i + 2])));
  }
  return gray;
#endif
}

// The record body (all but the repeat byte) of one output line.
std::string Body(const std::string& line, std::uint32_t bytesPerPixel) {
  LineEncoder encoder{};
  encoder.lineLength = static_cast<std::uint32_t>(line.size());
  encoder.lineCount = 1;
  encoder.bytesPerPixel = bytesPerPixel;
  const std::int32_t length = EncodeLine(&encoder, Bytes(line));
  std::string body;
  if (length > 1)
    body.assign(reinterpret_cast<const char*>(encoder.buffer) + 1,
                static_cast<std::size_t>(length - 1));
  ReleaseLineEncoder(&encoder);
  return body;
}

std::string P(int v) {
  return std::string(3, static_cast<char>(v));
}

std::string HeaderText(const JobSettings& settings) {
  const PageHeader header = BuildPageHeader(settings);
  return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

// ---------------------------------------------------------------------------------------
// Line merging.

struct MergeCase {
  const char* name;
  std::vector<std::pair<char, int>> lines;    // line 'A' or 'B', how many in a row
  std::vector<std::pair<int, char>> records;  // repeat byte, line
};

void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name << ":";
  for (const auto& [line, count] : c.lines)
    *os << " " << count << " x " << line;
}

class LineMergingTest : public testing::TestWithParam<MergeCase> {};

TEST_P(LineMergingTest, RepeatBytesCountIdenticalLines) {
  const MergeCase& c = GetParam();
  // Neutral pixels, so that the two lines differ in colour and in gray.
  const std::string a = P(1) + P(2) + P(3) + P(3);
  const std::string b = P(7) + P(7) + P(7) + P(8);
  std::string raster;
  int height = 0;
  for (const auto& [line, count] : c.lines) {
    for (int i = 0; i < count; ++i)
      raster += line == 'A' ? a : b;
    height += count;
  }
  for (const std::int16_t mode : {kFullColor, kMono}) {
    const std::uint32_t bpp = mode == kMono ? 1 : 3;
    const std::string bodyA = Body(mode == kMono ? GrayRaster(a) : a, bpp);
    const std::string bodyB = Body(mode == kMono ? GrayRaster(b) : b, bpp);
    std::string expected;
    for (const auto& [repeat, line] : c.records) {
      expected += static_cast<char>(repeat);
      expected += line == 'A' ? bodyA : bodyB;
    }
    for (const Feed feed : {Feed::kWhole, Feed::kPieces, Feed::kLines}) {
      SCOPED_TRACE(std::string(mode == kMono ? "mono, " : "colour, ") + FeedName(feed));
      const auto [status, records] = Encoded(Settings(mode, 4, height), raster, feed);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(records, expected)
          << "records  " << test::Hex(records, 128) << "\nexpected " << test::Hex(expected, 128);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LineMergingTest,
    testing::Values(
        MergeCase{"OneLine", {{'A', 1}}, {{0x00, 'A'}}},
        MergeCase{"TwoLines", {{'A', 2}}, {{0x01, 'A'}}},
        MergeCase{"Lines255", {{'A', 255}}, {{0xFE, 'A'}}},
        MergeCase{"Lines256", {{'A', 256}}, {{0xFF, 'A'}}},
        MergeCase{"Lines257", {{'A', 257}}, {{0xFF, 'A'}, {0x00, 'A'}}},
        MergeCase{"Lines300", {{'A', 300}}, {{0xFF, 'A'}, {0x2B, 'A'}}},
        MergeCase{"Lines512", {{'A', 512}}, {{0xFF, 'A'}, {0xFF, 'A'}}},
        MergeCase{"Lines513", {{'A', 513}}, {{0xFF, 'A'}, {0xFF, 'A'}, {0x00, 'A'}}},
        MergeCase{"Alternating", {{'A', 1}, {'B', 1}, {'A', 1}}, {{0, 'A'}, {0, 'B'}, {0, 'A'}}},
        MergeCase{"DifferentLineEndsTheRecord", {{'A', 2}, {'B', 1}}, {{1, 'A'}, {0, 'B'}}},
        MergeCase{"DifferentLineAfterAFullRecord", {{'A', 256}, {'B', 1}}, {{0xFF, 'A'}, {0, 'B'}}},
        MergeCase{"DifferentLineAfterAFullRecordAndOne",
                  {{'A', 257}, {'B', 3}},
                  {{0xFF, 'A'}, {0, 'A'}, {2, 'B'}}},
        MergeCase{"Mixed",
                  {{'A', 300}, {'B', 3}, {'A', 1}, {'B', 256}},
                  {{0xFF, 'A'}, {0x2B, 'A'}, {2, 'B'}, {0, 'A'}, {0xFF, 'B'}}}),
    [](const testing::TestParamInfo<MergeCase>& param) { return std::string(param.param.name); });

TEST(EncodePage, MonoWhitePageIsWrittenAsFE) {
  const auto [status, records] =
      Encoded(Settings(kMono, 300, 3), test::SolidRgb(300, 3, 255, 255, 255));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(records, "\x02\x7F\xFE\x7F\xFE\x2B\xFE"s) << test::Hex(records);
  const auto [colourStatus, colour] =
      Encoded(Settings(kAuto, 300, 3), test::SolidRgb(300, 3, 255, 255, 255));
  EXPECT_EQ(colour, "\x02\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x2B\xFF\xFF\xFF"s) << test::Hex(colour);
}

TEST(EncodePage, MonoLinesWithTheSameGrayAreMerged) {
  // Red and a green of the same gray, in lines that differ as RGB.
  ASSERT_EQ(GrayOf(255, 0, 0), 76);
  ASSERT_EQ(GrayOf(0, 129, 0), 76);
  const std::string red = test::SolidRgb(5, 1, 255, 0, 0);
  const std::string green = test::SolidRgb(5, 1, 0, 129, 0);
  const std::string mixed = P(76) + test::SolidRgb(4, 1, 0, 129, 0);  // (76,76,76) -> 75
  const std::string raster = red + green + red + green + mixed + mixed;
  for (const Feed feed : {Feed::kWhole, Feed::kPieces, Feed::kLines}) {
    // Across the calls too, lines that differ as RGB are compared as gray.
    SCOPED_TRACE(FeedName(feed));
    const auto [status, mono] = Encoded(Settings(kMono, 5, 6), raster, feed);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mono, "\x03\x04\x4C\x01\x00\x4B\x03\x4C"s) << test::Hex(mono);
  }
  // In colour every change is a new record.
  const auto [colourStatus, colour] = Encoded(Settings(kFullColor, 5, 6), raster);
  std::string pixels;
  std::size_t consumed = 0;
  std::string error;
  ASSERT_TRUE(test::DecodeLineRecords(colour, 5, 3, 6, &pixels, &consumed, &error)) << error;
  EXPECT_EQ(pixels, raster);
  EXPECT_EQ(colour[0], 0);
}

// Solid lines (the white lines of a page that may have been blank, the zero lines of a raster
// that ended early) are encoded as the same lines fed one by one would be, merged with the
// line before them when it is the same.
TEST(PageEncoder, SolidLinesAreTheLinesTheyStandFor) {
  struct Case {
    const char* name;
    std::string before;  // lines fed before the solid ones
    std::uint8_t value;
    std::size_t count;
    std::string after;  // lines fed after them
  };
  const std::string white = test::SolidRgb(4, 1, 255, 255, 255);
  const std::string ink = P(1) + P(2) + P(3) + P(3);
  const std::vector<Case> cases = {
      {"alone", "", 0xFF, 1, ""},
      {"none", ink, 0x00, 0, ink},
      {"past the repeat limit", "", 0xFF, 300, ink},
      {"after the same line", white + white, 0xFF, 255, ""},
      {"after another line", ink, 0x00, 3, ""},
      {"before the same line", ink, 0x00, 2, std::string(12, '\0') + ink},
  };
  for (const std::int16_t mode : {kFullColor, kMono}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode == kMono ? "mono, " : "colour, ") + c.name);
      const std::string solid =
          test::SolidRgb(4, static_cast<int>(c.count), c.value, c.value, c.value);
      const std::string all = c.before + solid + c.after;
      const JobSettings settings = Settings(mode, 4, static_cast<int>(all.size() / 12));
      const auto [status, expected] = Encoded(settings, all);
      ASSERT_EQ(status, 0);

      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      PageEncoder encoder;
      ASSERT_EQ(encoder.Allocate(settings), EncodeStatus::kOk);
      encoder.BeginPage();
      EXPECT_EQ(encoder.EncodeLines(Raster(c.before), file), EncodeStatus::kOk);
      EXPECT_EQ(encoder.EncodeSolidLines(c.value, c.count, file), EncodeStatus::kOk);
      EXPECT_EQ(encoder.EncodeLines(Raster(c.after), file), EncodeStatus::kOk);
      EXPECT_EQ(encoder.EndPage(file), EncodeStatus::kOk);
      const std::string records = test::StreamContents(file);
      std::fclose(file);
      EXPECT_EQ(records, expected) << test::Hex(records) << "\nexpected " << test::Hex(expected);
    }
  }
}

// /dev/full refuses every write, root's included; unbuffered, the first record fails.
std::FILE* OpenFullDevice() {
  std::FILE* file = std::fopen("/dev/full", "w");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

TEST(EncodePage, ARasterShortOfLinesIsRefusedBeforeAnythingIsWritten) {
  const JobSettings settings = Settings(kFullColor, 8, 4);
  const auto [status, records] = Encoded(settings, test::SolidRgb(8, 3, 1, 2, 3));
  EXPECT_EQ(status, static_cast<int>(EncodeStatus::kWriteFailed));
  EXPECT_EQ(records, "");
}

// A stream that takes `limit` bytes in whole writes, then refuses every write.
struct LimitedSink {
  std::size_t limit;
  std::string written;
  int refused = 0;
};

ssize_t WriteLimited(void* cookie, const char* data, std::size_t size) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  if (sink->written.size() + size > sink->limit) {
    ++sink->refused;
    return 0;  // a cookie stream's write reports an error as 0 bytes written
  }
  sink->written.append(data, size);
  return static_cast<ssize_t>(size);
}

TEST(EncodePage, StopsAtTheFirstFailedWrite) {
  std::mt19937 random(9);
  for (const std::int16_t mode : {kFullColor, kMono}) {
    SCOPED_TRACE(mode == kMono ? "mono" : "colour");
    const JobSettings settings = Settings(mode, 64, 40);
    const std::string raster = test::RandomRgb(64, 40, random, 2);
    const auto [status, all] = Encoded(settings, raster);
    ASSERT_EQ(status, 0);
    {
      std::FILE* full = OpenFullDevice();
      ASSERT_NE(full, nullptr);
      EXPECT_EQ(EncodePage(settings, Raster(raster), full), EncodeStatus::kWriteFailed);
      std::fclose(full);
    }
    LimitedSink sink{all.size() / 2, {}};
    cookie_io_functions_t functions{};
    functions.write = WriteLimited;
    std::FILE* limited = fopencookie(&sink, "w", functions);
    ASSERT_NE(limited, nullptr);
    std::setvbuf(limited, nullptr, _IONBF, 0);
    EXPECT_EQ(EncodePage(settings, Raster(raster), limited), EncodeStatus::kWriteFailed);
    std::fclose(limited);
    EXPECT_EQ(sink.refused, 1) << "no write after the failed one";
    EXPECT_FALSE(sink.written.empty());
    EXPECT_TRUE(all.compare(0, sink.written.size(), sink.written) == 0) << "the records before it";
  }
}

// ---------------------------------------------------------------------------------------
// Whole pages through the raster readers.

struct Page {
  std::int16_t colorMode;
  int width;
  int height;
  std::string rgb;
};

// "RaS2" and every page's header and records, as the spool files carry them.
std::string RasterStream(const std::vector<Page>& pages) {
  std::string stream = "RaS2";
  for (const Page& page : pages) {
    const JobSettings settings = Settings(page.colorMode, page.width, page.height);
    const auto [status, records] = Encoded(settings, page.rgb);
    EXPECT_EQ(status, 0);
    stream += HeaderText(settings) + records;
  }
  return stream;
}

void ExpectPagesRoundTrip(const std::vector<Page>& pages) {
  const std::string stream = RasterStream(pages);
  for (const bool cups : {false, true}) {
    SCOPED_TRACE(cups ? "libcups" : "own decoder");
    std::vector<test::RasterPage> decoded;
    std::string error;
    const bool ok = cups ? test::CupsDecodeRasterStream(stream, &decoded, &error)
                         : test::DecodeRasterStream(stream, &decoded, &error);
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(decoded.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const Page& page = pages[i];
      const bool mono = page.colorMode == kMono;
      SCOPED_TRACE("page " + std::to_string(i + 1) + (mono ? " mono " : " colour ") +
                   std::to_string(page.width) + " x " + std::to_string(page.height));
      EXPECT_EQ(decoded[i].width, static_cast<std::uint32_t>(page.width));
      EXPECT_EQ(decoded[i].height, static_cast<std::uint32_t>(page.height));
      EXPECT_EQ(decoded[i].bitsPerPixel, mono ? 8u : 24u);
      EXPECT_EQ(decoded[i].bytesPerLine,
                static_cast<std::uint32_t>(mono ? page.width : 3 * page.width));
      const std::string expected = mono ? GrayRaster(page.rgb) : page.rgb;
      if (decoded[i].pixels != expected) {
        std::size_t at = 0;
        while (at < expected.size() && at < decoded[i].pixels.size() &&
               decoded[i].pixels[at] == expected[at]) {
          ++at;
        }
        ADD_FAILURE() << "pixels differ from byte " << at << " of " << expected.size();
      }
    }
  }
}

// Structured pages: bands of identical lines past the repeat limit, stripes, gradients.
std::string Bands(int width, int height) {
  std::string rgb;
  for (int y = 0; y < height; ++y) {
    const int band = y / 300;
    rgb += test::SolidRgb(width, 1, static_cast<std::uint8_t>(40 * band), 200,
                          static_cast<std::uint8_t>(255 - band));
  }
  return rgb;
}

std::string Stripes(int width, int height, int period) {
  std::string rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool dark = (x / period) % 2 == 0;
      rgb += dark ? P(0) : "\xFF\x80\x00"s;
    }
  }
  return rgb;
}

std::string Gradient(int width, int height) {
  std::string rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb += static_cast<char>(x & 0xFF);
      rgb += static_cast<char>(y & 0xFF);
      rgb += static_cast<char>((x + y) / 3 & 0xFF);
    }
  }
  return rgb;
}

TEST(EncodePage, PagesRoundTripThroughBothDecoders) {
  std::mt19937 random(11);
  std::vector<Page> pages;
  for (const std::int16_t mode : {kAuto, kMono}) {
    pages.push_back({mode, 1, 1, P(0x42)});
    pages.push_back({mode, 37, 23, test::RandomRgb(37, 23, random)});
    pages.push_back({mode, 300, 40, test::RandomRgb(300, 40, random, 3)});
    pages.push_back({mode, 129, 70, test::RandomRgb(129, 70, random, 2)});
    pages.push_back({mode, 300, 10, test::SolidRgb(300, 10, 255, 255, 255)});
    pages.push_back({mode, 9, 700, Bands(9, 700)});
    pages.push_back({mode, 515, 30, Stripes(515, 30, 129)});
    pages.push_back({mode, 260, 260, Gradient(260, 260)});
  }
  ExpectPagesRoundTrip(pages);
}

TEST(EncodePage, RandomPagesRoundTrip) {
  std::mt19937 random(13);
  std::uniform_int_distribution<int> sizes(1, 200);
  std::uniform_int_distribution<int> colours(1, 5);
  std::vector<Page> pages;
  for (int i = 0; i < 40; ++i) {
    const int width = sizes(random);
    const int height = sizes(random);
    const int c = colours(random);
    pages.push_back({i % 2 == 0 ? kFullColor : kMono, width, height,
                     test::RandomRgb(width, height, random, c == 5 ? 256 : c)});
  }
  ExpectPagesRoundTrip(pages);
}

// Widths past the fixed buffers of the past: a colour record over 32400 bytes (wider than
// 10771 pixels), a gray line over 7200 pixels, and the widest width the settings can hold.
TEST(EncodePage, WidePagesRoundTrip) {
  std::mt19937 random(17);
  std::string colour = test::RandomRgb(11000, 3, random) + test::SolidRgb(11000, 1, 255, 255, 255) +
                       test::RandomRgb(11000, 2, random, 2);
  {
    const auto [status, records] = Encoded(Settings(kFullColor, 11000, 1), colour.substr(0, 33000));
    ASSERT_EQ(status, 0);
    ASSERT_GT(records.size(), 32400u) << "the line must not fit the old pending record";
  }
  const std::vector<Page> pages = {
      {kFullColor, 11000, 6, colour},
      {kMono, 7300, 5, test::RandomRgb(7300, 5, random)},
      {kMono, 7300, 3, test::SolidRgb(7300, 3, 255, 255, 255)},
      {kAuto, 32767, 3, test::RandomRgb(32767, 3, random)},
      {kMono, 32767, 3, test::RandomRgb(32767, 3, random, 3)},
  };
  ExpectPagesRoundTrip(pages);
}

}  // namespace
}  // namespace velmora
