// Printer jobs made by hand.
#include "tests/support/crafted_job.h"

#include <zlib.h>

#include <algorithm>

#include "raster/page_header.h"
#include "tests/support/filter_run.h"

namespace velmora::test {

std::string GzipRepeated(const std::vector<Repeated>& pieces) {
  z_stream stream = {};
  // Window bits 31 is 15 plus 16, which has zlib write a gzip header and trailer instead of the
  // zlib ones; memory level 8 is zlib's default.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[65536];
  const auto feed = [&](std::string_view data, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    // Output is taken in 64 KiB chunks: a buffer that deflate filled to the end may mean more
    // output is pending, so the loop runs again until there is room left and all input is
    // consumed.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in > 0);
  };
  // Each piece is fed once per repeat, so only one copy of its bytes is ever held.
  for (const Repeated& piece : pieces) {
    for (std::uint64_t i = 0; i < piece.times; ++i)
      feed(piece.bytes, Z_NO_FLUSH);
  }
  // The empty Z_FINISH call flushes what deflate still holds and writes the gzip trailer.
  feed({}, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

std::string FramedJob(std::string_view gzip) {
  return std::string(kUel) + std::string(kEnterLanguage) + std::string(gzip) + kPlainTrailer;
}

std::string SolidPage(int width, int height, std::string_view pixel) {
  const PageHeader header = BuildPageHeader(
      RasterSettings(PaperSize{"A4", width, height, 595, 842}, pixel.size() == 1 ? 0 : 1));
  std::string line;
  // Each line is runs of at most 128 equal pixels, each run a count byte (length minus one) and
  // then the pixel; width 300 gives runs of 128, 128 and 44, with count bytes 127, 127 and 43.
  for (int x = 0; x < width; x += 128) {
    line += static_cast<char>(std::min(128, width - x) - 1);
    line += pixel;
  }
  std::string page(reinterpret_cast<const char*>(header.data()), header.size());
  // Lines come in groups of at most 256 repeats, each group a repeat byte (lines minus one) and
  // then the line; height 600 gives 255, 255 and 87.
  for (int y = 0; y < height; y += 256) {
    page += static_cast<char>(std::min(256, height - y) - 1);
    page += line;
  }
  return page;
}

}  // namespace velmora::test
