// The page encoder: a page's lines, fed as they come (one or many at a time), converted to
// gray for mono jobs, encoded into line records and written to the page's spool file.
//
// Consecutive identical lines share one record whose repeat byte counts them, also across the
// calls that fed them; a record never stands for more than 256 lines (at 254 the next
// identical line makes it 255 and writes it). Every write is one whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "raster/line_encoder.h"

namespace velmora {

struct JobSettings;

/// What encoding came to. After a failure the records before it are written, the rest are
/// not.
enum class EncodeStatus : int {
  kOk = 0,
  kNoMemory,     // an encoder buffer could not be allocated
  kWriteFailed,  // a record could not be written (errno tells why), or the raster is short
};

/// One job's page encoder: buffers sized once for the job's line width, state per page.
class PageEncoder {
 public:
  PageEncoder() = default;
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;
  ~PageEncoder();

  /// Allocate: the buffers for lines of `settings` (pixelWidth, colour or mono).
  ///   returns: kOk, or kNoMemory.
  [[nodiscard]] EncodeStatus Allocate(const JobSettings& settings);

  /// BeginPage: a new page: nothing pending, no line before the next one.
  void BeginPage();

  /// EncodeLines: encodes `lines` (whole RGB lines) after the page's lines so far and writes
  /// the records that are complete to `out`.
  [[nodiscard]] EncodeStatus EncodeLines(std::span<const std::uint8_t> lines, std::FILE* out);

  /// EncodeSolidLines: encodes `count` lines whose every byte is `value` (white lines, or the
  /// zero lines of a page whose raster ended early).
  [[nodiscard]] EncodeStatus EncodeSolidLines(std::uint8_t value, std::size_t count,
                                              std::FILE* out);

  /// EndPage: writes the record still pending; the page's records are complete.
  [[nodiscard]] EncodeStatus EndPage(std::FILE* out);

 private:
  // Encodes one line, `previous` the line before it or null. Sets `rawRepeat` when the line's
  // RGB bytes equal the previous line's.
  EncodeStatus Line(const std::uint8_t* line, const std::uint8_t* previous, std::FILE* out,
                    bool* rawRepeat);
  // The next line repeats the pending record.
  EncodeStatus Repeat(std::FILE* out);

  bool mono_ = false;
  std::size_t width_ = 0;
  std::size_t rgbLineBytes_ = 0;
  LineEncoder encoder_{};
  std::uint8_t* pending_ = nullptr;
  std::size_t pendingLength_ = 0;     // 0: nothing pending
  std::size_t lastLength_ = 0;        // length of the record in `pending_` (written or not)
  std::uint8_t* previous_ = nullptr;  // the page's last line so far, RGB
  bool havePrevious_ = false;
  std::uint8_t* solid_ = nullptr;  // a line of one byte value
  std::uint8_t* gray_ = nullptr;
  std::uint8_t* previousGray_ = nullptr;
};

/// EncodePage: writes the records of the `pixelHeight` lines of `raster` (RGB lines of
/// bytesPerLine bytes) to `out`: a page fed in one call.
///   raster - in: at least pixelHeight x bytesPerLine bytes; a shorter one is refused
///            (kWriteFailed, errno EINVAL) before anything is written.
[[nodiscard]] EncodeStatus EncodePage(const JobSettings& settings,
                                      std::span<const std::uint8_t> raster, std::FILE* out);

}  // namespace velmora
