// The page encoder: the page buffer's lines, converted to gray for mono jobs, encoded into
// line records and written after the page header in the page's spool file.
//
// Consecutive identical lines share one record whose repeat byte counts them; a record never
// stands for more than 256 lines (at 254 the next identical line makes it 255 and writes it).
// Every write is one whole record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace velmora {

struct JobSettings;

/// What encoding a page came to. After a failure the records before it are written, the
/// rest are not.
enum class EncodeStatus : int {
  kOk = 0,
  kNoMemory,     // an encoder buffer could not be allocated
  kWriteFailed,  // a record could not be written (errno tells why), or `raster` is short
};

/// EncodePage: writes the records of the `pixelHeight` lines of `raster` (RGB lines of
/// bytesPerLine bytes) to `out`.
///   raster - in: at least pixelHeight x bytesPerLine bytes.
[[nodiscard]] EncodeStatus EncodePage(const JobSettings& settings,
                                      std::span<const std::uint8_t> raster, std::FILE* out);

}  // namespace velmora
