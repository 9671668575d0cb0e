// Fuzzes the whole job loop on in-memory input: any input, under any of a few settings
// (colour or mono, uncollated copies, blank skipping, small and odd raster sizes), must end
// with status 0 or 1, and a job that ends with 0 must be a well-formed printer job whose every
// page has the raster size of the settings. The first 6 bytes choose the settings; the rest
// is the input of PPM pages.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "job/job_loop.h"
#include "settings/job_settings.h"
#include "tools/printer_job.h"

namespace {

constexpr std::size_t kSettingBytes = 6;

// Copy files of uncollated copies go to a folder of the harness's own.
void UsePrivateTmpdir() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/velmora-job-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr) std::abort();
  ::setenv("TMPDIR", dir, 1);
}

velmora::JobSettings Settings(const std::uint8_t* data) {
  velmora::JobSettings settings = {};
  settings.pixelWidth = static_cast<std::int16_t>(1 + data[0] % 40);
  settings.pixelHeight = static_cast<std::int16_t>(data[1] % 40);  // 0 included
  settings.bytesPerLine = 3 * settings.pixelWidth;
  settings.paperWidth = 595;
  settings.paperHeight = 842;
  settings.colorMode = static_cast<std::int16_t>(data[2] % 3);
  settings.copies = static_cast<std::int16_t>(data[3] % 4);
  settings.collate = static_cast<std::int16_t>(data[4] & 1);
  settings.skipBlank = static_cast<std::int16_t>(data[5] & 1);
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingBytes) return 0;
  UsePrivateTmpdir();
  velmora::JobSettings settings = Settings(data);
  // The filter reads its pages from a descriptor: the input goes into an in-memory file.
  const int fd = ::memfd_create("job-fuzz-input", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  const std::size_t inputSize = size - kSettingBytes;
  if (inputSize > 0 &&
      ::pwrite(fd, data + kSettingBytes, inputSize, 0) != static_cast<ssize_t>(inputSize)) {
    std::abort();
  }
  settings.input = ::fdopen(fd, "rb");
  if (settings.input == nullptr) std::abort();
  char* out = nullptr;
  std::size_t outSize = 0;
  std::FILE* printer = ::open_memstream(&out, &outSize);
  if (printer == nullptr) std::abort();

  const std::int16_t status = velmora::RunJob(&settings, printer);
  std::fclose(printer);
  std::fclose(settings.input);

  if (status != 0 && status != 1) std::abort();
  if (status == 0) {
    velmora::jobreader::Job job;
    std::string error;
    if (!velmora::jobreader::ReadJob(std::string_view(out, outSize), &job, &error)) std::abort();
    for (const velmora::jobreader::Page& page : job.pages) {
      if (page.width != static_cast<std::uint32_t>(settings.pixelWidth) ||
          page.height != static_cast<std::uint32_t>(settings.pixelHeight)) {
        std::abort();
      }
    }
  }
  std::free(out);
  return 0;
}
