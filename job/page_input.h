// The page input: the filter's PPM pages, read with read(2) from the input's descriptor into
// a buffer of the reader's own (page headers), or straight into the caller's band (rasters).
//
// While a page pass runs, a read waits for data with SIGTERM deliverable (see cancellation.h),
// so a cancelled job never waits for more input: the request ends the read at once. Between
// passes (the next page header) a read is a plain read, and SIGTERM is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

/// What a raster read brought.
struct RasterRead {
  std::size_t bytes;  // bytes read, from the start of the buffer
  bool failed;        // the input could not be read; not the end of input
  int error;          // the system's error number when failed
};

class PageInput {
 public:
  /// fd: the descriptor the pages are read from; not read before, not closed here.
  explicit PageInput(int fd) : fd_(fd) {}
  PageInput(const PageInput&) = delete;
  PageInput& operator=(const PageInput&) = delete;

  /// NextByte: the next byte (0 to 255), or -1 at the end of the input or when it cannot be
  /// read (failed() tells which).
  [[nodiscard]] int NextByte();

  /// ReadPageHeader: reads one PPM page header (see raster/ppm_header.h).
  ///   returns: its result; failed() tells whether an end of input was a read error.
  [[nodiscard]] int ReadPageHeader();

  /// Read: fills `into`, stopping early only at the end of the input, on a read error or
  /// when a cancellation request interrupts a wait.
  [[nodiscard]] RasterRead Read(std::span<std::uint8_t> into);

  /// failed: a read failed; error: the system's error number of it.
  [[nodiscard]] bool failed() const { return error_ != 0; }
  [[nodiscard]] int error() const { return error_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  int fd_;
  int error_ = 0;
  std::size_t begin_ = 0;  // the buffer's unread bytes are begin_ .. end_ - 1
  std::size_t end_ = 0;
  std::uint8_t buffer_[kBufferSize];
};

}  // namespace velmora
