// The job file as the checker reads it.
#include "tools/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora::jobreader {
namespace {

// Each cursor holds one buffer of this size, and Open copies non-regular input through a buffer of
// this size.
constexpr std::size_t kPieceBytes = 256 * 1024;  // what a cursor reads at a time

std::string SystemError(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// An unnamed file in $TMPDIR (or /tmp) that vanishes with its descriptor: O_TMPFILE, or where
// the folder cannot hold unnamed files a new name unlinked at once.
int UnnamedFile() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // Only the errors that mean the folder cannot hold unnamed files fall back to a named file; any
  // other failure returns -1 with errno left for the caller.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/velmora-jobinfo-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  // Unlinking at once leaves the file reachable only through the descriptor, so it disappears when
  // the descriptor is closed.
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

// Writes all of `length` bytes; false with errno set when the write fails.
bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    // A write that reports zero bytes would never make progress, so it ends the loop as a failure.
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

JobFile::~JobFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A regular file is read in place and its size comes from fstat; any other non-directory is copied
// to an unnamed file, and its size is the number of bytes copied.
bool JobFile::Open(const char* path, std::string* error) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat status = {};
  if (::fstat(fd, &status) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = std::strerror(EISDIR);
    ::close(fd);
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    fd_ = fd;
    fileSize_ = static_cast<std::uint64_t>(status.st_size);
    return true;
  }
  // A pipe, a terminal or a device: copied, so that it can be read at any offset.
  const int copy = UnnamedFile();
  if (copy < 0) {
    *error = SystemError("cannot make a temporary copy", errno);
    ::close(fd);
    return false;
  }
  std::vector<char> buffer(kPieceBytes);
  std::uint64_t copied = 0;
  std::string failure;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = std::strerror(errno);
      break;
    }
    if (got == 0) break;
    if (!WriteAll(copy, buffer.data(), static_cast<std::size_t>(got))) {
      failure = SystemError("cannot make a temporary copy", errno);
      break;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  // On a failed read or write the partial copy is closed, so the object keeps no descriptor.
  if (!failure.empty()) {
    *error = failure;
    ::close(copy);
    return false;
  }
  fd_ = copy;
  fileSize_ = copied;
  return true;
}

// Hides a range of the file from Read. The length is clipped to the bytes left after the offset:
// with a 10000-byte file, offset 9000 and length 5768 give a hole of 1000 bytes. An empty offset
// removes the hole.
void JobFile::TakeOut(std::optional<std::uint64_t> offset, std::uint64_t length) {
  holeAt_ = offset.value_or(0);
  holeLength_ = offset ? std::min(length, fileSize_ - std::min(holeAt_, fileSize_)) : 0;
}

// Maps an offset in the visible bytes to one in the file. With a hole of 5768 bytes at 100, offset
// 150 maps to 5918, and offset 99 stays 99.
std::uint64_t JobFile::InFile(std::uint64_t offset) const {
  return holeLength_ > 0 && offset >= holeAt_ ? offset + holeLength_ : offset;
}

std::size_t JobFile::ReadFile(std::uint64_t offset, char* buffer, std::size_t length) {
  std::size_t done = 0;
  // The loop stops once error_ is set, so after the first failure no later call reads anything.
  while (done < length && error_.empty()) {
    const ssize_t got =
        ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = std::strerror(errno);
      break;
    }
    // pread returning zero inside the known size means the file shrank after Open.
    if (got == 0) {
      error_ = "the file became shorter while it was read";
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  bytesRead_ += done;
  return done;
}

std::size_t JobFile::Read(std::uint64_t offset, char* buffer, std::size_t length) {
  if (fd_ < 0 || offset >= size()) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size() - offset));
  std::size_t done = 0;
  // A read that starts before the hole is split: the bytes up to the hole are read at the same
  // offset, and the rest are read past the hole through InFile.
  if (holeLength_ > 0 && offset < holeAt_) {
    const std::size_t before =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, holeAt_ - offset));
    done = ReadFile(offset, buffer, before);
    if (done < before) return done;
  }
  if (done < length) done += ReadFile(InFile(offset + done), buffer + done, length - done);
  return done;
}

std::string JobFile::ReadString(std::uint64_t offset, std::size_t length) {
  std::string text(static_cast<std::size_t>(
                       std::min<std::uint64_t>(length, offset < size() ? size() - offset : 0)),
                   '\0');
  // The string is sized for the whole request, then shrunk to what Read returned.
  text.resize(Read(offset, text.data(), text.size()));
  return text;
}

FileCursor::FileCursor(JobFile* file, std::uint64_t offset)
    : file_(file), buffer_(kPieceBytes), bufferAt_(offset) {}

bool FileCursor::Fill() {
  if (begin_ < end_) return true;
  // On the first call end_ is zero, so the read starts at the cursor's initial offset. After that,
  // each refill starts where the previous piece ended.
  bufferAt_ += end_;
  begin_ = 0;
  end_ = file_->Read(bufferAt_, buffer_.data(), buffer_.size());
  return end_ > 0;
}

int FileCursor::Get() {
  if (!Fill()) return -1;
  // Returns bytes as 0 to 255, so -1 can only mean end of data or a read error.
  return static_cast<unsigned char>(buffer_[begin_++]);
}

std::string_view FileCursor::Take(std::size_t max) {
  if (!Fill()) return {};
  const std::size_t count = std::min(max, end_ - begin_);
  // The view points into the cursor's buffer and is overwritten by the next refill.
  const std::string_view piece(buffer_.data() + begin_, count);
  begin_ += count;
  return piece;
}

}  // namespace velmora::jobreader
