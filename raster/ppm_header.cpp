// PPM page header reader. White space is the C locale's set: space, \t, \n, \v, \f, \r.
#include "raster/ppm_header.h"

#include <cstring>

namespace velmora {
namespace {

bool IsSpace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int PpmHeaderReader::Take(int c) {
  // Any negative value ends the input: before the first character it is a clean end (1); after it,
  // a header cut short (-1).
  if (c < 0) return readAny_ ? kPpmHeaderMalformed : kPpmEndOfInput;
  readAny_ = true;

  // A comment swallows everything up to and including its CR or LF, so that end of line never
  // counts as a token separator.
  if (inComment_) {
    if (c == '\r' || c == '\n') inComment_ = false;
    return kPpmNeedMore;
  }
  if (c == '#' && tokenLength_ == 0) {
    inComment_ = true;
    return kPpmNeedMore;
  }
  if (IsSpace(c)) {
    if (tokenLength_ == 0) return kPpmHeaderMalformed;
    if (field_ == 0 && (tokenLength_ != 2 || token_[0] != 'P' || token_[1] != '6')) {
      return kPpmHeaderMalformed;
    }
    // The separator after the maximum value is consumed and ends the read; in "P6\n4 2\n255\n" the
    // final \n returns kPpmHeaderRead with the stream at the raster.
    if (field_ == 3) return kPpmHeaderRead;
    ++field_;
    std::memset(token_, 0, sizeof token_);
    tokenLength_ = 0;
    return kPpmNeedMore;
  }
  if (tokenLength_ == kPpmTokenMax) return kPpmHeaderMalformed;
  token_[tokenLength_++] = static_cast<char>(c);
  return kPpmNeedMore;
}

int ReadPpmHeader(std::FILE* input) {
  PpmHeaderReader reader;
  for (;;) {
    const int result = reader.Take(std::getc(input));
    if (result != kPpmNeedMore) return result;
  }
}

}  // namespace velmora
