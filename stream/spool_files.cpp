// Page spool files.
#include "stream/spool_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "stream/unnamed_file.h"

namespace velmora {
namespace {

// A page's records go through the spool file in large writes and come back in large reads:
// a 600-dpi page of photographs or noise spools some 100 MB, which the C library's default
// buffer of a block would move in some 25000 calls each way.
constexpr std::size_t kSpoolBufferSize = 256 * 1024;

}  // namespace

SpoolBufferPool::~SpoolBufferPool() {
  for (Slot& slot : slots_)
    std::free(slot.bytes);
}

void SpoolBufferPool::Lend(std::FILE* file) {
  for (Slot& slot : slots_) {
    if (slot.owner != nullptr) continue;
    if (slot.bytes == nullptr) slot.bytes = static_cast<char*>(std::malloc(kSpoolBufferSize));
    if (slot.bytes != nullptr && std::setvbuf(file, slot.bytes, _IOFBF, kSpoolBufferSize) == 0) {
      slot.owner = file;
    }
    return;
  }
}

void SpoolBufferPool::Return(std::FILE* file) {
  for (Slot& slot : slots_) {
    if (slot.owner == file) slot.owner = nullptr;
  }
}

std::FILE* CreateSpoolFile(SpoolBufferPool& pool) {
  const int fd = CreateUnnamedFile(kSpoolDirectory, "velmora-spool-");
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  pool.Lend(file);
  return file;
}

int WriteSyncWord(std::FILE* spool) {
  return std::fwrite("RaS2", 4, 1, spool) == 1 ? 0 : 1;
}

int CompleteSpoolFile(std::FILE* spool) {
  if (std::fflush(spool) != 0 || std::ferror(spool) != 0) return 1;
  return std::fseek(spool, 0, SEEK_SET) == 0 ? 0 : 1;
}

void DiscardSpoolFile(SpoolBufferPool& pool, std::FILE* spool) {
  if (spool == nullptr) return;
  std::fclose(spool);
  pool.Return(spool);
}

}  // namespace velmora
