// Printer jobs made by hand, for the tests of the job reader: any raster stream framed as the
// filter frames a job, gzip streams of more data than a test would hold, and pages of any
// size in one colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

/// A piece of a raster stream and how many times in a row it stands there.
struct Repeated {
  std::string bytes;
  std::uint64_t times = 1;
};

/// GzipRepeated: one gzip stream of the pieces in order, made piece by piece (the data are
/// never held whole).
std::string GzipRepeated(const std::vector<Repeated>& pieces);

/// FramedJob: `gzip` between the shortest PJL header ("@PJL ENTER LANGUAGE=PWGRASTER" after
/// the UEL) and the trailer of a job without a title.
std::string FramedJob(std::string_view gzip);

/// SolidPage: the page header and line records of a page of `width` x `height` pixels (1 to
/// 32767 each), every pixel `pixel`: 3 bytes for a colour page, 1 for a mono page.
std::string SolidPage(int width, int height, std::string_view pixel);

}  // namespace velmora::test
