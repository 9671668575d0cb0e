// The gzip stream.
#include "stream/gzip_stream.h"

#include <cerrno>
#include <cstring>

namespace velmora {

const char* LibraryMessage(const CompressionState& state) {
  return state.stream.msg != nullptr ? state.stream.msg : "???";
}

namespace {

// Reads up to `count` bytes of the file being fed.
//   returns: the bytes read; sets `error` when the file could not be read.
std::size_t ReadFeed(std::FILE* feedFile, std::uint8_t* into, std::size_t count, int* error) {
  if (feedFile == nullptr || count == 0) return 0;
  const std::size_t got = std::fread(into, 1, count, feedFile);
  if (got < count && std::ferror(feedFile) != 0) *error = errno != 0 ? errno : EIO;
  return got;
}

void ResetOutput(CompressionState& state) {
  state.stream.next_out = state.output;
  state.stream.avail_out = kChunkSize;
}

// Hands the full output block to `out`; a refused block stays for the next call.
bool WriteBlock(CompressionState& state, const BlockWriter& out, int* error) {
  if (const int failed = out.write(out.context, state.output, kChunkSize); failed != 0) {
    *error = failed;
    state.outputPending = true;
    return false;
  }
  state.outputPending = false;
  ResetOutput(state);
  return true;
}

}  // namespace

GzipStatus InitCompression(CompressionState& state) {
  z_stream& stream = state.stream;
  stream.zalloc = nullptr;
  stream.zfree = nullptr;
  stream.opaque = nullptr;
  state.begun = true;
  // deflateInit2 is the library's macro for this versioned entry.
  const int result =
      deflateInit2_(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY,
                    ZLIB_VERSION, static_cast<int>(sizeof stream));
  if (result != Z_OK) return GzipStatus::kDeflateFailed;
  stream.avail_in = 0;
  ResetOutput(state);
  return GzipStatus::kOk;
}

GzipStatus CompressSpoolFile(CompressionState& state, std::FILE* feedFile, const BlockWriter& out,
                             int* error) {
  z_stream& stream = state.stream;
  if (state.outputPending && !WriteBlock(state, out, error)) return GzipStatus::kWriteFailed;
  int flush = state.finishing ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    bool readNow = false;
    int readError = 0;
    if (state.inputHeld) {
      const std::size_t held = stream.avail_in;
      // The held bytes move to the front of the buffer if the compressor left them elsewhere.
      if (stream.next_in != state.input && held > 0 && stream.next_in != nullptr) {
        std::memmove(state.input, stream.next_in, held);
      }
      stream.next_in = state.input;
      const std::size_t got = ReadFeed(feedFile, state.input + held, kChunkSize - held, &readError);
      state.inputHeld = false;
      stream.avail_in = static_cast<uInt>(held + got);
      readNow = true;
    } else if (stream.avail_in == 0) {
      stream.next_in = state.input;
      stream.avail_in = static_cast<uInt>(ReadFeed(feedFile, state.input, kChunkSize, &readError));
      readNow = true;
    }
    // A spool file that cannot be read would join the next page to a cut one.
    if (readError != 0) {
      *error = readError;
      return GzipStatus::kReadFailed;
    }
    if (readNow && stream.avail_in < kChunkSize) {
      if (!state.finishStream) {
        state.inputHeld = true;
        return GzipStatus::kOk;
      }
      flush = Z_FINISH;
      state.finishing = true;
    }

    const int result = deflate(&stream, flush);
    if (result == Z_STREAM_END) {
      const std::size_t used = kChunkSize - stream.avail_out;
      if (used > 0) {
        if (const int failed = out.write(out.context, state.output, used); failed != 0) {
          *error = failed;
          return GzipStatus::kWriteFailed;
        }
      }
      return GzipStatus::kOk;
    }
    if (result != Z_OK) return GzipStatus::kDeflateFailed;
    if (stream.avail_out == 0 && !WriteBlock(state, out, error)) return GzipStatus::kWriteFailed;
  }
}

GzipStatus EndCompression(CompressionState& state) {
  // A stream never set up (the job header could not be written) has nothing to release.
  if (!state.begun) return GzipStatus::kOk;
  state.begun = false;
  return deflateEnd(&state.stream) == Z_OK ? GzipStatus::kOk : GzipStatus::kDeflateFailed;
}

}  // namespace velmora
