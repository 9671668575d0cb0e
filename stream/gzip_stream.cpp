// The gzip stream.
#include "stream/gzip_stream.h"

#include <cerrno>
#include <cstring>

#include "stream/debug_log.h"
#include "stream/printer_stream.h"

namespace velmora {

CompressionState gCompression = {};

const char* LibraryMessage() {
  return gCompression.stream.msg != nullptr ? gCompression.stream.msg : "???";
}

namespace {

// Logs a failure, "<call>: <library message>" or, without a call, "Write error", and returns
// `status`, or kLogFailed when the log failed. errno is kept for the caller.
GzipStatus Logged(GzipStatus status, const char* call) {
  const int saved = errno;
  const int logged =
      call != nullptr ? DebugLog("%s: %s\n", call, LibraryMessage()) : DebugLog("Write error\n");
  errno = saved;
  return logged < 0 ? GzipStatus::kLogFailed : status;
}

// Reads up to `count` bytes of the file being fed.
//   returns: the bytes read; sets `failed` when the file could not be read.
std::size_t ReadFeed(std::FILE* feedFile, std::uint8_t* into, std::size_t count, bool* failed) {
  if (feedFile == nullptr || count == 0) return 0;
  const std::size_t got = std::fread(into, 1, count, feedFile);
  if (got < count && std::ferror(feedFile) != 0) *failed = true;
  return got;
}

bool WriteCompressed(std::size_t count) {
  return WriteOutput(gCompression.output, count) == 0;
}

void ResetOutput() {
  gCompression.stream.next_out = gCompression.output;
  gCompression.stream.avail_out = kChunkSize;
}

}  // namespace

GzipStatus InitCompression() {
  z_stream& stream = gCompression.stream;
  stream.zalloc = nullptr;
  stream.zfree = nullptr;
  stream.opaque = nullptr;
  gCompression.begun = true;
  // deflateInit2 is the library's macro for this versioned entry.
  const int result =
      deflateInit2_(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY,
                    ZLIB_VERSION, static_cast<int>(sizeof stream));
  if (result != Z_OK) {
    return Logged(GzipStatus::kDeflateFailed, "deflateInit");
  }
  stream.avail_in = 0;
  ResetOutput();
  return GzipStatus::kOk;
}

GzipStatus CompressSpoolFile(std::FILE* feedFile) {
  z_stream& stream = gCompression.stream;
  int flush = Z_NO_FLUSH;
  for (;;) {
    bool readNow = false;
    bool readFailed = false;
    if (gCompression.inputHeld) {
      const std::size_t held = stream.avail_in;
      // The held bytes move to the front of the buffer if the compressor left them elsewhere.
      if (stream.next_in != gCompression.input && held > 0 && stream.next_in != nullptr) {
        std::memmove(gCompression.input, stream.next_in, held);
      }
      stream.next_in = gCompression.input;
      const std::size_t got =
          ReadFeed(feedFile, gCompression.input + held, kChunkSize - held, &readFailed);
      gCompression.inputHeld = false;
      stream.avail_in = static_cast<uInt>(held + got);
      readNow = true;
    } else if (stream.avail_in == 0) {
      stream.next_in = gCompression.input;
      stream.avail_in =
          static_cast<uInt>(ReadFeed(feedFile, gCompression.input, kChunkSize, &readFailed));
      readNow = true;
    }
    // A spool file that cannot be read would join the next page to a cut one.
    if (readFailed) return GzipStatus::kReadFailed;
    if (readNow && stream.avail_in < kChunkSize) {
      if (!gCompression.finishStream) {
        gCompression.inputHeld = true;
        return GzipStatus::kOk;
      }
      flush = Z_FINISH;
    }

    const int result = deflate(&stream, flush);
    if (result == Z_STREAM_END) {
      const std::size_t used = kChunkSize - stream.avail_out;
      if (used > 0 && !WriteCompressed(used)) {
        return Logged(GzipStatus::kWriteFailed, nullptr);
      }
      return GzipStatus::kOk;
    }
    if (result != Z_OK) {
      return Logged(GzipStatus::kDeflateFailed, "deflate");
    }
    if (stream.avail_out == 0) {
      if (!WriteCompressed(kChunkSize)) return Logged(GzipStatus::kWriteFailed, nullptr);
      ResetOutput();
    }
  }
}

GzipStatus EndCompression() {
  // A stream never set up (the job header could not be written) has nothing to release.
  if (!gCompression.begun) return GzipStatus::kOk;
  gCompression.begun = false;
  if (deflateEnd(&gCompression.stream) != Z_OK) {
    return Logged(GzipStatus::kDeflateFailed, "deflateEnd");
  }
  return GzipStatus::kOk;
}

}  // namespace velmora
