// Cancellable input stream, built on the C library's custom stream hooks.
#include "job/cancellable_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "job/cancellation.h"

namespace velmora {
namespace {

// The stream's buffer serves the page headers and the first bytes of each raster; the bulk
// of a raster is read around it.
constexpr std::size_t kInputBufferSize = 64 * 1024;
char gInputBuffer[kInputBufferSize];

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

RasterRead ReadRaster(std::FILE* input, std::span<std::uint8_t> into) {
  RasterRead result = {};
#if defined(__GLIBC__)
  const bool direct = input == gStream && gFd >= 0;
#else
  const bool direct = false;
#endif
  if (!direct) {
    result.bytes = std::fread(into.data(), 1, into.size(), input);
    result.failed = result.bytes < into.size() && std::ferror(input) != 0;
    result.error = result.failed ? errno : 0;
    return result;
  }
  result.bytes = TakeBuffered(input, into.data(), into.size());
  while (result.bytes < into.size()) {
    const ssize_t count =
        ReadDescriptor(gFd, into.data() + result.bytes, into.size() - result.bytes);
    if (count == 0) break;
    if (count < 0) {
      // A cancellation request ends the read where it stands; the loop carries it out.
      result.failed = !(errno == EINTR && TerminationRequested());
      result.error = result.failed ? errno : 0;
      break;
    }
    result.bytes += static_cast<std::size_t>(count);
  }
  return result;
}

}  // namespace velmora
