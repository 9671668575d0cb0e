// Blank page test: TestBlankPage with KXSkipBlank off and on, a single non-white byte at every
// position of rasters around the word and block sizes of the scan, rasters under 4 bytes and
// rasters larger than the buffer; IsAllWhite on a table of sizes and positions.
#include "raster/blank_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "settings/job_settings.h"

namespace velmora {
namespace {

class TestBlankPageTest : public testing::Test {
 protected:
  // A white page of `lines` x `bytesPerLine` bytes, described by `settings_`, skipping on.
  void WhitePage(std::int32_t bytesPerLine, std::int16_t lines) {
    settings_ = JobSettings{};
    settings_.skipBlank = 1;
    settings_.pixelHeight = lines;
    settings_.bytesPerLine = bytesPerLine;
    page_.assign(static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(lines), 0xFF);
  }

  bool Test() const { return TestBlankPage(settings_, page_); }

  JobSettings settings_{};
  std::vector<std::uint8_t> page_;
};

TEST_F(TestBlankPageTest, OffNeverSkips) {
  WhitePage(24, 4);
  settings_.skipBlank = 0;
  EXPECT_FALSE(Test());
}

TEST_F(TestBlankPageTest, OnSkipsAWhitePageAndNotAPageWithInk) {
  WhitePage(24, 4);
  EXPECT_TRUE(Test());
  page_[50] = 0x00;
  EXPECT_FALSE(Test());
}

TEST_F(TestBlankPageTest, OneNonWhiteByteAnywhereMakesThePageNonBlank) {
  // Sizes around 4- and 8-byte words and the 512-byte blocks of the scan; 4099 is prime.
  const std::int32_t sizes[] = {4,   5,    6,    7,    8,    9,    10,   11,   12,  15,
                                16,  17,   63,   64,   65,   511,  512,  513,  516, 519,
                                520, 1023, 1024, 1025, 1031, 4095, 4096, 4097, 4099};
  for (const std::int32_t size : sizes) {
    SCOPED_TRACE("raster of " + std::to_string(size) + " bytes");
    WhitePage(size, 1);
    ASSERT_TRUE(Test());
    for (std::int32_t position = 0; position < size; ++position) {
      page_[static_cast<std::size_t>(position)] = 0xFE;
      const bool blank = Test();
      page_[static_cast<std::size_t>(position)] = 0xFF;
      if (blank) {
        ADD_FAILURE() << "0xFE at byte " << position << " was taken for white";
        break;
      }
    }
  }
}

TEST_F(TestBlankPageTest, TheRasterIsPixelHeightTimesBytesPerLine) {
  // Three lines of 1366 bytes: the byte that decides is on the last line.
  WhitePage(1366, 3);
  page_[3 * 1366 - 1] = 0xFE;
  EXPECT_FALSE(Test());
  // Bytes of the buffer past pixelHeight lines are not looked at.
  settings_.pixelHeight = 2;
  EXPECT_TRUE(Test());
  // A raster larger than the buffer that holds it is never taken for blank.
  settings_.pixelHeight = 4;
  page_[3 * 1366 - 1] = 0xFF;
  EXPECT_FALSE(Test());
}

TEST_F(TestBlankPageTest, RastersUnderFourBytesAreNeverBlank) {
  const std::int32_t sizes[] = {1, 2, 3};
  for (const std::int32_t size : sizes) {
    SCOPED_TRACE("raster of " + std::to_string(size) + " bytes");
    WhitePage(size, 1);
    EXPECT_FALSE(Test());
  }
  // No lines at all.
  WhitePage(24, 0);
  EXPECT_FALSE(Test());
}

TEST_F(TestBlankPageTest, WhetherAPageMayBeBlankIsKnownFromTheSettings) {
  // A page fed in pieces is held back only when the whole-page test could say yes.
  WhitePage(24, 4);
  EXPECT_TRUE(PageMayBeBlank(settings_));
  settings_.skipBlank = 0;
  EXPECT_FALSE(PageMayBeBlank(settings_));
  WhitePage(3, 1);
  EXPECT_FALSE(PageMayBeBlank(settings_));
  WhitePage(4, 1);
  EXPECT_TRUE(PageMayBeBlank(settings_));
  WhitePage(24, 0);
  EXPECT_FALSE(PageMayBeBlank(settings_));
}

struct WhiteCase {
  std::size_t size;
  std::ptrdiff_t position;  // of the one non-white byte; -1 for none
  std::uint8_t value;
  std::size_t misalign;  // bytes between an aligned address and the raster's start
};

void PrintTo(const WhiteCase& c, std::ostream* os) {
  *os << "size " << c.size << ", byte " << c.position << " = " << static_cast<int>(c.value)
      << ", start offset " << c.misalign;
}

class IsAllWhiteTest : public testing::TestWithParam<WhiteCase> {};

TEST_P(IsAllWhiteTest, FindsTheNonWhiteByte) {
  const WhiteCase& c = GetParam();
  std::vector<std::uint8_t> memory(c.size + 16, 0xFF);
  // The bytes around the raster are not white, so a scan past either end shows.
  for (std::size_t i = 0; i < c.misalign; ++i)
    memory[i] = 0;
  for (std::size_t i = c.misalign + c.size; i < memory.size(); ++i)
    memory[i] = 0;
  std::uint8_t* raster = memory.data() + c.misalign;
  if (c.position >= 0) raster[c.position] = c.value;
  EXPECT_EQ(IsAllWhite({raster, c.size}), c.position < 0);
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndPositions, IsAllWhiteTest,
    testing::Values(WhiteCase{0, -1, 0, 0}, WhiteCase{1, -1, 0, 0}, WhiteCase{1, 0, 0xFE, 0},
                    WhiteCase{3, 2, 0x7F, 1}, WhiteCase{7, -1, 0, 3}, WhiteCase{7, 6, 0xFE, 0},
                    WhiteCase{8, 0, 0xFE, 0}, WhiteCase{8, 7, 0xEF, 5}, WhiteCase{9, 8, 0xFE, 0},
                    WhiteCase{511, -1, 0, 1}, WhiteCase{511, 510, 0xFE, 0},
                    WhiteCase{512, -1, 0, 0}, WhiteCase{512, 0, 0xFE, 7},
                    WhiteCase{512, 511, 0x00, 0}, WhiteCase{513, 512, 0xFE, 0},
                    WhiteCase{513, 511, 0xFE, 2}, WhiteCase{1024, 512, 0xFE, 0},
                    WhiteCase{1024, 1023, 0xFB, 3}, WhiteCase{1031, 1030, 0xFE, 0},
                    WhiteCase{1031, 1024, 0xFE, 0}, WhiteCase{4095, -1, 0, 0},
                    WhiteCase{4095, 4094, 0xFE, 0}, WhiteCase{4099, -1, 0, 6},
                    WhiteCase{4099, 4096, 0xFE, 1}, WhiteCase{4099, 4098, 0xFE, 0},
                    WhiteCase{4099, 2048, 0x80, 0}, WhiteCase{100003, 99999, 0xFE, 0},
                    WhiteCase{100003, 100002, 0xFE, 4}, WhiteCase{100003, -1, 0, 4}));

}  // namespace
}  // namespace velmora
