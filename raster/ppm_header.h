// PPM page header reader: consumes exactly one raw PPM header ("P6", width, height, maximum
// value) and leaves the input at the page's first raster byte.
//
// Exactly one white-space character separates two tokens; a comment ("#" to the end of the
// line) may stand only where a token could begin, and its closing CR or LF belongs to it.
// Width, height and maximum value are not interpreted: the raster size comes from the
// settings. The reader is fed one character at a time, so that any input can drive it.
#pragma once

#include <cstdio>

namespace velmora {

inline constexpr int kPpmTokenMax = 70;  // characters of one header token

/// The results of a header read.
inline constexpr int kPpmHeaderRead = 0;        // a header was read; the raster follows
inline constexpr int kPpmEndOfInput = 1;        // the input ended before any character
inline constexpr int kPpmHeaderMalformed = -1;  // see ReadPpmHeader
inline constexpr int kPpmNeedMore = 2;          // PpmHeaderReader::Take wants the next character

/// One header read, fed character by character.
class PpmHeaderReader {
 public:
  /// Take: the next character of the input (0 to 255), or a negative value at its end.
  ///   returns: kPpmNeedMore, or the result of the read (kPpmHeaderRead, kPpmEndOfInput or
  ///            kPpmHeaderMalformed); the character that ended the read is its last one.
  [[nodiscard]] int Take(int c);

 private:
  char token_[kPpmTokenMax + 1] = {};
  int tokenLength_ = 0;
  int field_ = 0;  // 0 magic, 1 width, 2 height, 3 maximum value
  bool inComment_ = false;
  bool readAny_ = false;
};

/// ReadPpmHeader: reads one header from `input`, one character at a time.
///   returns: 0 when a header was read (the stream is at the first raster byte);
///            1 at the end of input before any character was read;
///           -1 for a malformed header (wrong magic, white space where a token should begin,
///              a token over 70 characters) or the end of input inside a header; nothing is
///              consumed beyond the character that made the header malformed.
[[nodiscard]] int ReadPpmHeader(std::FILE* input);

}  // namespace velmora
