// Raster page header: the 1796-byte PWG raster page header, written into the page's spool
// file before its lines (unless the blank test leaves the page out).
//
// All integers in the header are 32-bit big-endian; every byte that no field sets is zero.
// The header always states 8 bits per colour, chunky pixels and the printer model's resolution
// in both directions; colour jobs are 3-colour sRGB, mono jobs 1-colour sGray.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velmora {

struct JobSettings;

inline constexpr std::size_t kPageHeaderSize = 1796;
using PageHeader = std::array<std::uint8_t, kPageHeaderSize>;

/// Byte offsets of the header fields that the filter sets.
namespace page_header {
inline constexpr std::size_t kPwgRaster = 0;       // "PwgRaster", 64 bytes
inline constexpr std::size_t kMediaType = 128;     // "auto", 64 bytes
inline constexpr std::size_t kResolutionX = 276;   // dotsPerInch
inline constexpr std::size_t kResolutionY = 280;   // dotsPerInch
inline constexpr std::size_t kPageWidth = 352;     // paperWidth, points
inline constexpr std::size_t kPageHeight = 356;    // paperHeight, points
inline constexpr std::size_t kTumble = 368;        // 0
inline constexpr std::size_t kWidth = 372;         // pixelWidth
inline constexpr std::size_t kHeight = 376;        // pixelHeight
inline constexpr std::size_t kBitsPerColor = 384;  // 8
inline constexpr std::size_t kBitsPerPixel = 388;  // 24 colour, 8 mono
inline constexpr std::size_t kBytesPerLine = 392;  // bytesPerLine colour, pixelWidth mono
inline constexpr std::size_t kColorSpace = 400;    // 19 sRGB, 18 sGray
inline constexpr std::size_t kNumColors = 420;     // 3 colour, 1 mono
inline constexpr std::uint32_t kColorSpaceSrgb = 19;
inline constexpr std::uint32_t kColorSpaceSgray = 18;
}  // namespace page_header

/// BuildPageHeader: the page header for the job's settings (identical for every page).
[[nodiscard]] PageHeader BuildPageHeader(const JobSettings& settings);

/// WritePageHeader: writes the page header for `settings` to `spool` as one 1796-byte item.
///   returns: 0; 1 when the write fails.
[[nodiscard]] int WritePageHeader(const JobSettings& settings, std::FILE* spool);

}  // namespace velmora
