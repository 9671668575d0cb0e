// The gzip stream: the page spool files fed through one deflate stream to the printer stream.
//
// Input reaches the compressor only in whole chunks of 1024 bytes: the short tail of one
// spool file is held and completed from the next, and only the final chunk (shorter,
// possibly empty) goes with Z_FINISH. Compressed data reach the printer stream in writes of
// exactly 1024 bytes, plus one final write when the stream ends. So the compressed bytes do
// not depend on where the page boundaries fall. Failures are written to the debug log and
// returned to the caller.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velmora {

inline constexpr std::size_t kChunkSize = 1024;

/// What a step of the gzip stream came to. After any failure the stream cannot go on.
enum class GzipStatus : int {
  kOk = 0,
  kDeflateFailed,  // the library failed; its message is in the debug log and LibraryMessage
  kReadFailed,     // a spool file could not be read; errno tells why
  kWriteFailed,    // the printer stream refused compressed bytes; errno tells why
  kLogFailed,      // the debug log failed (see DebugLog): end the process with status 1 now
};

/// The compressor's process-wide state; it exists once and starts zeroed.
struct CompressionState {
  z_stream stream;                  // the library's stream record
  std::uint8_t input[kChunkSize];   // next_in / avail_in describe its unconsumed bytes
  std::uint8_t output[kChunkSize];  // next_out / avail_out describe its free part
  bool inputHeld;                   // a short chunk waits for the next spool file
  bool finishStream;                // set by EndJob: a short read ends the stream
  bool begun;                       // InitCompression has run; EndCompression has not
};

extern CompressionState gCompression;

/// InitCompression: sets up the deflate stream (level -1, method 8, window bits 31 for the
/// gzip wrapper, memory level 8, default strategy). A failure is logged.
[[nodiscard]] GzipStatus InitCompression();

/// CompressSpoolFile: feeds `feedFile` from its current position into the stream as far as
/// the chunk rules allow and writes the full output blocks; with finishStream set, the
/// stream ends. nullptr feeds nothing, like an empty file.
[[nodiscard]] GzipStatus CompressSpoolFile(std::FILE* feedFile);

/// EndCompression: releases the stream; a failure is logged.
[[nodiscard]] GzipStatus EndCompression();

/// LibraryMessage: the library's message for its last failure, or "???" when it gave none.
[[nodiscard]] const char* LibraryMessage();

}  // namespace velmora
