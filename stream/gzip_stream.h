// The gzip stream: the page spool files fed through one deflate stream to a block writer.
//
// Input reaches the compressor only in whole chunks of 1024 bytes: the short tail of one
// spool file is held and completed from the next, and only the final chunk (shorter,
// possibly empty) goes with Z_FINISH. Compressed data leave in blocks of exactly 1024 bytes,
// plus one final block when the stream ends. So the compressed bytes depend neither on where
// the page boundaries fall nor on when or on which thread a spool file is fed. Failures are
// returned; logging them is the caller's.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velmora {

inline constexpr std::size_t kChunkSize = 1024;

/// What a step of the gzip stream came to. After a failure of deflate, of a read or of a
/// write to the printer, the stream cannot go on.
enum class GzipStatus : int {
  kOk = 0,
  kDeflateFailed,  // the library failed; LibraryMessage tells why
  kReadFailed,     // a spool file could not be read
  kWriteFailed,    // the block writer refused a block
};

/// One job's compressor; zero-initialise it.
struct CompressionState {
  z_stream stream;                  // the library's stream record
  std::uint8_t input[kChunkSize];   // next_in / avail_in describe its unconsumed bytes
  std::uint8_t output[kChunkSize];  // next_out / avail_out describe its free part
  bool inputHeld;                   // a short chunk waits for the next spool file
  bool finishStream;                // set at the end of the job: a short read ends the stream
  bool begun;                       // InitCompression has run; EndCompression has not
  bool outputPending;               // the full output block was refused and is still to go
  bool finishing;                   // deflate has been told Z_FINISH
};

/// Where compressed blocks go: `write` returns 0, or the system's error number when it
/// could not take the block.
struct BlockWriter {
  void* context;
  int (*write)(void* context, const std::uint8_t* data, std::size_t size);
};

/// InitCompression: sets up the deflate stream (level -1, method 8, window bits 31 for the
/// gzip wrapper, memory level 8, default strategy).
///   returns: kOk, or kDeflateFailed ("deflateInit" is the call that failed).
[[nodiscard]] GzipStatus InitCompression(CompressionState& state);

/// CompressSpoolFile: feeds `feedFile` from its current position into the stream as far as
/// the chunk rules allow and hands the full output blocks to `out`; with finishStream set,
/// the stream ends. nullptr feeds nothing, like an empty file. A block that `out` refused is
/// handed to it again first at the next call.
///   error - out: the system's error number for kReadFailed and kWriteFailed.
[[nodiscard]] GzipStatus CompressSpoolFile(CompressionState& state, std::FILE* feedFile,
                                           const BlockWriter& out, int* error);

/// EndCompression: releases the stream.
///   returns: kOk, or kDeflateFailed ("deflateEnd" is the call that failed).
[[nodiscard]] GzipStatus EndCompression(CompressionState& state);

/// LibraryMessage: the library's message for its last failure, or "???" when it gave none.
[[nodiscard]] const char* LibraryMessage(const CompressionState& state);

}  // namespace velmora
