// Page spool files: each page (each copy of a page included) is encoded into a file of its
// own in /tmp, then fed into the gzip stream when the next page starts, the last one when
// the job ends. The first page's file starts with the sync word "RaS2", so the stream holds
// it once, at its start.
//
// A spool file has no name: it is created unnamed in /tmp (O_TMPFILE, never linkable) and
// fed through its open descriptor, so no other process can block, replace or read it and
// nothing is left behind, however the process ends. Where the file system cannot make
// unnamed files, the file is created under an unguessable name (mkostemp, owner-only,
// exclusive) and unlinked at once.
#pragma once

#include <cstdio>

#include "stream/gzip_stream.h"

namespace velmora {

inline constexpr const char* kSpoolDirectory = "/tmp";

/// CreateSpoolFile: a new, empty spool file open for writing and reading back.
///   returns: the stream, or nullptr with errno set when the file cannot be created.
[[nodiscard]] std::FILE* CreateSpoolFile();

/// WriteSyncWord: writes "RaS2" to the first page's spool file.
///   returns: 0; 1 when the write fails.
[[nodiscard]] int WriteSyncWord(std::FILE* spool);

/// CompleteSpoolFile: hands everything written to `spool` to the system, so that all of the
/// page is on disk before it is fed.
///   returns: 0; 1 with errno set when the page could not be written completely.
[[nodiscard]] int CompleteSpoolFile(std::FILE* spool);

/// FeedSpoolFile: feeds the whole of `spool` into the gzip stream, then closes it (which
/// deletes it). nullptr feeds nothing, as an empty file would.
[[nodiscard]] GzipStatus FeedSpoolFile(std::FILE* spool);

/// DiscardSpoolFile: closes `spool` (if any) without feeding it; its data are dropped.
void DiscardSpoolFile(std::FILE* spool);

}  // namespace velmora
