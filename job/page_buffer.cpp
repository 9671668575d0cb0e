// Page buffer. Sizes are checked when the settings are loaded (a page never exceeds 2^31 - 1
// bytes); the size is computed in 64 bits here all the same, so that no product can wrap.
#include "job/page_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "job/messages.h"
#include "settings/job_settings.h"

namespace velmora {

std::uint8_t* pageBuffer = nullptr;
std::int32_t pageBufferSize = 0;

std::int16_t BandLines(const JobSettings& settings) {
  if (settings.bytesPerLine <= 0 || settings.pixelHeight <= 0) return 1;
  const std::size_t fit = kBandBytes / static_cast<std::size_t>(settings.bytesPerLine);
  return static_cast<std::int16_t>(
      std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(settings.pixelHeight)));
}

int AllocPageBuffer(std::int32_t lineLength, std::int16_t lineCount) {
  const std::int64_t size = static_cast<std::int64_t>(lineLength) * lineCount;
  if (lineLength == 0 || size <= 0 || size > INT32_MAX) {
    std::fputs(messages::kInvalidParameters, stderr);
    return 1;
  }
  if (pageBuffer != nullptr && pageBufferSize == size) return 0;
  FreePageBuffer();
  void* memory = std::malloc(static_cast<std::size_t>(size));
  if (memory == nullptr) {
    std::fprintf(stderr, "ERROR: %s", messages::kInsufficientMemory);
    return 1;
  }
  pageBuffer = static_cast<std::uint8_t*>(memory);
  pageBufferSize = static_cast<std::int32_t>(size);
  return 0;
}

void FreePageBuffer() {
  std::free(pageBuffer);
  pageBuffer = nullptr;
  pageBufferSize = 0;
}

std::span<std::uint8_t> PageRaster() {
  if (pageBuffer == nullptr) return {};
  return {pageBuffer, static_cast<std::size_t>(pageBufferSize)};
}

}  // namespace velmora
