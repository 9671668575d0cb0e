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

/// What a raster read brought.
struct RasterRead {
  std::size_t bytes;  // bytes stored at the start of the buffer
  bool failed;        // the input could not be read; not the end of input
  int error;          // the system's error number when failed
};

/// ReadRaster: reads up to `into.size()` bytes of `input` into `into`, stopping early only at
/// the end of the input, on a read error or when a cancellation request interrupts a wait.
[[nodiscard]] RasterRead ReadRaster(std::FILE* input, std::span<std::uint8_t> into);

}  // namespace velmora
