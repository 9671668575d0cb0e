// Fuzzes the reader and checker of printer jobs on any file, as velmora-jobinfo meets it. The
// check must end within the fuzzer's time limit, stay within its memory limits (tools/fuzz.sh
// sets -timeout, -rss_limit_mb and -malloc_limit_mb) and read the file a few times at most;
// the pages it read completely must be read again, in the same number, with the lines of the
// small ones decoded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/job_check.h"

namespace {

// The passes a check may make over the file (the stream, the search for a cancelled job's
// padding and a few places tried, a raster problem's byte, the trailer), and the bytes the
// first reads take whatever the file's size (the PJL header, the gzip header and trailer).
constexpr std::uint64_t kMostPasses = 8;
constexpr std::uint64_t kFixedReads = 64;

// Counts the pages read again; decodes the lines of pages up to 1 MiB.
class PageCounter final : public velmora::jobreader::RasterObserver {
 public:
  velmora::jobreader::PageAction OnPage(const velmora::jobreader::Page& page,
                                        std::size_t) override {
    lines_ = 0;
    bytesPerLine_ = page.bytesPerLine;
    decoded_ = page.DecodedBytes() <= (1u << 20);
    return decoded_ ? velmora::jobreader::PageAction::kDecode
                    : velmora::jobreader::PageAction::kCheck;
  }
  void OnLines(std::string_view line, std::uint32_t count) override {
    if (!decoded_ || line.size() != bytesPerLine_) std::abort();
    lines_ += count;
  }
  bool OnPageEnd(const velmora::jobreader::Page& page, std::size_t number) override {
    if (number != pages + 1) std::abort();
    if (decoded_ && lines_ != page.height) std::abort();
    ++pages;
    return true;
  }
  std::size_t pages = 0;

 private:
  std::size_t bytesPerLine_ = 0;
  bool decoded_ = false;
  std::uint64_t lines_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velmora::fuzz::DataFile input(data, size);
  if (!input.ok()) std::abort();
  velmora::jobreader::JobFile file;
  std::string error;
  if (!file.Open(input.path(), &error)) std::abort();
  const velmora::jobreader::CheckedJob checked = velmora::jobreader::CheckJob(&file);
  if (!checked.readError.empty()) std::abort();
  if (file.bytesRead() > kMostPasses * size + kFixedReads) std::abort();
  if (checked.problem && checked.problem->offset > size) std::abort();

  PageCounter counter;
  if (!velmora::jobreader::ListPages(&file, checked, &counter)) std::abort();
  if (counter.pages != checked.pages) std::abort();
  return 0;
}
