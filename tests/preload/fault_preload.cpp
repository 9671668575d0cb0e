// A library the fault tests preload into the filter (LD_PRELOAD) to make one kind of call
// fail where no system limit reaches it, chosen by the environment:
//   VELMORA_FAIL_MALLOC_SIZE=N    malloc of exactly N bytes fails with ENOMEM
//   VELMORA_FAIL_READ_AFTER=N     read(2) of standard input fails with EIO once N bytes
//                                 have been read from it
//   VELMORA_FAIL_PREAD=1          pread(2) fails with EIO (only the copy file is read so)
//   VELMORA_NO_TMPFILE=DIR        open(2) of DIR with O_TMPFILE fails with EOPNOTSUPP, as on
//                                 a file system that cannot make unnamed files
// Everything else goes to the C library unchanged. Not for sanitizer builds, whose runtime
// must come first and replaces malloc itself.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

long Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : -1;
}

long gStdinRead = 0;

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  static const long failSize = Setting("VELMORA_FAIL_MALLOC_SIZE");
  if (failSize >= 0 && size == static_cast<std::size_t>(failSize)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

ssize_t read(int fd, void* buffer, std::size_t count) {
  static const long failAfter = Setting("VELMORA_FAIL_READ_AFTER");
  if (fd == 0 && failAfter >= 0 && gStdinRead >= failAfter) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = ::syscall(SYS_read, fd, buffer, count);
  if (fd == 0 && got > 0) gStdinRead += got;
  return got;
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  static const long fail = Setting("VELMORA_FAIL_PREAD");
  if (fail == 1) {
    errno = EIO;
    return -1;
  }
  return ::syscall(SYS_pread64, fd, buffer, count, offset);
}

int open(const char* path, int flags, ...) {
  static const char* const noTmpfile = std::getenv("VELMORA_NO_TMPFILE");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (noTmpfile != nullptr && (flags & O_TMPFILE) == O_TMPFILE &&
      std::strcmp(path, noTmpfile) == 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // extern "C"
