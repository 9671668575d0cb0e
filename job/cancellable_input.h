// The page input: a stream whose waits for data a cancellation request can interrupt, and
// the read of a whole page raster straight into the page buffer.
//
// Page headers are read through stdio; the stream's reads wait for data with SIGTERM
// deliverable (see cancellation.h), so a cancelled job never waits for more input, and end a
// read at once with an error when a request has arrived. A page raster (about 100 MB at 600
// dpi) does not pass through the stream's buffer: what the stream holds already is taken
// first, the rest is read from the descriptor directly into the page buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace velmora {

/// OpenCancellableInput: a read stream over the descriptor of `input` (which must not have
/// been read from yet).
///   returns: the new stream, or `input` itself when the stream cannot be made.
[[nodiscard]] std::FILE* OpenCancellableInput(std::FILE* input);

/// What a raster read finds out about the bytes, piece by piece while each piece is still in
/// the processor's cache.
struct RasterScan {
  bool testWhite = false;            // whether every byte is 0xFF (for the blank test)
  std::size_t lineBytes = 0;         // the length of a line, for `repeated`
  std::span<std::uint8_t> repeated;  // MarkRepeatedLines' marks of the whole lines read
};

/// What a raster read brought.
struct RasterRead {
  std::size_t bytes;        // bytes read, from the start of the buffer
  bool failed;              // the input could not be read; not the end of input
  int error;                // the system's error number when failed
  bool white;               // with `testWhite`: every byte read is 0xFF
  bool stored;              // the bytes read are in the buffer; see ReadRaster
  std::size_t linesMarked;  // the marks of lines 0 .. linesMarked - 1 are set
};

/// ReadRaster: reads up to `into.size()` bytes of `input` into `into`, stopping early only at
/// the end of the input, on a read error or when a cancellation request interrupts a wait.
/// While the bytes may all be 0xFF (with `scan.testWhite`), pieces are read into a small
/// buffer of their own and tested there; the page buffer receives them only once a byte that
/// is not 0xFF turns up. A raster white to its end is therefore not stored: `stored` is false
/// and the caller fills the buffer with 0xFF where it needs the bytes.
[[nodiscard]] RasterRead ReadRaster(std::FILE* input, std::span<std::uint8_t> into,
                                    const RasterScan& scan);

}  // namespace velmora
