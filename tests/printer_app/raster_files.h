// Documents the tests send to the application: PWG raster made with libcups, and a PDF that
// Ghostscript makes from the CUPS tests' PostScript document.
#pragma once

#include <string>
#include <vector>

namespace velmora::apptest {

enum class RasterType { kSrgb8, kSgray8 };

/// A PWG raster stream of `pages` (each height x width pixels of 3 bytes, RGB; turned into
/// gray for kSgray8) at `dpi`, for the PWG media `media`.
std::string PwgRaster(const std::vector<std::string>& pages, int width, int height, int dpi,
                      RasterType type, const std::string& media);

/// A striped page with some colour and some white: every line differs from the one above
/// now and then, so the line encoder has both repeats and literals to do.
std::string TestPage(int width, int height, int seed);

/// The CUPS tests' document (3 pages) as PDF, made once per test program in `dir`.
std::string TestPdf(const std::string& dir);

}  // namespace velmora::apptest
