// Unnamed files: temporary files that no other process can reach and that vanish however the
// process ends, SIGKILL included.
//
// A file is created unnamed in its directory (O_TMPFILE with O_EXCL: it can never be linked
// into the directory) and used through its descriptor only. Where the file system cannot
// make unnamed files, it is created under an unguessable name (mkostemp: owner-only,
// exclusive) and unlinked at once.
#pragma once

namespace velmora {

/// CreateUnnamedFile: a new, empty file in `directory`, mode 0600, open for reading and
/// writing and closed on exec. The fallback name is `directory`/`prefix`XXXXXX.
///   returns: its descriptor, or -1 with errno set.
[[nodiscard]] int CreateUnnamedFile(const char* directory, const char* prefix);

}  // namespace velmora
