// The compressed hold: a page's compressed blocks, kept from the moment the deflate thread
// makes them until the job releases them to the printer, in memory up to a bound and beyond
// it in an unnamed file in the spool directory. Released in the order they came, in blocks of
// exactly 1024 bytes. One thread appends, then (after a hand-over) another releases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/gzip_stream.h"

namespace velmora {

class CompressedHold {
 public:
  /// memoryBytes: the bytes kept in memory (rounded down to whole blocks, at least one).
  explicit CompressedHold(std::size_t memoryBytes);
  CompressedHold(const CompressedHold&) = delete;
  CompressedHold& operator=(const CompressedHold&) = delete;
  ~CompressedHold();

  /// Append: keeps the `size` bytes at `data` (whole blocks) after those held.
  ///   returns: 0; the system's error number when they cannot be kept (nothing is kept then).
  [[nodiscard]] int Append(const std::uint8_t* data, std::size_t size);

  /// Release: hands everything held to `out` in blocks of 1024 bytes, in order, then holds
  /// nothing. After a failure what is held is dropped.
  ///   returns: kOk; kWriteFailed when `out` refused a block, kReadFailed when the file part
  ///            could not be read back (`error` tells why).
  [[nodiscard]] GzipStatus Release(const BlockWriter& out, int* error);

  /// The bytes held.
  [[nodiscard]] std::size_t size() const { return fileBytes_ + used_; }

  /// AsWriter: a block writer that appends to this hold.
  [[nodiscard]] BlockWriter AsWriter();

 private:
  [[nodiscard]] int Spill();
  void Clear();

  std::size_t capacity_;
  std::uint8_t* memory_ = nullptr;  // the newest bytes; allocated on the first append
  std::size_t used_ = 0;
  int fd_ = -1;  // the unnamed file of the oldest bytes, once needed
  std::size_t fileBytes_ = 0;
  std::uint8_t* readBuffer_ = nullptr;  // for reading the file back
};

}  // namespace velmora
