// Page spool files.
#include "stream/spool_files.h"

#include <unistd.h>

#include <cerrno>

#include "stream/unnamed_file.h"

namespace velmora {
namespace {

// A page's records go through the spool file in large writes and come back in large reads:
// a 600-dpi page of photographs or noise spools some 100 MB, which the C library's default
// buffer of a block would move in some 25000 calls each way. At most two spool files are
// open at a time (the page being spooled and the complete one waiting to be fed); a third
// buffer spares the question, and a file that finds none keeps the library's buffer.
constexpr std::size_t kSpoolBufferSize = 256 * 1024;
struct SpoolBuffer {
  std::FILE* owner = nullptr;
  alignas(64) char bytes[kSpoolBufferSize];
};
SpoolBuffer gSpoolBuffers[3];

void LendBuffer(std::FILE* file) {
  for (SpoolBuffer& buffer : gSpoolBuffers) {
    if (buffer.owner != nullptr) continue;
    if (std::setvbuf(file, buffer.bytes, _IOFBF, kSpoolBufferSize) == 0) buffer.owner = file;
    return;
  }
}

void ReturnBuffer(std::FILE* file) {
  for (SpoolBuffer& buffer : gSpoolBuffers) {
    if (buffer.owner == file) buffer.owner = nullptr;
  }
}

}  // namespace

std::FILE* CreateSpoolFile() {
  const int fd = CreateUnnamedFile(kSpoolDirectory, "velmora-spool-");
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  LendBuffer(file);
  return file;
}

int WriteSyncWord(std::FILE* spool) {
  return std::fwrite("RaS2", 4, 1, spool) == 1 ? 0 : 1;
}

int CompleteSpoolFile(std::FILE* spool) {
  return std::fflush(spool) == 0 && std::ferror(spool) == 0 ? 0 : 1;
}

GzipStatus FeedSpoolFile(std::FILE* spool) {
  if (spool != nullptr && std::fseek(spool, 0, SEEK_SET) != 0) {
    DiscardSpoolFile(spool);
    return GzipStatus::kReadFailed;
  }
  const GzipStatus status = CompressSpoolFile(spool);
  const int saved = errno;
  DiscardSpoolFile(spool);
  errno = saved;
  return status;
}

void DiscardSpoolFile(std::FILE* spool) {
  if (spool == nullptr) return;
  std::fclose(spool);
  ReturnBuffer(spool);
}

}  // namespace velmora
