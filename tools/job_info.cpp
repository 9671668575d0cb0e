// velmora-jobinfo: shows what a printer job written by ppmtovelmora holds and checks that it
// is well-formed: its PJL settings, the gzip stream and, per page, the raster size, colour
// space and encoding. It can write the decoded pages as PPM/PGM images or as PNG previews,
// and print its findings as JSON for scripts.
//
//   velmora-jobinfo [--check] [--json] [--extract PREFIX] [--png PREFIX [--scale N]]
//                   [--max-page-mib N] JOB
//
// The job is untrusted: it is read piece by piece and checked without keeping its pages, so
// that neither its size nor what its headers claim decides what the check costs. Writing pages
// holds one page (a PNG) or one line (a PPM) at a time, and a page whose raster passes
// --max-page-mib (256 MiB unless raised) is refused before anything of it is decoded.
//
// Exit status: 0 for a well-formed job (a cancelled one included), 1 when the job has a
// problem (the first one is named with its byte offset; what could be read is shown), 2 for
// a wrong command line, a file that cannot be read or written, or a page over the limit.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tools/job_check.h"

namespace {

using velmora::jobreader::BigEndian32;
using velmora::jobreader::CheckedJob;
using velmora::jobreader::Page;
using velmora::jobreader::PageAction;

constexpr const char* kUsage =
    "usage: velmora-jobinfo [--check] [--json] [--extract PREFIX] [--png PREFIX [--scale N]] "
    "[--max-page-mib N] JOB\n";

/// The largest page raster written as an image unless --max-page-mib raises it: twice an A4
/// page at 600 dpi in colour, and more than any paper size of the sample printer.
constexpr unsigned long kDefaultPageLimitMib = 256;
/// The highest --max-page-mib.
constexpr unsigned long kMaxPageLimitMib = 1UL << 20;

struct Options {
  bool check = false;
  bool json = false;
  const char* extract = nullptr;
  const char* png = nullptr;
  unsigned long scale = 1;
  bool scaleGiven = false;
  unsigned long pageLimitMib = kDefaultPageLimitMib;
  const char* path = nullptr;
};

// A whole number from 1 to `max`, digits only.
bool ParseNumber(const char* value, unsigned long max, unsigned long* number) {
  char* end = nullptr;
  if (*value < '1' || *value > '9') return false;
  errno = 0;
  *number = std::strtoul(value, &end, 10);
  return errno == 0 && *end == '\0' && *number <= max;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--check") {
      options->check = true;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--extract" && hasValue) {
      options->extract = argv[++i];
    } else if (arg == "--png" && hasValue) {
      options->png = argv[++i];
    } else if (arg == "--scale" && hasValue) {
      if (!ParseNumber(argv[++i], 65535, &options->scale)) return false;
      options->scaleGiven = true;
    } else if (arg == "--max-page-mib" && hasValue) {
      if (!ParseNumber(argv[++i], kMaxPageLimitMib, &options->pageLimitMib)) return false;
    } else if (options->path == nullptr && !arg.empty() && arg[0] != '-') {
      options->path = argv[i];
    } else {
      return false;
    }
  }
  return options->path != nullptr && (options->png != nullptr || !options->scaleGiven);
}

bool IsGray8(const Page& page) {
  return page.bitsPerPixel == 8 && BigEndian32(page.header, 420) == 1;
}
bool IsRgb24(const Page& page) {
  return page.bitsPerPixel == 24 && BigEndian32(page.header, 420) == 3 &&
         (page.colorSpace == 1 || page.colorSpace == 19 || page.colorSpace == 20);
}

// A PNG preview of one page, built line by line: each image pixel is the mean of a `scale` x
// `scale` block of page pixels (rounded to the nearest value; blocks cut by the page's right
// or bottom edge average the pixels inside the page). It holds the image and the sums of one
// band of `scale` lines.
class PngPreview {
 public:
  PngPreview(const Page& page, unsigned long scale)
      : width_(page.width),
        scale_(scale),
        channels_(IsGray8(page) ? 1 : 3),
        imageWidth_((page.width + scale - 1) / scale),
        imageHeight_((page.height + scale - 1) / scale),
        image_(imageWidth_ * imageHeight_ * channels_, '\0'),
        sums_(imageWidth_ * channels_, 0) {}

  void AddLines(std::string_view line, std::uint32_t count) {
    const auto* pixels = reinterpret_cast<const unsigned char*>(line.data());
    while (count > 0) {
      const std::uint32_t rows =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(count, scale_ - bandRows_));
      for (std::size_t x = 0; x < width_; ++x) {
        std::uint64_t* sum = &sums_[x / scale_ * channels_];
        for (std::size_t c = 0; c < channels_; ++c)
          sum[c] += std::uint64_t{pixels[x * channels_ + c]} * rows;
      }
      bandRows_ += rows;
      count -= rows;
      if (bandRows_ == scale_) EndBand();
    }
  }

  // Writes the image to `path`; false with libpng's reason in `error`.
  bool Write(const std::string& path, std::string* error) {
    if (bandRows_ > 0) EndBand();
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(imageWidth_);
    png.height = static_cast<png_uint_32>(imageHeight_);
    png.format = channels_ == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    if (png_image_write_to_file(&png, path.c_str(), 0, image_.data(),
                                static_cast<png_int_32>(imageWidth_ * channels_), nullptr) == 0) {
      *error = png.message;
      return false;
    }
    return true;
  }

 private:
  void EndBand() {
    for (std::size_t x = 0; x < imageWidth_; ++x) {
      const std::size_t columns = std::min<std::size_t>(scale_, width_ - x * scale_);
      const std::uint64_t count = columns * bandRows_;
      for (std::size_t c = 0; c < channels_; ++c) {
        std::uint64_t& sum = sums_[x * channels_ + c];
        image_[(row_ * imageWidth_ + x) * channels_ + c] =
            static_cast<char>((sum + count / 2) / count);
        sum = 0;
      }
    }
    ++row_;
    bandRows_ = 0;
  }

  std::size_t width_;
  std::size_t scale_;
  std::size_t channels_;
  std::size_t imageWidth_;
  std::size_t imageHeight_;
  std::string image_;
  std::vector<std::uint64_t> sums_;
  std::size_t bandRows_ = 0;  // lines summed into the current band
  std::size_t row_ = 0;       // image rows complete
};

// Writes the pages as PPM/PGM images (--extract), line by line, and as PNG previews (--png).
class PageImages final : public velmora::jobreader::RasterObserver {
 public:
  explicit PageImages(const Options& options) : options_(options) {}

  PageAction OnPage(const Page& page, std::size_t number) override {
    const std::uint64_t limit = std::uint64_t{options_.pageLimitMib} << 20;
    if (page.DecodedBytes() > limit) {
      Fail("page " + std::to_string(number) + " is " + std::to_string(page.width) + " x " +
           std::to_string(page.height) + " pixels, " + std::to_string(page.DecodedBytes()) +
           " bytes decoded, over the limit of " + std::to_string(options_.pageLimitMib) +
           " MiB for writing a page (--max-page-mib raises it)");
      return PageAction::kStop;
    }
    std::string suffix(1, '-');
    suffix += std::to_string(number);
    if (options_.extract != nullptr) {
      ppmName_ = options_.extract + suffix + (IsGray8(page) ? ".pgm" : ".ppm");
      ppm_.reset(std::fopen(ppmName_.c_str(), "wb"));
      if (!ppm_ || std::fprintf(ppm_.get(), "%s\n%u %u\n255\n", IsGray8(page) ? "P5" : "P6",
                                page.width, page.height) < 0) {
        Fail("cannot write " + ppmName_);
        return PageAction::kStop;
      }
    }
    if (options_.png != nullptr) {
      pngName_ = options_.png + suffix + ".png";
      if (!IsGray8(page) && !IsRgb24(page)) {
        Fail("cannot write " + pngName_ +
             ": PNG output is for 8-bit gray and 24-bit RGB pages only");
        return PageAction::kStop;
      }
      png_.emplace(page, options_.scale);
    }
    return PageAction::kDecode;
  }

  void OnLines(std::string_view line, std::uint32_t count) override {
    if (ppm_) {
      for (std::uint32_t i = 0; i < count; ++i)
        std::fwrite(line.data(), 1, line.size(), ppm_.get());
    }
    if (png_) png_->AddLines(line, count);
  }

  bool OnPageEnd(const Page&, std::size_t) override {
    if (ppm_) {
      const bool written = std::ferror(ppm_.get()) == 0;
      if (std::fclose(ppm_.release()) != 0 || !written) {
        Fail("cannot write " + ppmName_);
        return false;
      }
      if (!options_.json) std::printf("wrote %s\n", ppmName_.c_str());
    }
    if (png_) {
      std::string error;
      const bool written = png_->Write(pngName_, &error);
      png_.reset();
      if (!written) {
        Fail("cannot write " + pngName_ + ": " + error);
        return false;
      }
      if (!options_.json) std::printf("wrote %s\n", pngName_.c_str());
    }
    return true;
  }

  /// Why writing stopped early ("" when every page was written).
  const std::string& failure() const { return failure_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void Fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
  }

  const Options& options_;
  std::unique_ptr<std::FILE, FileCloser> ppm_;
  std::string ppmName_;
  std::optional<PngPreview> png_;
  std::string pngName_;
  std::string failure_;
};

std::string Escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Whole UTF-8 sequences pass; any other byte becomes U+FFFD.
      const std::size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
      bool valid = length > 0 && i + length <= text.size() && c < 0xf5;
      for (std::size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      if (valid) {
        out.append(text.substr(i, length));
        i += length - 1;
      } else {
        out += "\\ufffd";
      }
    }
  }
  return out;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += Escaped(text);
  quoted += '"';
  return quoted;
}

template <typename T>
std::string OrNull(const std::optional<T>& value) {
  if (!value) return "null";
  if constexpr (std::is_same_v<T, std::string>) {
    return Quoted(*value);
  } else {
    return std::to_string(*value);
  }
}

// Prints each page as a member of the JSON summary's "pages" array.
class JsonPages final : public velmora::jobreader::RasterObserver {
 public:
  bool OnPageEnd(const Page& page, std::size_t number) override {
    std::printf("%s\n    {\"number\": %zu, \"rasterOffset\": %" PRIu64
                ", \"width\": %u, \"height\": %u, "
                "\"bitsPerColor\": %u, \"bitsPerPixel\": %u, \"bytesPerLine\": %u, "
                "\"colorSpace\": %s, \"numColors\": %u, \"resolution\": [%u, %u], "
                "\"paperPoints\": [%d, %d], \"records\": %u, \"encodedBytes\": %" PRIu64 "}",
                number == 1 ? "" : ",", number, page.rasterOffset, page.width, page.height,
                BigEndian32(page.header, 384), page.bitsPerPixel, page.bytesPerLine,
                Quoted(velmora::jobreader::ColorSpaceName(page.colorSpace)).c_str(),
                BigEndian32(page.header, 420), BigEndian32(page.header, 276),
                BigEndian32(page.header, 280), static_cast<int>(BigEndian32(page.header, 352)),
                static_cast<int>(BigEndian32(page.header, 356)), page.records, page.encodedBytes);
    return true;
  }
};

// Prints each page as a line of the summary.
class SummaryPages final : public velmora::jobreader::RasterObserver {
 public:
  bool OnPageEnd(const Page& page, std::size_t number) override {
    const std::string space = velmora::jobreader::ColorSpaceName(page.colorSpace);
    std::printf(
        "  page %zu: %u x %u pixels, %u bits %s, %u x %u dpi, paper %d x %d points, "
        "%u line records in %" PRIu64 " bytes\n",
        number, page.width, page.height, page.bitsPerPixel, space.empty() ? "other" : space.c_str(),
        BigEndian32(page.header, 276), BigEndian32(page.header, 280),
        static_cast<int>(BigEndian32(page.header, 352)),
        static_cast<int>(BigEndian32(page.header, 356)), page.records, page.encodedBytes);
    return true;
  }
};

// The JSON summary; the pages are read again from `file`.
bool PrintJson(velmora::jobreader::JobFile* file, const CheckedJob& checked, const char* path) {
  std::printf("{\n  \"file\": %s,\n  \"bytes\": %" PRIu64 ",\n", Quoted(path).c_str(),
              checked.size);
  std::printf("  \"valid\": %s,\n  \"cancelled\": %s,\n  \"cancelOffset\": %s,\n",
              checked.problem ? "false" : "true", checked.cancelOffset ? "true" : "false",
              OrNull(checked.cancelOffset).c_str());
  if (checked.problem) {
    std::printf("  \"problem\": {\"offset\": %" PRIu64
                ", \"rasterOffset\": %s, \"message\": %s},\n",
                checked.problem->offset, OrNull(checked.problem->rasterOffset).c_str(),
                Quoted(checked.problem->message).c_str());
  } else {
    std::printf("  \"problem\": null,\n");
  }
  std::printf("  \"pjl\": {\"headerBytes\": %zu, \"jobName\": %s, \"settings\": {",
              checked.header.size(), OrNull(checked.jobName).c_str());
  for (std::size_t i = 0; i < checked.settings.size(); ++i) {
    std::printf("%s%s: %s", i == 0 ? "" : ", ", Quoted(checked.settings[i].first).c_str(),
                Quoted(checked.settings[i].second).c_str());
  }
  std::printf("}},\n");
  std::printf("  \"gzip\": {\"offset\": %" PRIu64 ", \"bytes\": %" PRIu64
              ", \"rasterBytes\": %" PRIu64 "},\n",
              checked.gzipOffset, checked.gzipBytes, checked.rasterBytes);
  std::printf("  \"trailer\": {\"offset\": %" PRIu64 ", \"bytes\": %" PRIu64
              ", \"eojName\": %s},\n",
              checked.trailerOffset, checked.trailerBytes, OrNull(checked.eojName).c_str());
  std::printf("  \"pages\": [");
  JsonPages pages;
  const bool read = velmora::jobreader::ListPages(file, checked, &pages);
  std::printf("%s]\n}\n", checked.pages == 0 ? "" : "\n  ");
  return read;
}

// The summary in words; the pages are read again from `file`.
bool PrintSummary(velmora::jobreader::JobFile* file, const CheckedJob& checked, const char* path) {
  std::printf("printer job %s: %" PRIu64 " bytes\n", path, checked.size);
  std::printf("PJL header: %zu bytes\n", checked.header.size());
  for (std::size_t at = 0; at < checked.header.size();) {
    std::size_t end = checked.header.find('\n', at);
    if (end == std::string::npos) end = checked.header.size();
    const std::string_view line = std::string_view(checked.header).substr(at, end - at);
    const std::size_t pjl = line.find("@PJL");
    if (pjl != std::string_view::npos) {
      std::printf("  %.*s\n", static_cast<int>(line.size() - pjl), line.data() + pjl);
    }
    at = end + 1;
  }
  std::printf("gzip stream: %" PRIu64 " bytes at byte %" PRIu64 ", holding %" PRIu64
              " bytes of PWG raster",
              checked.gzipBytes, checked.gzipOffset, checked.rasterBytes);
  const std::uint64_t compressed =
      checked.gzipBytes - (checked.cancelOffset ? velmora::jobreader::kCancelPadding : 0);
  if (checked.gzipBytes > 0 && checked.rasterBytes > 0) {
    std::printf(" (%.1f : 1)",
                static_cast<double>(checked.rasterBytes) / static_cast<double>(compressed));
  }
  std::printf("\n");
  if (checked.cancelOffset && !checked.problem) {
    std::printf("cancelled: %zu zero bytes at byte %" PRIu64 " inside the gzip stream\n",
                velmora::jobreader::kCancelPadding, *checked.cancelOffset);
  }
  std::printf("pages: %zu\n", checked.pages);
  SummaryPages pages;
  const bool read = velmora::jobreader::ListPages(file, checked, &pages);
  std::string trailer;
  for (const char c : checked.trailer) {
    trailer += c == '\x1b' ? std::string("<ESC>")
               : c == '\n' ? std::string("<LF>")
                           : std::string(1, c);
    if (trailer.size() > 200) break;
  }
  if (trailer.size() > 200) trailer = trailer.substr(0, 200) + "...";
  std::printf("PJL trailer: %" PRIu64 " bytes at byte %" PRIu64 ": %s\n", checked.trailerBytes,
              checked.trailerOffset, trailer.c_str());
  return read;
}

// The end of a run: standard output must have reached its file.
int Finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "velmora-jobinfo: cannot write the standard output: %s\n",
                 std::strerror(errno));
    return 2;
  }
  return status;
}

int CannotRead(const char* path, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "velmora-jobinfo: cannot read %s: %s\n", path, why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* path = options.path;
  velmora::jobreader::JobFile file;
  std::string error;
  if (!file.Open(path, &error)) return CannotRead(path, error);

  const CheckedJob checked = velmora::jobreader::CheckJob(&file);
  if (!checked.readError.empty()) return CannotRead(path, checked.readError);
  bool read = true;
  if (options.json) {
    read = PrintJson(&file, checked, path);
  } else if (!options.check) {
    read = PrintSummary(&file, checked, path);
  }
  if (!read) return CannotRead(path, file.error());
  if (options.extract != nullptr || options.png != nullptr) {
    PageImages images(options);
    try {
      if (!velmora::jobreader::ListPages(&file, checked, &images)) {
        return CannotRead(path, file.error());
      }
    } catch (const std::bad_alloc&) {
      // A limit raised past the memory there is.
      std::fflush(stdout);
      std::fprintf(stderr, "velmora-jobinfo: cannot write the pages: %s\n", std::strerror(ENOMEM));
      return 2;
    }
    if (!images.failure().empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "velmora-jobinfo: %s\n", images.failure().c_str());
      return 2;
    }
  }
  if (checked.problem) {
    const velmora::jobreader::Problem& problem = *checked.problem;
    std::string where = "byte " + std::to_string(problem.offset);
    if (problem.rasterOffset) {
      where += " (raster stream byte " + std::to_string(*problem.rasterOffset) + ")";
    }
    std::fflush(stdout);
    std::fprintf(stderr, "velmora-jobinfo: %s: %s: %s\n", path, where.c_str(),
                 problem.message.c_str());
    return Finish(1);
  }
  if (options.check && !options.json) {
    const std::size_t pages = checked.pages;
    if (checked.cancelOffset) {
      std::printf("%s: well-formed, cancelled (%zu zero bytes at byte %" PRIu64
                  "); it holds %zu whole page%s\n",
                  path, velmora::jobreader::kCancelPadding, *checked.cancelOffset, pages,
                  pages == 1 ? "" : "s");
    } else {
      std::printf("%s: well-formed, %zu page%s\n", path, pages, pages == 1 ? "" : "s");
    }
  }
  return Finish(0);
}
