// The page buffer's share of the whole-job benchmark: a process that allocates the page buffer
// exactly as the filter does (AllocPageBuffer, with its huge-page advice) for one 600-dpi A4
// page, fills it once and exits. Run by bench/job_run as a whole process, it shows what the
// first touch of one page-sized buffer costs on this machine. On a virtual machine whose guest
// hands freed memory back to the host, that cost includes the host backing the memory anew,
// which the floor (`cat` reads into a small buffer it reuses) never pays.
//
//   page_touch [BYTES_PER_LINE LINES]      (defaults: 14874 7017)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "job/page_buffer.h"

int main(int argc, char** argv) {
  const long bytesPerLine = argc > 2 ? std::strtol(argv[1], nullptr, 10) : 3 * 4958;
  const long lines = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 7017;
  if (bytesPerLine <= 0 || bytesPerLine > INT32_MAX || lines <= 0 || lines > INT16_MAX) {
    std::fputs("ERROR: page_touch: bad page size\n", stderr);
    return 1;
  }
  if (velmora::AllocPageBuffer(static_cast<std::int32_t>(bytesPerLine),
                               static_cast<std::int16_t>(lines)) != 0) {
    return 1;
  }
  const std::span<std::uint8_t> page = velmora::PageRaster();
  std::memset(page.data(), 0xFF, page.size());
  // Keeps the fill from being optimised away.
  volatile std::uint8_t last = page.back();
  (void)last;
  velmora::FreePageBuffer();
  return 0;
}
