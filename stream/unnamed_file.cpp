// Unnamed files.
#include "stream/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace velmora {

int CreateUnnamedFile(const char* directory, const char* prefix) {
#if defined(O_TMPFILE)
  const int unnamed = ::open(directory, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on old kernels); any
  // other error is the directory's own and the fallback would meet it too.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::string name = directory;
  if (name.empty() || name.back() != '/') name += '/';
  name += prefix;
  name += "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name.c_str());
  return fd;
}

}  // namespace velmora
