// The job file as the checker reads it: an open descriptor read piece by piece at any offset,
// never held in memory whole, and read as it is or with one range of bytes taken out (the zero
// bytes of a cancelled job). Input that cannot be read at an offset, such as a pipe, is first
// copied into an unnamed temporary file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::jobreader {

class JobFile {
 public:
  JobFile() = default;
  JobFile(const JobFile&) = delete;
  JobFile& operator=(const JobFile&) = delete;
  ~JobFile();

  /// Open: opens `path` for reading (a pipe or terminal is copied into an unnamed file in
  /// $TMPDIR, or /tmp, first).
  ///   returns: false with the system's reason in `error`.
  [[nodiscard]] bool Open(const char* path, std::string* error);

  /// Bytes of the file.
  std::uint64_t fileSize() const { return fileSize_; }
  /// Bytes of the file as it is read now: without the range taken out.
  std::uint64_t size() const { return fileSize_ - holeLength_; }

  /// TakeOut: from now on the file reads without the `length` bytes at `offset`; std::nullopt
  /// reads it whole again.
  void TakeOut(std::optional<std::uint64_t> offset, std::uint64_t length);
  /// InFile: the offset in the file of `offset` as the file is read now.
  std::uint64_t InFile(std::uint64_t offset) const;

  /// Read: up to `length` bytes at `offset` (as the file is read now) into `buffer`.
  ///   returns: the bytes read, fewer only at the end or after a read fault (error()).
  std::size_t Read(std::uint64_t offset, char* buffer, std::size_t length);
  /// ReadString: up to `length` bytes at `offset`, as a string.
  std::string ReadString(std::uint64_t offset, std::size_t length);

  /// The first read fault, in words ("" while there was none).
  const std::string& error() const { return error_; }
  /// Bytes read from the file so far, every read counted.
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  std::size_t ReadFile(std::uint64_t offset, char* buffer, std::size_t length);

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::uint64_t holeAt_ = 0;
  std::uint64_t holeLength_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::string error_;
};

/// FileCursor: reads a JobFile from an offset on, in order, through a buffer of its own.
class FileCursor {
 public:
  FileCursor(JobFile* file, std::uint64_t offset);

  /// Get: the next byte, or -1 at the end.
  int Get();
  /// Take: the next bytes, as many as the buffer holds (reading when it is empty) and at most
  /// `max`; valid until the next call. Empty at the end.
  std::string_view Take(std::size_t max = static_cast<std::size_t>(-1));
  /// The offset of the next byte.
  std::uint64_t offset() const { return bufferAt_ + begin_; }
  /// True when every byte has been taken.
  bool atEnd() const { return offset() >= file_->size(); }

 private:
  bool Fill();

  JobFile* file_;
  std::vector<char> buffer_;
  std::uint64_t bufferAt_;  // the file offset of buffer_[0]
  std::size_t begin_ = 0;   // the next byte in buffer_
  std::size_t end_ = 0;     // the end of what buffer_ holds
};

}  // namespace velmora::jobreader
