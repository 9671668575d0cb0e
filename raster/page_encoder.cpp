// The page encoder and its line merging.
//
// A line repeats the pending record exactly when its encoded record equals the pending one.
// Equal lines encode equally and the encoding can be decoded, so for colour lines that is
// the same as comparing the raw lines; a mono line is compared raw first and, when the RGB
// differs, as gray, because two different RGB lines may turn into the same gray line. A
// repeated line therefore costs one comparison, not an encoding. The pending record and the
// encoder's output swap buffers instead of copying. The page's last line is kept, so that the
// first line of the next call is compared with it; a line that repeats it needs no copy.
#include "raster/page_encoder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "raster/gray_line.h"
#include "settings/job_settings.h"

namespace velmora {
namespace {

bool WriteRecord(const std::uint8_t* record, std::size_t length, std::FILE* out) {
  return std::fwrite(record, length, 1, out) == 1;
}

std::uint8_t* Allocate(std::size_t size) {
  return static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
}

}  // namespace

PageEncoder::~PageEncoder() {
  ReleaseLineEncoder(&encoder_);
  std::free(pending_);
  std::free(previous_);
  std::free(solid_);
  std::free(gray_);
  std::free(previousGray_);
}

EncodeStatus PageEncoder::Allocate(const JobSettings& settings) {
  mono_ = IsMonoJob(settings);
  width_ = settings.pixelWidth > 0 ? static_cast<std::size_t>(settings.pixelWidth) : 0;
  rgbLineBytes_ = 3 * width_;
  const auto lineBytes = static_cast<std::uint32_t>(mono_ ? width_ : rgbLineBytes_);
  encoder_.lineLength = lineBytes;
  encoder_.bytesPerPixel = mono_ ? 1 : 3;
  const std::uint32_t recordBytes = EncodeLineBufferSize(lineBytes);
  pending_ = velmora::Allocate(recordBytes);
  if (pending_ == nullptr) return EncodeStatus::kNoMemory;
  encoder_.buffer = velmora::Allocate(recordBytes);
  if (encoder_.buffer == nullptr) return EncodeStatus::kNoMemory;
  encoder_.bufferSize = recordBytes;
  previous_ = velmora::Allocate(rgbLineBytes_);
  solid_ = velmora::Allocate(rgbLineBytes_);
  if (previous_ == nullptr || solid_ == nullptr) return EncodeStatus::kNoMemory;
  if (mono_) {
    gray_ = velmora::Allocate(width_ + 1);
    previousGray_ = velmora::Allocate(width_ + 1);
    if (gray_ == nullptr || previousGray_ == nullptr) return EncodeStatus::kNoMemory;
  }
  return EncodeStatus::kOk;
}

void PageEncoder::BeginPage() {
  pendingLength_ = 0;
  lastLength_ = 0;
  havePrevious_ = false;
}

EncodeStatus PageEncoder::Repeat(std::FILE* out) {
  if (pendingLength_ == 0) {
    pending_[0] = 0;  // the record just written starts again
    pendingLength_ = lastLength_;
  } else if (pending_[0] < 254) {
    ++pending_[0];
  } else {
    pending_[0] = 255;
    if (!WriteRecord(pending_, pendingLength_, out)) return EncodeStatus::kWriteFailed;
    pendingLength_ = 0;
  }
  return EncodeStatus::kOk;
}

EncodeStatus PageEncoder::Line(const std::uint8_t* line, const std::uint8_t* previous,
                               std::FILE* out, bool* rawRepeat) {
  const auto pixels = static_cast<std::int16_t>(width_);
  bool converted = false;
  bool repeat = false;
  *rawRepeat = false;
  if (previous != nullptr) {
    repeat = *rawRepeat = std::memcmp(line, previous, rgbLineBytes_) == 0;
    if (!repeat && mono_) {
      ConvertLineToGray(gray_, line, pixels);
      converted = true;
      repeat = std::memcmp(gray_, previousGray_, width_) == 0;
    }
  }
  if (repeat) return Repeat(out);

  if (mono_ && !converted) ConvertLineToGray(gray_, line, pixels);
  encoder_.lineCount = 1;
  const std::int32_t length = EncodeLine(&encoder_, mono_ ? gray_ : line);
  if (length < 0) return EncodeStatus::kNoMemory;
  if (pendingLength_ != 0 && !WriteRecord(pending_, pendingLength_, out)) {
    return EncodeStatus::kWriteFailed;
  }
  std::swap(encoder_.buffer, pending_);
  pendingLength_ = lastLength_ = static_cast<std::size_t>(length);
  if (mono_) std::swap(gray_, previousGray_);
  return EncodeStatus::kOk;
}

EncodeStatus PageEncoder::EncodeLines(std::span<const std::uint8_t> lines, std::FILE* out) {
  if (rgbLineBytes_ == 0) return EncodeStatus::kOk;
  const std::size_t count = lines.size() / rgbLineBytes_;
  const std::uint8_t* line = lines.data();
  bool rawRepeat = false;
  for (std::size_t y = 0; y < count; ++y, line += rgbLineBytes_) {
    const std::uint8_t* previous =
        y > 0 ? line - rgbLineBytes_ : (havePrevious_ ? previous_ : nullptr);
    if (const EncodeStatus status = Line(line, previous, out, &rawRepeat);
        status != EncodeStatus::kOk) {
      return status;
    }
  }
  if (count > 0 && !(count == 1 && rawRepeat)) {
    std::memcpy(previous_, line - rgbLineBytes_, rgbLineBytes_);
  }
  havePrevious_ = havePrevious_ || count > 0;
  return EncodeStatus::kOk;
}

EncodeStatus PageEncoder::EncodeSolidLines(std::uint8_t value, std::size_t count, std::FILE* out) {
  if (count == 0) return EncodeStatus::kOk;
  std::memset(solid_, value, rgbLineBytes_);
  if (const EncodeStatus status = EncodeLines({solid_, rgbLineBytes_}, out);
      status != EncodeStatus::kOk) {
    return status;
  }
  // The others repeat it.
  for (std::size_t i = 1; i < count; ++i) {
    if (const EncodeStatus status = Repeat(out); status != EncodeStatus::kOk) return status;
  }
  return EncodeStatus::kOk;
}

EncodeStatus PageEncoder::EndPage(std::FILE* out) {
  const std::size_t length = std::exchange(pendingLength_, 0);
  if (length != 0 && !WriteRecord(pending_, length, out)) return EncodeStatus::kWriteFailed;
  return EncodeStatus::kOk;
}

EncodeStatus EncodePage(const JobSettings& settings, std::span<const std::uint8_t> raster,
                        std::FILE* out) {
  const std::size_t width =
      settings.pixelWidth > 0 ? static_cast<std::size_t>(settings.pixelWidth) : 0;
  const std::size_t height =
      settings.pixelHeight > 0 ? static_cast<std::size_t>(settings.pixelHeight) : 0;
  if (raster.size() < height * 3 * width) {
    errno = EINVAL;  // the caller's raster is short of lines
    return EncodeStatus::kWriteFailed;
  }
  PageEncoder encoder;
  if (const EncodeStatus status = encoder.Allocate(settings); status != EncodeStatus::kOk) {
    return status;
  }
  encoder.BeginPage();
  if (const EncodeStatus status = encoder.EncodeLines(raster.first(height * 3 * width), out);
      status != EncodeStatus::kOk) {
    return status;
  }
  return encoder.EndPage(out);
}

}  // namespace velmora
