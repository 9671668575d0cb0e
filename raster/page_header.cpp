// Raster page header. The 16-bit sizes are widened with their sign before being written.
#include "raster/page_header.h"

#include <cstdio>
#include <cstring>

#include "settings/job_settings.h"

namespace velmora {
namespace {

// Stores `value` most significant byte first in the four bytes starting at `offset`.
void PutBigEndian(PageHeader& header, std::size_t offset, std::uint32_t value) {
  header[offset] = static_cast<std::uint8_t>(value >> 24);
  header[offset + 1] = static_cast<std::uint8_t>(value >> 16);
  header[offset + 2] = static_cast<std::uint8_t>(value >> 8);
  header[offset + 3] = static_cast<std::uint8_t>(value);
}

// The conversion to unsigned keeps the two's-complement bits, so a negative size such as -1 is
// written as FF FF FF FF.
void PutSigned(PageHeader& header, std::size_t offset, std::int32_t value) {
  PutBigEndian(header, offset, static_cast<std::uint32_t>(value));
}

// Copies the text without its terminating null; the bytes after it stay zero from the header's
// zero initialisation.
void PutText(PageHeader& header, std::size_t offset, const char* text) {
  std::memcpy(header.data() + offset, text, std::strlen(text));
}

}  // namespace

PageHeader BuildPageHeader(const JobSettings& settings) {
  namespace h = page_header;
  const bool mono = IsMonoJob(settings);
  // Value-initialisation zeroes every field that is not set below.
  PageHeader header{};
  PutText(header, h::kPwgRaster, "PwgRaster");
  PutText(header, h::kMediaType, "auto");
  PutSigned(header, h::kResolutionX, settings.dotsPerInch);
  PutSigned(header, h::kResolutionY, settings.dotsPerInch);
  PutSigned(header, h::kPageWidth, settings.paperWidth);
  PutSigned(header, h::kPageHeight, settings.paperHeight);
  PutBigEndian(header, h::kTumble, 0);
  PutSigned(header, h::kWidth, settings.pixelWidth);
  PutSigned(header, h::kHeight, settings.pixelHeight);
  PutBigEndian(header, h::kBitsPerColor, 8);
  PutBigEndian(header, h::kBitsPerPixel, mono ? 8 : 24);
  // A mono line holds one gray byte per pixel, so it is pixelWidth bytes long rather than the RGB
  // bytesPerLine.
  PutSigned(header, h::kBytesPerLine, mono ? settings.pixelWidth : settings.bytesPerLine);
  PutBigEndian(header, h::kColorSpace, mono ? h::kColorSpaceSgray : h::kColorSpaceSrgb);
  PutBigEndian(header, h::kNumColors, mono ? 1 : 3);
  return header;
}

// Returns 0 when the whole header went out in one write, 1 otherwise.
int WritePageHeader(const JobSettings& settings, std::FILE* spool) {
  const PageHeader header = BuildPageHeader(settings);
  return std::fwrite(header.data(), header.size(), 1, spool) == 1 ? 0 : 1;
}

}  // namespace velmora
