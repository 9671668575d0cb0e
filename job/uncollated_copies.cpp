// Copy files of uncollated copies.
#include "job/uncollated_copies.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "job/messages.h"
#include "settings/job_settings.h"
#include "stream/unnamed_file.h"

namespace velmora {

// The descriptor every call below shares; -1 means no copy file, so SaveRasterToCopyFile does
// nothing and LoadRasterFromCopyFile fails.
int copyFile = -1;

// With collate 1, or with fewer than two copies, a page is sent once; otherwise, e.g. copies 3 and
// collate 0, each page gets 3 passes.
int ChoosePassesPerPage(const JobSettings& settings) {
  if (settings.collate == 1 || settings.copies < 2) return 1;
  return settings.copies;
}

bool UncollatedCopies(const JobSettings& settings, int passesPerPage) {
  return settings.collate == 0 && passesPerPage > 1;
}

const char* CopyFileDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr) return "/tmp";
  return *dir == '\0' ? "/" : dir;
}

int CreateCopyFile() {
  return CreateUnnamedFile(CopyFileDirectory(), "velmora-copy-");
}

// Any earlier page's copy file is closed first, so at most one copy file is open at a time.
int CreatePageCopyFile() {
  RemoveCopyFile();
  copyFile = CreateCopyFile();
  if (copyFile >= 0) return 0;
  std::fputs(messages::kCopyFileCreateFailed, stderr);
  return 1;
}

int SaveRasterToCopyFile(std::span<const std::uint8_t> band) {
  if (copyFile < 0) return 0;
  const std::uint8_t* data = band.data();
  std::size_t left = band.size();
  while (left > 0) {
    const ssize_t written = ::write(copyFile, data, left);
    // A write interrupted by a signal is retried; a zero or failed write ends the loop with bytes
    // left, which counts as a failure.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (left == 0) return 0;
  std::fputs(messages::kCopyFileWriteFailed, stderr);
  RemoveCopyFile();
  return 1;
}

int LoadRasterFromCopyFile(std::span<std::uint8_t> band, std::size_t offset) {
  if (copyFile < 0) return 1;
  // Reading at explicit offsets starts every pass at the beginning of the file.
  std::size_t done = 0;
  while (done < band.size()) {
    const ssize_t got = ::pread(copyFile, band.data() + done, band.size() - done,
                                static_cast<off_t>(offset + done));
    // pread returning 0 means the file ended before the band was full, and that counts as a read
    // failure like an error does.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      std::fputs(messages::kCopyFileReadFailed, stderr);
      return 1;
    }
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

void RemoveCopyFile() {
  if (copyFile < 0) return;
  ::close(copyFile);
  copyFile = -1;
}

}  // namespace velmora
