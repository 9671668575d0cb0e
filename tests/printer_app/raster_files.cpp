// PWG raster through libcups's writer, pages drawn in memory, the PDF through Ghostscript.
#include "tests/printer_app/raster_files.h"

#include <cups/raster.h>

#include <stdexcept>

#include "tests/cups/cups_support.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

// The write callback for cupsRasterOpenIO appends to the std::string passed as context and reports
// every byte as written.
ssize_t Append(void* context, unsigned char* data, size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

}  // namespace

// Each page's header comes from cupsRasterInitPWGHeader for the PWG media name, colour space and
// dpi. Width and height are then overridden with the caller's values, so bytes per line follow
// them: width 100 gives 300 for srgb_8 and 100 for sgray_8.
std::string PwgRaster(const std::vector<std::string>& pages, int width, int height, int dpi,
                      RasterType type, const std::string& media) {
  std::string data;
  cups_raster_t* raster = cupsRasterOpenIO(Append, &data, CUPS_RASTER_WRITE_PWG);
  const pwg_media_t* size = pwgMediaForPWG(media.c_str());
  const bool gray = type == RasterType::kSgray8;
  for (const std::string& page : pages) {
    cups_page_header2_t header;
    if (!cupsRasterInitPWGHeader(&header, const_cast<pwg_media_t*>(size),
                                 gray ? "sgray_8" : "srgb_8", dpi, dpi, "one-sided", "normal"))
      throw std::runtime_error(std::string("cupsRasterInitPWGHeader: ") + cupsLastErrorString());
    header.cupsWidth = static_cast<unsigned>(width);
    header.cupsHeight = static_cast<unsigned>(height);
    header.cupsBytesPerLine = static_cast<unsigned>(width) * (gray ? 1u : 3u);
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages.size());
    cupsRasterWriteHeader2(raster, &header);
    std::string line(header.cupsBytesPerLine, '\0');
    for (int y = 0; y < height; ++y) {
      const char* rgb =
          page.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
      if (gray) {
        for (int x = 0; x < width; ++x)
          line[static_cast<std::size_t>(x)] = rgb[3 * x + 1];
      } else {
        line.assign(rgb, static_cast<std::size_t>(width) * 3);
      }
      cupsRasterWritePixels(raster, reinterpret_cast<unsigned char*>(line.data()),
                            header.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  return data;
}

std::string TestPage(int width, int height, int seed) {
  std::string page(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3,
                   static_cast<char>(255));
  for (int y = height / 8; y < height - height / 8; ++y) {
    const int band = (y / (17 + seed)) % 5;
    if (band == 0) continue;
    for (int x = width / 10; x < width - width / 10; ++x) {
      char* pixel = page.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)) *
                                      3;
      pixel[0] = static_cast<char>((x * band + seed * 40) & 0xff);
      pixel[1] = static_cast<char>((y + x / 7) & 0xff);
      pixel[2] = static_cast<char>(band * 50);
    }
  }
  return page;
}

// An existing document.pdf in dir is reused, so Ghostscript runs once per folder. A non-zero exit
// throws with gs's stderr.
std::string TestPdf(const std::string& dir) {
  const std::string pdf = dir + "/document.pdf";
  if (test::PathExists(pdf)) return pdf;
  test::ProcessOptions options;
  options.args = {"-q",
                  "-dSAFER",
                  "-dBATCH",
                  "-dNOPAUSE",
                  "-sDEVICE=pdfwrite",
                  "-sOutputFile=" + pdf,
                  cupstest::Document()};
  const test::ProcessResult result = test::RunProcess(cupstest::Program("gs"), options);
  if (result.exitCode != 0) throw std::runtime_error("gs: " + result.err);
  return pdf;
}

}  // namespace velmora::apptest
