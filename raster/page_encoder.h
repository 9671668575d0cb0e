// The page encoder: the page buffer's lines, converted to gray for mono jobs, encoded into
// line records and written after the page header in the page's spool file.
//
// Consecutive identical lines share one record whose repeat byte counts them; a record never
// stands for more than 256 lines (at 254 the next identical line makes it 255 and writes it).
// Every write is one whole record.
#pragma once

#include <cstddef>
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
///   raster        - in: at least pixelHeight x bytesPerLine bytes.
///   repeatedLines - in: MarkRepeatedLines' marks for all pixelHeight lines of `raster`, or
///                   empty, and the lines are compared here.
[[nodiscard]] EncodeStatus EncodePage(const JobSettings& settings,
                                      std::span<const std::uint8_t> raster,
                                      std::span<const std::uint8_t> repeatedLines, std::FILE* out);
[[nodiscard]] inline EncodeStatus EncodePage(const JobSettings& settings,
                                             std::span<const std::uint8_t> raster, std::FILE* out) {
  return EncodePage(settings, raster, {}, out);
}

/// MarkRepeatedLines: for each line y of firstLine .. endLine - 1 of `raster` (lines of
/// lineBytes bytes), sets repeated[y] to 1 when the line equals line y - 1 and to 0 otherwise;
/// line 0 repeats nothing. Run on each piece of a page as it is read, the comparison finds the
/// lines in the cache, and the encoder then touches only the lines it encodes.
///   raster   - in: at least endLine x lineBytes bytes.
///   repeated - out: at least endLine marks.
void MarkRepeatedLines(std::span<const std::uint8_t> raster, std::size_t lineBytes,
                       std::size_t firstLine, std::size_t endLine,
                       std::span<std::uint8_t> repeated);

}  // namespace velmora
