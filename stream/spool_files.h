// Page spool files: each page (each copy of a page included) is encoded into a file of its
// own in /tmp, which is fed into the gzip stream once the page is complete. The first page's
// file starts with the sync word "RaS2", so the stream holds it once, at its start.
//
// A spool file has no name: it is created unnamed in /tmp (O_TMPFILE, never linkable) and
// fed through its open descriptor, so no other process can block, replace or read it and
// nothing is left behind, however the process ends. Where the file system cannot make
// unnamed files, the file is created under an unguessable name (mkostemp, owner-only,
// exclusive) and unlinked at once.
#pragma once

#include <cstddef>
#include <cstdio>

namespace velmora {

inline constexpr const char* kSpoolDirectory = "/tmp";

/// The stdio buffers that a job's spool files are written and read back through. A job has
/// at most two spool files open (the page being spooled and the complete one being fed);
/// a file that finds no free buffer keeps the library's own. Used from one thread only.
class SpoolBufferPool {
 public:
  SpoolBufferPool() = default;
  SpoolBufferPool(const SpoolBufferPool&) = delete;
  SpoolBufferPool& operator=(const SpoolBufferPool&) = delete;
  ~SpoolBufferPool();

  void Lend(std::FILE* file);
  void Return(std::FILE* file);

 private:
  struct Slot {
    std::FILE* owner;
    char* bytes;  // allocated when first lent
  };
  Slot slots_[3] = {};
};

/// CreateSpoolFile: a new, empty spool file open for writing and reading back.
///   returns: the stream, or nullptr with errno set when the file cannot be created.
[[nodiscard]] std::FILE* CreateSpoolFile(SpoolBufferPool& pool);

/// WriteSyncWord: writes "RaS2" to the first page's spool file.
///   returns: 0; 1 when the write fails.
[[nodiscard]] int WriteSyncWord(std::FILE* spool);

/// CompleteSpoolFile: hands everything written to `spool` to the system and goes back to its
/// start, so that all of the page is on disk and the file can be fed.
///   returns: 0; 1 with errno set when the page could not be written completely.
[[nodiscard]] int CompleteSpoolFile(std::FILE* spool);

/// DiscardSpoolFile: closes `spool` (if any), which deletes it.
void DiscardSpoolFile(SpoolBufferPool& pool, std::FILE* spool);

}  // namespace velmora
