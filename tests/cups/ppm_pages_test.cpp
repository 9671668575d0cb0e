// The page counter of the CUPS filter's relay: pages followed byte by byte, or with their
// rasters passed on elsewhere (spliced) and only counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cups/ppm_pages.h"

namespace velmora::cups {
namespace {

constexpr int kWidth = 3;
constexpr int kHeight = 2;
// A 3 x 2 page at 3 bytes per pixel gives 18 raster bytes. The header includes a comment line.
constexpr std::size_t kRaster = kWidth * kHeight * 3;
const std::string kHeader = "P6\n# rendered\n3 2\n255\n";

TEST(PpmPageCounter, RastersSkippedInAnyPiecesCountAsTheBytesWould) {
  // Pieces of 1, 5 and 18 bytes; with 5, the last piece is 3 bytes (5 + 5 + 5 + 3).
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, kRaster}) {
    SCOPED_TRACE(piece);
    PpmPageCounter counter(kWidth, kHeight);
    int pages = 0;
    for (int page = 0; page < 2; ++page) {
      // Feeding only the header completes no page and leaves all 18 raster bytes still to come.
      ASSERT_EQ(counter.Feed(kHeader.data(), kHeader.size()), 0);
      EXPECT_EQ(counter.RasterLeft(), kRaster);
      EXPECT_FALSE(counter.AtPageBoundary());
      for (std::size_t done = 0; done < kRaster; done += piece) {
        const std::size_t take = std::min(piece, kRaster - done);
        // The return value counts the pages that these bytes completed; a negative value is an
        // error, described by error().
        const int completed = counter.SkipRaster(take);
        ASSERT_GE(completed, 0) << counter.error();
        pages += completed;
      }
      EXPECT_TRUE(counter.AtPageBoundary());
      EXPECT_EQ(counter.RasterLeft(), 0u);
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(counter.pages(), 2);
  }
}

TEST(PpmPageCounter, SkipsNoMoreThanTheRasterHolds) {
  PpmPageCounter counter(kWidth, kHeight);
  // Skipping before any header returns -1. On the second counter, skipping 19 bytes when only 18
  // remain also returns -1 and counts no page.
  EXPECT_EQ(counter.SkipRaster(1), -1) << "no raster before a header";
  PpmPageCounter second(kWidth, kHeight);
  ASSERT_EQ(second.Feed(kHeader.data(), kHeader.size()), 0);
  EXPECT_EQ(second.SkipRaster(kRaster + 1), -1);
  EXPECT_EQ(second.pages(), 0);
}

}  // namespace
}  // namespace velmora::cups
