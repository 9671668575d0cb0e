// The page encoder and its line merging.
//
// A line repeats the pending record exactly when its encoded record equals the pending one.
// Equal lines encode equally and the encoding can be decoded, so for colour lines that is
// the same as comparing the raw lines; a mono line is compared raw first and, when the RGB
// differs, as gray, because two different RGB lines may turn into the same gray line. A
// repeated line therefore costs one comparison, not an encoding. The pending record and the
// encoder's output swap buffers instead of copying.
#include "raster/page_encoder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "raster/gray_line.h"
#include "raster/line_encoder.h"
#include "settings/job_settings.h"

namespace velmora {
namespace {

// Owns the page's heap buffers: the encoder, the pending record and two gray lines.
struct PageEncoderBuffers {
  LineEncoder encoder{};
  std::uint8_t* pending = nullptr;
  std::uint8_t* gray = nullptr;
  std::uint8_t* previousGray = nullptr;

  PageEncoderBuffers() = default;
  PageEncoderBuffers(const PageEncoderBuffers&) = delete;
  PageEncoderBuffers& operator=(const PageEncoderBuffers&) = delete;
  ~PageEncoderBuffers() {
    ReleaseLineEncoder(&encoder);
    std::free(pending);
    std::free(gray);
    std::free(previousGray);
  }
};

bool WriteRecord(const std::uint8_t* record, std::size_t length, std::FILE* out) {
  return std::fwrite(record, length, 1, out) == 1;
}

}  // namespace

void MarkRepeatedLines(std::span<const std::uint8_t> raster, std::size_t lineBytes,
                       std::size_t firstLine, std::size_t endLine,
                       std::span<std::uint8_t> repeated) {
  for (std::size_t y = firstLine; y < endLine; ++y) {
    const std::uint8_t* line = raster.data() + y * lineBytes;
    repeated[y] = y > 0 && std::memcmp(line, line - lineBytes, lineBytes) == 0 ? 1 : 0;
  }
}

EncodeStatus EncodePage(const JobSettings& settings, std::span<const std::uint8_t> page,
                        std::span<const std::uint8_t> repeatedLines, std::FILE* out) {
  const bool mono = IsMonoJob(settings);
  const std::size_t width =
      settings.pixelWidth > 0 ? static_cast<std::size_t>(settings.pixelWidth) : 0;
  const std::size_t rgbLineBytes = 3 * width;
  const std::uint32_t lineBytes = static_cast<std::uint32_t>(mono ? width : rgbLineBytes);
  const int height = settings.pixelHeight > 0 ? settings.pixelHeight : 0;
  if (page.size() < static_cast<std::size_t>(height) * rgbLineBytes) {
    errno = EINVAL;  // the caller's raster is short of lines
    return EncodeStatus::kWriteFailed;
  }
  const bool marked = repeatedLines.size() >= static_cast<std::size_t>(height);
  const std::uint8_t* raster = page.data();

  PageEncoderBuffers buffers;
  buffers.encoder.lineLength = lineBytes;
  buffers.encoder.bytesPerPixel = mono ? 1 : 3;
  buffers.pending = static_cast<std::uint8_t*>(std::malloc(EncodeLineBufferSize(lineBytes)));
  if (buffers.pending == nullptr) return EncodeStatus::kNoMemory;
  if (mono) {
    buffers.gray = static_cast<std::uint8_t*>(std::malloc(width + 1));
    buffers.previousGray = static_cast<std::uint8_t*>(std::malloc(width + 1));
    if (buffers.gray == nullptr || buffers.previousGray == nullptr) return EncodeStatus::kNoMemory;
  }

  std::size_t pendingLength = 0;  // 0: nothing pending
  std::size_t lastLength = 0;     // length of the record in `pending` (written or not)
  const std::uint8_t* previousLine = nullptr;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = raster + static_cast<std::size_t>(y) * rgbLineBytes;
    bool converted = false;
    bool repeat = false;
    if (previousLine != nullptr) {
      repeat = marked ? repeatedLines[static_cast<std::size_t>(y)] != 0
                      : std::memcmp(line, previousLine, rgbLineBytes) == 0;
      if (!repeat && mono) {
        ConvertLineToGray(buffers.gray, line, settings.pixelWidth);
        converted = true;
        repeat = std::memcmp(buffers.gray, buffers.previousGray, width) == 0;
      }
    }
    previousLine = line;

    if (repeat) {
      if (pendingLength == 0) {
        buffers.pending[0] = 0;  // the record just written starts again
        pendingLength = lastLength;
      } else if (buffers.pending[0] < 254) {
        ++buffers.pending[0];
      } else {
        buffers.pending[0] = 255;
        if (!WriteRecord(buffers.pending, pendingLength, out)) return EncodeStatus::kWriteFailed;
        pendingLength = 0;
      }
      continue;
    }

    if (mono && !converted) ConvertLineToGray(buffers.gray, line, settings.pixelWidth);
    buffers.encoder.lineCount = 1;
    const std::int32_t length = EncodeLine(&buffers.encoder, mono ? buffers.gray : line);
    if (length < 0) return EncodeStatus::kNoMemory;
    if (pendingLength != 0 && !WriteRecord(buffers.pending, pendingLength, out))
      return EncodeStatus::kWriteFailed;
    std::swap(buffers.encoder.buffer, buffers.pending);
    pendingLength = lastLength = static_cast<std::size_t>(length);
    if (mono) std::swap(buffers.gray, buffers.previousGray);
  }
  if (pendingLength != 0 && !WriteRecord(buffers.pending, pendingLength, out))
    return EncodeStatus::kWriteFailed;
  return EncodeStatus::kOk;
}

}  // namespace velmora
