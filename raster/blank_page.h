// Blank page test: with KXSkipBlank on, a page whose raster bytes are all 0xFF is left out.
// The test looks at the RGB raster as read, before any gray conversion, with no tolerance. A
// page fed in pieces is blank when it may be (PageMayBeBlank), every piece is all white
// (IsAllWhite) and all pixelHeight lines came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

struct JobSettings;

/// TestBlankPage: the blank test of one page raster.
///   settings - in: skipBlank, and pixelHeight x bytesPerLine, the bytes that make the page.
///   page     - in: the page buffer holding the raster.
///   returns: true when skipping is on and those bytes are all 0xFF, so the page is left
///            out; false otherwise, also for a raster of fewer than 4 bytes (never blank) or
///            one larger than `page`.
[[nodiscard]] bool TestBlankPage(const JobSettings& settings, std::span<const std::uint8_t> page);

/// PageMayBeBlank: true when skipping is on and the raster (pixelHeight x bytesPerLine) has
/// at least 4 bytes, so that the page is blank if all its bytes are 0xFF.
[[nodiscard]] bool PageMayBeBlank(const JobSettings& settings);

/// IsAllWhite: true when every byte of `raster` is 0xFF.
[[nodiscard]] bool IsAllWhite(std::span<const std::uint8_t> raster);

}  // namespace velmora
