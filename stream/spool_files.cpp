// Page spool files.
#include "stream/spool_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// An unnamed file in the spool directory; O_EXCL keeps it from ever being linked into it.
int CreateUnnamed() {
#if defined(O_TMPFILE)
  const int unnamed = ::open(kSpoolDirectory, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on old kernels); any
  // other error is the directory's own and the fallback would meet it too.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  char name[] = "/tmp/velmora-spool-XXXXXX";
  const int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name);
  return fd;
}

}  // namespace

std::FILE* CreateSpoolFile() {
  const int fd = CreateUnnamed();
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
