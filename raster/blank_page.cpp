// Blank page test. The raster is compared against all-ones words, a block at a time so that
// the compiler can vectorise the comparison; the answer is the same as a word-by-word scan
// that stops at the first non-white word, followed by the last 0 to 3 bytes one at a time.
#include "raster/blank_page.h"

#include <cstring>

#include "settings/job_settings.h"

namespace velmora {

namespace {

// The scan of every variant; inlined into each, so that each is compiled for its own
// instruction set.
[[gnu::always_inline]] inline bool ScanWhite(const std::uint8_t* raster, std::size_t size) {
  constexpr std::size_t kBlockWords = 64;  // 512 bytes per early-exit check
  constexpr std::uint64_t kWhite = ~std::uint64_t{0};
  const std::size_t words = size / sizeof(std::uint64_t);
  std::size_t word = 0;
  for (; word + kBlockWords <= words; word += kBlockWords) {
    std::uint64_t all = kWhite;
    for (std::size_t i = 0; i < kBlockWords; ++i) {
      std::uint64_t value;
      std::memcpy(&value, raster + (word + i) * sizeof value, sizeof value);
      all &= value;
    }
    if (all != kWhite) return false;
  }
  for (std::size_t offset = word * sizeof(std::uint64_t); offset < size; ++offset) {
    if (raster[offset] != 0xFF) return false;
  }
  return true;
}

bool ScanPortable(const std::uint8_t* raster, std::size_t size) {
  return ScanWhite(raster, size);
}

// A piece of a page that is read and tested while in the cache is scanned at the cache's
// speed, which 32-byte registers double; the variant is picked at run time.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] bool ScanAvx2(const std::uint8_t* raster, std::size_t size) {
  return ScanWhite(raster, size);
}

using ScanFunction = bool (*)(const std::uint8_t*, std::size_t);

ScanFunction ChooseScan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? ScanAvx2 : ScanPortable;
}
#else
using ScanFunction = bool (*)(const std::uint8_t*, std::size_t);

ScanFunction ChooseScan() {
  return ScanPortable;
}
#endif

}  // namespace

bool IsAllWhite(std::span<const std::uint8_t> page) {
  static const ScanFunction scan = ChooseScan();
  return scan(page.data(), page.size());
}

bool PageMayBeBlank(const JobSettings& settings) {
  const std::int64_t size = static_cast<std::int64_t>(settings.pixelHeight) * settings.bytesPerLine;
  return settings.skipBlank == 1 && size >= 4;
}

bool TestBlankPage(const JobSettings& settings, std::span<const std::uint8_t> page) {
  if (!PageMayBeBlank(settings)) return false;
  const auto size = static_cast<std::uint64_t>(settings.pixelHeight) *
                    static_cast<std::uint64_t>(settings.bytesPerLine);
  return size <= page.size() && IsAllWhite(page.first(static_cast<std::size_t>(size)));
}

}  // namespace velmora
