// The pipeline baseline of the whole-job benchmark: what the printing ecosystem would use for
// the filter's job. Reads raw PPM pages (P6, 8 bits) from standard input and writes them to
// standard output as PWG raster with libcups's writer (cupsRasterOpenIO in
// CUPS_RASTER_WRITE_PWG mode, cupsRasterWriteHeader2, one cupsRasterWritePixels call per page)
// into zlib's gzip writer (gzdopen/gzwrite at the default level and buffer size).
//
//   job_pipeline [--gray] < PAGES.ppm > RASTER.gz
//
// The page header carries the fields the filter writes: 600 dpi, PageSize 595 x 842 points
// (A4), the PPM's width and height, 8 bits per colour, sRGB with 3 colours, or with --gray
// sGray with 1 colour, converted line by line with the filter's own gray function
// (ConvertLineToGray), so that the comparison is one of writer and compression alone.
// The page buffer is allocated once, for the first page's size.
#include <cups/raster.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/gray_line.h"

namespace {

int Fail(const char* message) {
  std::fprintf(stderr, "ERROR: job_pipeline: %s\n", message);
  return 1;
}

// Reads one PPM header token (comments skipped) and the white-space byte after it.
// Returns false at the end of the input before the token.
bool ReadNumber(std::FILE* in, long* value, bool magic) {
  int c = std::getc(in);
  while (c == '#' || c == ' ' || c == '\n' || c == '\t' || c == '\r') {
    if (c == '#') {
      while (c != '\n' && c != EOF)
        c = std::getc(in);
    }
    c = std::getc(in);
  }
  if (c == EOF) return false;
  if (magic) {
    const int second = std::getc(in);
    if (c != 'P' || second != '6') return false;
    std::getc(in);
    return true;
  }
  long number = 0;
  while (c >= '0' && c <= '9') {
    number = number * 10 + (c - '0');
    c = std::getc(in);
  }
  *value = number;
  return true;
}

ssize_t WriteGzip(void* context, unsigned char* buffer, size_t length) {
  const int written = gzwrite(static_cast<gzFile>(context), buffer, static_cast<unsigned>(length));
  return written <= 0 ? -1 : static_cast<ssize_t>(written);
}

}  // namespace

int main(int argc, char** argv) {
  const bool gray = argc == 2 && std::strcmp(argv[1], "--gray") == 0;
  if (argc > 2 || (argc == 2 && !gray)) return Fail("usage: job_pipeline [--gray]");

  gzFile gz = gzdopen(dup(STDOUT_FILENO), "wb");
  if (gz == nullptr) return Fail("gzdopen failed");
  cups_raster_t* raster = cupsRasterOpenIO(WriteGzip, gz, CUPS_RASTER_WRITE_PWG);
  if (raster == nullptr) return Fail("cupsRasterOpenIO failed");

  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> grayPage;
  int pages = 0;
  long ignored = 0;
  while (ReadNumber(stdin, &ignored, true)) {
    long width = 0;
    long height = 0;
    long maximum = 0;
    if (!ReadNumber(stdin, &width, false) || !ReadNumber(stdin, &height, false) ||
        !ReadNumber(stdin, &maximum, false) || width <= 0 || height <= 0 || maximum != 255)
      return Fail("malformed PPM header");
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width > INT16_MAX) return Fail("page too wide");
    if (rgb.empty()) {
      rgb.resize(3 * pixels);
      if (gray) grayPage.resize(pixels);
    } else if (rgb.size() != 3 * pixels) {
      return Fail("pages of different sizes");
    }
    if (std::fread(rgb.data(), 1, rgb.size(), stdin) != rgb.size()) return Fail("short page");

    cups_page_header2_t header;
    std::memset(&header, 0, sizeof header);
    std::strcpy(header.MediaType, "auto");
    header.HWResolution[0] = header.HWResolution[1] = 600;
    header.PageSize[0] = 595;
    header.PageSize[1] = 842;
    header.cupsWidth = static_cast<unsigned>(width);
    header.cupsHeight = static_cast<unsigned>(height);
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = gray ? 8 : 24;
    header.cupsBytesPerLine = static_cast<unsigned>(gray ? width : 3 * width);
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
    header.cupsNumColors = gray ? 1 : 3;
    if (!cupsRasterWriteHeader2(raster, &header)) return Fail("cupsRasterWriteHeader2 failed");

    std::uint8_t* data = rgb.data();
    if (gray) {
      for (long y = 0; y < height; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        velmora::ConvertLineToGray(grayPage.data() + line, rgb.data() + 3 * line,
                                   static_cast<std::int16_t>(width));
      }
      data = grayPage.data();
    }
    const std::size_t bytes = gray ? pixels : 3 * pixels;
    if (cupsRasterWritePixels(raster, data, static_cast<unsigned>(bytes)) != bytes)
      return Fail("cupsRasterWritePixels failed");
    ++pages;
  }
  cupsRasterClose(raster);
  if (gzclose(gz) != Z_OK) return Fail("gzclose failed");
  if (pages == 0) return Fail("no pages on the input");
  return 0;
}
