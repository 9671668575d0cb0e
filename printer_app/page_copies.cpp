// A page kept for its copies in an unnamed file.
#include "printer_app/page_copies.h"

#include <unistd.h>

#include <cerrno>

#include "stream/unnamed_file.h"

namespace velmora::app {

PageCopies::~PageCopies() {
  if (fd_ >= 0) ::close(fd_);
}

bool PageCopies::Begin(const char* directory) {
  // The file is made on the first call and reused for each later page, emptied and rewound.
  if (fd_ < 0) fd_ = CreateUnnamedFile(directory, "velmora-copy-");
  return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool PageCopies::Keep(std::span<const std::uint8_t> lines) {
  while (!lines.empty()) {
    const ssize_t written = ::write(fd_, lines.data(), lines.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that moves no bytes is reported as ENOSPC, so the caller always has an errno.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    lines = lines.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool PageCopies::Rewind() {
  return ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool PageCopies::ReadBack(std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t read = ::read(fd_, into.data(), into.size());
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      // If the file ends before `into` is full, the error is reported as EIO.
      if (read == 0) errno = EIO;
      return false;
    }
    into = into.subspan(static_cast<std::size_t>(read));
  }
  return true;
}

}  // namespace velmora::app
