// PPM page counter: header tokens with comments, one white-space byte, then the raster.
#include "cups/ppm_pages.h"

#include <cctype>
#include <cstdlib>

namespace velmora::cups {

// Records the reason and returns -1; because `error_` is then non-empty, every later Feed returns
// -1 at once without reading its bytes.
int PpmPageCounter::Fail(const std::string& error) {
  error_ = error;
  return -1;
}

// Moves the header on by one finished token. Only "P6" and a maximum of exactly "255" are
// accepted, so each pixel is three one-byte samples and the raster is width × height × 3 bytes;
// for a 4 x 2 page that is 24.
bool PpmPageCounter::EndToken() {
  switch (state_) {
    case State::kMagic:
      if (token_ != "P6") return false;
      state_ = State::kWidth;
      break;
    case State::kWidth:
      pageWidth_ = std::strtol(token_.c_str(), nullptr, 10);
      state_ = State::kHeight;
      break;
    case State::kHeight:
      pageHeight_ = std::strtol(token_.c_str(), nullptr, 10);
      state_ = State::kMaximum;
      break;
    case State::kMaximum:
      if (token_ != "255") return false;
      state_ = State::kRaster;
      rasterLeft_ =
          static_cast<std::uint64_t>(pageWidth_) * static_cast<std::uint64_t>(pageHeight_) * 3u;
      break;
    case State::kRaster:
      break;
  }
  token_.clear();
  return true;
}

// Parse state lives in members, so a header, comment or raster may be split across any number of
// calls. Raster bytes are counted but never read, which is why SkipRaster can pass nullptr.
int PpmPageCounter::Feed(const char* data, std::size_t size, std::vector<std::size_t>* ends) {
  if (!error_.empty()) return -1;
  int completed = 0;
  std::size_t i = 0;
  while (i < size) {
    if (state_ == State::kRaster) {
      // Takes what is left of the raster or of this call, whichever is less. With 24 bytes left
      // and 10 in the call, 10 are taken and 14 stay for the next call.
      const std::uint64_t take = std::min<std::uint64_t>(rasterLeft_, size - i);
      rasterLeft_ -= take;
      i += static_cast<std::size_t>(take);
      if (rasterLeft_ == 0) {
        ++pages_;
        ++completed;
        // `i` is the offset within this call's data just past the page's last byte.
        if (ends != nullptr) ends->push_back(i);
        state_ = State::kMagic;
      }
      continue;
    }
    const char c = data[i++];
    if (inComment_) {
      if (c == '\n' || c == '\r') inComment_ = false;
      continue;
    }
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    // '#' opens a comment only between tokens; inside a token it falls to the next branch.
    if (c == '#' && token_.empty()) {
      inComment_ = true;
    } else if (!space) {
      // Any non-space bytes may form the magic token; the other tokens must be digits. No token
      // may pass 16 characters.
      if (token_.size() >= 16 ||
          (state_ != State::kMagic && !std::isdigit(static_cast<unsigned char>(c))))
        return Fail("Ghostscript's output is not a stream of PPM pages");
      token_ += c;
    } else if (!token_.empty()) {
      // Read before EndToken, which moves the state on to kRaster.
      const bool lastToken = state_ == State::kMaximum;
      if (!EndToken()) return Fail("Ghostscript's output is not a stream of 8-bit PPM pages");
      if (lastToken && (pageWidth_ != width_ || pageHeight_ != height_)) {
        return Fail("Ghostscript rendered a page of " + std::to_string(pageWidth_) + "x" +
                    std::to_string(pageHeight_) + " pixels, the page size needs " +
                    std::to_string(width_) + "x" + std::to_string(height_));
      }
      // A width or height of 0 gives an empty raster, so the page is complete at the single
      // white-space byte that ends its header.
      if (lastToken && rasterLeft_ == 0) {
        ++pages_;
        ++completed;
        if (ends != nullptr) ends->push_back(i);
        state_ = State::kMagic;
      }
    }
  }
  return completed;
}

int PpmPageCounter::SkipRaster(std::size_t size) {
  // Outside a raster RasterLeft() is 0, so any nonzero size fails here. This keeps the nullptr
  // data passed to Feed from ever being read. A size of 0 completes nothing.
  if (size > RasterLeft()) return Fail("more raster bytes skipped than the page has");
  // Within a raster the bytes themselves are never looked at.
  return Feed(nullptr, size);
}

}  // namespace velmora::cups
