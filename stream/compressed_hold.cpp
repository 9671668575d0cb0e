// The compressed hold. The file part is written at explicit offsets, so a write that failed
// half-way leaves nothing that a later write or the release would take for held bytes.
#include "stream/compressed_hold.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "stream/spool_files.h"
#include "stream/unnamed_file.h"

namespace velmora {
namespace {

// Reads of the file part take 64 blocks at a time, so each read stays a whole number of blocks.
constexpr std::size_t kReadBufferSize = 64 * kChunkSize;

int AppendBlock(void* context, const std::uint8_t* data, std::size_t size) {
  return static_cast<CompressedHold*>(context)->Append(data, size);
}

}  // namespace

// The bound is rounded down to whole blocks, with one block as the minimum: if kChunkSize is 1024,
// a bound of 3000 gives 2048 and a bound of 500 gives 1024.
CompressedHold::CompressedHold(std::size_t memoryBytes)
    : capacity_(std::max(kChunkSize, memoryBytes / kChunkSize * kChunkSize)) {}

CompressedHold::~CompressedHold() {
  std::free(memory_);
  std::free(readBuffer_);
  if (fd_ >= 0) ::close(fd_);
}

BlockWriter CompressedHold::AsWriter() {
  return BlockWriter{this, AppendBlock};
}

// Writes the memory part at offset fileBytes_, so the file keeps the oldest bytes in arrival
// order. fileBytes_ moves only after every byte is written, so a write that fails half-way is
// overwritten by the next spill.
int CompressedHold::Spill() {
  if (fd_ < 0) {
    fd_ = CreateUnnamedFile(kSpoolDirectory, "velmora-hold-");
    // A failed creation that leaves errno at 0 is still reported as an error, as EIO.
    if (fd_ < 0) return errno != 0 ? errno : EIO;
  }
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t written =
        ::pwrite(fd_, memory_ + done, used_ - done, static_cast<off_t>(fileBytes_ + done));
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it counts as a full disk.
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(written);
  }
  fileBytes_ += used_;
  used_ = 0;
  return 0;
}

int CompressedHold::Append(const std::uint8_t* data, std::size_t size) {
  if (memory_ == nullptr) {
    memory_ = static_cast<std::uint8_t*>(std::malloc(capacity_));
    if (memory_ == nullptr) return ENOMEM;
  }
  // A piece larger than the memory part could never fit, even after a spill.
  if (size > capacity_) return EINVAL;
  if (used_ + size > capacity_) {
    // When the spill fails, nothing is copied and used_ stays as it was, so the piece is not kept.
    if (const int error = Spill(); error != 0) return error;
  }
  std::memcpy(memory_ + used_, data, size);
  used_ += size;
  return 0;
}

// fd_ stays open, so later spills reuse the same file from offset 0.
void CompressedHold::Clear() {
  used_ = 0;
  if (fileBytes_ > 0) {
    fileBytes_ = 0;
    // The disk space goes back at once; the file is kept for the next page.
    [[maybe_unused]] const int ignored = ::ftruncate(fd_, 0);
  }
}

// Sends the file part first, because it holds the oldest bytes, and the memory part after it.
GzipStatus CompressedHold::Release(const BlockWriter& out, int* error) {
  const auto writeBlocks = [&](const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kChunkSize) {
      const int failed = out.write(out.context, data + at, std::min(kChunkSize, size - at));
      if (failed != 0) {
        *error = failed;
        return false;
      }
    }
    return true;
  };
  GzipStatus status = GzipStatus::kOk;
  if (fileBytes_ > 0) {
    if (readBuffer_ == nullptr) {
      readBuffer_ = static_cast<std::uint8_t*>(std::malloc(kReadBufferSize));
    }
    if (readBuffer_ == nullptr) {
      *error = ENOMEM;
      status = GzipStatus::kReadFailed;
    }
    // The loop ends as soon as status leaves kOk, including after a refused block.
    for (std::size_t at = 0; at < fileBytes_ && status == GzipStatus::kOk;) {
      const std::size_t want = std::min(kReadBufferSize, fileBytes_ - at);
      const ssize_t got = ::pread(fd_, readBuffer_, want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || static_cast<std::size_t>(got) % kChunkSize != 0) {
        // Whole blocks were written; anything else is a file that changed under us.
        *error = got < 0 ? errno : EIO;
        status = GzipStatus::kReadFailed;
        break;
      }
      if (!writeBlocks(readBuffer_, static_cast<std::size_t>(got)))
        status = GzipStatus::kWriteFailed;
      at += static_cast<std::size_t>(got);
    }
  }
  // The memory part goes out only when the whole file part went out, which keeps the order.
  if (status == GzipStatus::kOk && !writeBlocks(memory_, used_)) status = GzipStatus::kWriteFailed;
  // Runs on success and on every failure, so a failed release holds nothing afterwards.
  Clear();
  return status;
}

}  // namespace velmora
