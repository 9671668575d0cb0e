// Follows a stream of raw PPM pages as it passes through, to tell where each page ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::cups {

class PpmPageCounter {
 public:
  /// The counter checks that every page has `width` x `height` pixels.
  PpmPageCounter(int width, int height) : width_(width), height_(height) {}

  /// Feed: takes the next `size` bytes of the stream.
  ///   ends - out: for every page completed by them, the number of bytes of `data` up to and
  ///          including the page's last byte (may be nullptr).
  ///   returns: the number of pages completed by them, or -1 when the stream is not a
  ///            sequence of P6 pages of the expected size (error() says why).
  int Feed(const char* data, std::size_t size, std::vector<std::size_t>* ends = nullptr);

  /// SkipRaster: takes the next `size` bytes of the current page's raster without looking at
  /// them (they pass on elsewhere, for example spliced from pipe to pipe).
  ///   size - in: at most RasterLeft().
  ///   returns: the number of pages completed by them (0 or 1), or -1 when `size` is more than
  ///            RasterLeft().
  int SkipRaster(std::size_t size);

  /// RasterLeft: the bytes of the current page's raster still to come; 0 outside a raster.
  std::uint64_t RasterLeft() const { return state_ == State::kRaster ? rasterLeft_ : 0; }

  /// True between pages (at the start, or right after a page's last byte).
  bool AtPageBoundary() const { return state_ == State::kMagic && token_.empty(); }
  int pages() const { return pages_; }
  const std::string& error() const { return error_; }

 private:
  enum class State { kMagic, kWidth, kHeight, kMaximum, kRaster };
  int Fail(const std::string& error);
  bool EndToken();

  int width_;
  int height_;
  State state_ = State::kMagic;
  bool inComment_ = false;
  std::string token_;
  long pageWidth_ = 0;
  long pageHeight_ = 0;
  std::uint64_t rasterLeft_ = 0;
  int pages_ = 0;
  std::string error_;
};

}  // namespace velmora::cups
