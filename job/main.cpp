// ppmtovelmora: turns a job's PPM pages into one PJL-framed, gzip-compressed PWG raster
// printer job on standard output. The process ends here and only here.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "job/command_line.h"
#include "job/job_loop.h"
#include "settings/job_settings.h"

namespace {

// Descriptors 0, 1 and 2 are made sure to be open, so that no file of the filter can take
// the printer's descriptor. A closed standard output is reopened read-only, so that writing
// the job to it fails like any other broken printer stream.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// A printer pipe that closes, or a file-size limit, makes the write fail instead of killing
// the filter, so the job can end cleanly and say why.
void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  IgnoreWriteSignals();
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  velmora::JobSettings settings = {};
  if (const int code = velmora::ParseCommandLine(argc, argv, &settings); code != 0) return code;
  if (const int code = velmora::LoadJobSettings(&settings); code != 0) return code;
  return static_cast<std::int16_t>(velmora::RunJob(&settings));
}
