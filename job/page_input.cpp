// The page input.
#include "job/page_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "job/cancellation.h"
#include "raster/ppm_header.h"

namespace velmora {
namespace {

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

}  // namespace

int PageInput::NextByte() {
  if (begin_ == end_) {
    if (error_ != 0) return -1;
    const ssize_t count = ReadDescriptor(fd_, buffer_, kBufferSize);
    if (count <= 0) {
      if (count < 0) error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(count);
  }
  return buffer_[begin_++];
}

int PageInput::ReadPageHeader() {
  PpmHeaderReader reader;
  for (;;) {
    const int result = reader.Take(NextByte());
    if (result != kPpmNeedMore) return result;
  }
}

RasterRead PageInput::Read(std::span<std::uint8_t> into) {
  RasterRead result = {};
  // What the buffer holds already comes first.
  const std::size_t held = std::min(into.size(), end_ - begin_);
  std::memcpy(into.data(), buffer_ + begin_, held);
  begin_ += held;
  result.bytes = held;
  while (result.bytes < into.size()) {
    const ssize_t count =
        ReadDescriptor(fd_, into.data() + result.bytes, into.size() - result.bytes);
    if (count == 0) break;
    if (count < 0) {
      // A cancellation request ends the read where it stands; the loop carries it out.
      if (errno == EINTR && TerminationRequested()) break;
      result.failed = true;
      result.error = error_ = errno != 0 ? errno : EIO;
      break;
    }
    result.bytes += static_cast<std::size_t>(count);
  }
  return result;
}

}  // namespace velmora
