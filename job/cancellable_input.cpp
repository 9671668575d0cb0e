// Cancellable input stream, built on the C library's custom stream hooks.
#include "job/cancellable_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "job/cancellation.h"
#include "raster/blank_page.h"
#include "raster/page_encoder.h"

namespace velmora {
namespace {

// The stream's buffer serves the page headers and the first bytes of each raster; the bulk
// of a raster is read around it.
constexpr std::size_t kInputBufferSize = 64 * 1024;
char gInputBuffer[kInputBufferSize];

// A page is read in pieces well inside the second-level cache, so that what is found out
// about each piece costs no second trip through memory.
constexpr std::size_t kPiece = 256 * 1024;

// Where the pieces of a page that may be white are read and tested.
alignas(64) std::uint8_t gWhitePiece[kPiece];

// The one cancellable stream of the process and its descriptor.
std::FILE* gStream = nullptr;
int gFd = -1;

// read(2) on `fd` that waits for data with SIGTERM deliverable while a pass runs.
//   returns: the bytes read (0 at the end of input), or -1 with errno set (EINTR when a
//            cancellation request arrived).
ssize_t ReadDescriptor(int fd, void* buffer, std::size_t size) {
  for (;;) {
    if (TerminationArmed()) {
      if (WaitForInput(fd) != 0 && TerminationRequested()) {
        errno = EINTR;
        return -1;
      }
    }
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return count;
    if (errno == EAGAIN) {
      // A non-blocking descriptor: wait for data rather than spin.
      struct pollfd ready = {fd, POLLIN, 0};
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

ssize_t ReadInput(void* cookie, char* buffer, std::size_t size) {
  return ReadDescriptor(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), buffer, size);
}

// The descriptor belongs to the original stream; closing this one leaves it open.
int CloseInput(void*) {
  return 0;
}

// Takes up to `size` bytes that the stream has read ahead into its buffer. The C library
// offers no call for this; its FILE record exposes the read pointers (as gnulib's
// freadahead uses them), elsewhere nothing is taken and the stream is read normally.
std::size_t TakeBuffered(std::FILE* stream, std::uint8_t* into, std::size_t size) {
#if defined(__GLIBC__)
  const std::size_t held = static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
  const std::size_t take = held < size ? held : size;
  std::memcpy(into, stream->_IO_read_ptr, take);
  stream->_IO_read_ptr += take;
  return take;
#else
  (void)stream;
  (void)into;
  (void)size;
  return 0;
#endif
}

}  // namespace

std::FILE* OpenCancellableInput(std::FILE* input) {
  const int fd = ::fileno(input);
  if (fd < 0) return input;
  cookie_io_functions_t functions = {};
  functions.read = ReadInput;
  functions.close = CloseInput;
  std::FILE* stream =
      ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "rb", functions);
  if (stream == nullptr) return input;
  std::setvbuf(stream, gInputBuffer, _IOFBF, kInputBufferSize);
  gStream = stream;
  gFd = fd;
  return stream;
}

RasterRead ReadRaster(std::FILE* input, std::span<std::uint8_t> into, const RasterScan& scan) {
  RasterRead result = {};
  result.stored = true;
  // Marks the lines completed by the first `bytes` bytes, which must be stored.
  const auto markLines = [&](std::size_t bytes) {
    if (scan.lineBytes == 0) return;
    const std::size_t complete = std::min(bytes / scan.lineBytes, scan.repeated.size());
    if (complete <= result.linesMarked) return;
    MarkRepeatedLines(into, scan.lineBytes, result.linesMarked, complete, scan.repeated);
    result.linesMarked = complete;
  };
#if defined(__GLIBC__)
  const bool direct = input == gStream && gFd >= 0;
#else
  const bool direct = false;
#endif
  if (!direct) {
    result.bytes = std::fread(into.data(), 1, into.size(), input);
    result.failed = result.bytes < into.size() && std::ferror(input) != 0;
    result.error = result.failed ? errno : 0;
    result.white = scan.testWhite && IsAllWhite(into.first(result.bytes));
    markLines(result.bytes);
    return result;
  }
  result.bytes = TakeBuffered(input, into.data(), into.size());
  result.white = scan.testWhite && IsAllWhite(into.first(result.bytes));
  markLines(result.bytes);
  // The bytes from storedBytes on were read aside: they are all 0xFF and not in `into`.
  std::size_t storedBytes = result.bytes;
  while (result.bytes < into.size()) {
    const std::size_t want = std::min(into.size() - result.bytes, kPiece);
    const bool aside = result.white;
    std::uint8_t* target = aside ? gWhitePiece : into.data() + result.bytes;
    const ssize_t count = ReadDescriptor(gFd, target, want);
    if (count == 0) break;
    if (count < 0) {
      // A cancellation request ends the read where it stands; the loop carries it out.
      result.failed = !(errno == EINTR && TerminationRequested());
      result.error = result.failed ? errno : 0;
      break;
    }
    const std::size_t got = static_cast<std::size_t>(count);
    if (aside) {
      result.white = IsAllWhite({gWhitePiece, got});
      if (!result.white) {
        // The white bytes read aside are put where they belong, then the piece after them.
        std::memset(into.data() + storedBytes, 0xFF, result.bytes - storedBytes);
        std::memcpy(into.data() + result.bytes, gWhitePiece, got);
        storedBytes = result.bytes + got;
      }
    } else {
      storedBytes = result.bytes + got;
    }
    result.bytes += got;
    if (storedBytes == result.bytes) markLines(result.bytes);
  }
  result.stored = storedBytes == result.bytes;
  return result;
}

}  // namespace velmora
