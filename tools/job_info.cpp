// velmora-jobinfo: shows what a printer job written by ppmtovelmora holds and checks that it
// is well-formed: its PJL settings, the gzip stream and, per page, the raster size, colour
// space and encoding. It can write the decoded pages as PPM/PGM images or as PNG previews,
// and print its findings as JSON for scripts.
//
//   velmora-jobinfo [--check] [--json] [--extract PREFIX] [--png PREFIX [--scale N]] JOB
//
// Exit status: 0 for a well-formed job (a cancelled one included), 1 when the job has a
// problem (the first one is named with its byte offset; what could be read is shown), 2 for
// a wrong command line or a file that cannot be read or written.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/job_check.h"

namespace {

using velmora::jobreader::BigEndian32;
using velmora::jobreader::CheckedJob;
using velmora::jobreader::Page;

constexpr const char* kUsage =
    "usage: velmora-jobinfo [--check] [--json] [--extract PREFIX] [--png PREFIX [--scale N]] "
    "JOB\n";

struct Options {
  bool check = false;
  bool json = false;
  const char* extract = nullptr;
  const char* png = nullptr;
  unsigned long scale = 1;
  bool scaleGiven = false;
  const char* path = nullptr;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
      char* end = nullptr;
      const char* value = argv[++i];
      options->scale = std::strtoul(value, &end, 10);
      if (*value < '1' || *value > '9' || *end != '\0' || options->scale > 65535) return false;
      options->scaleGiven = true;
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

bool WriteImage(const std::string& path, const Page& page) {
  std::ofstream file(path, std::ios::binary);
  file << (IsGray8(page) ? "P5\n" : "P6\n") << page.width << ' ' << page.height << "\n255\n";
  file.write(page.pixels.data(), static_cast<std::streamsize>(page.pixels.size()));
  return static_cast<bool>(file);
}

// Writes `page` as a PNG, each image pixel the mean of a `scale` x `scale` block of page
// pixels (rounded to the nearest value; blocks cut by the page's right or bottom edge average
// the pixels inside the page).
bool WritePng(const std::string& path, const Page& page, unsigned long scale, std::string* error) {
  if (!IsGray8(page) && !IsRgb24(page)) {
    *error = "PNG output is for 8-bit gray and 24-bit RGB pages only";
    return false;
  }
  const std::size_t channels = IsGray8(page) ? 1 : 3;
  const std::size_t width = (page.width + scale - 1) / scale;
  const std::size_t height = (page.height + scale - 1) / scale;
  std::string image(width * height * channels, '\0');
  const auto* pixels = reinterpret_cast<const unsigned char*>(page.pixels.data());
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t y1 = std::min<std::size_t>((y + 1) * scale, page.height);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t x1 = std::min<std::size_t>((x + 1) * scale, page.width);
      const std::size_t count = (y1 - y * scale) * (x1 - x * scale);
      for (std::size_t c = 0; c < channels; ++c) {
        std::uint64_t sum = 0;
        for (std::size_t py = y * scale; py < y1; ++py) {
          for (std::size_t px = x * scale; px < x1; ++px)
            sum += pixels[(py * page.width + px) * channels + c];
        }
        image[(y * width + x) * channels + c] = static_cast<char>((sum + count / 2) / count);
      }
    }
  }
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.data(),
                              static_cast<png_int_32>(width * channels), nullptr) == 0) {
    *error = png.message;
    return false;
  }
  return true;
}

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

void PrintJson(const CheckedJob& checked, const char* path) {
  const velmora::jobreader::Job& job = checked.job;
  std::printf("{\n  \"file\": %s,\n  \"bytes\": %zu,\n", Quoted(path).c_str(), checked.size);
  std::printf("  \"valid\": %s,\n  \"cancelled\": %s,\n  \"cancelOffset\": %s,\n",
              checked.problem ? "false" : "true", checked.cancelOffset ? "true" : "false",
              OrNull(checked.cancelOffset).c_str());
  if (checked.problem) {
    std::printf("  \"problem\": {\"offset\": %zu, \"rasterOffset\": %s, \"message\": %s},\n",
                checked.problem->offset, OrNull(checked.problem->rasterOffset).c_str(),
                Quoted(checked.problem->message).c_str());
  } else {
    std::printf("  \"problem\": null,\n");
  }
  std::printf("  \"pjl\": {\"headerBytes\": %zu, \"jobName\": %s, \"settings\": {",
              job.header.size(), OrNull(checked.jobName).c_str());
  for (std::size_t i = 0; i < checked.settings.size(); ++i) {
    std::printf("%s%s: %s", i == 0 ? "" : ", ", Quoted(checked.settings[i].first).c_str(),
                Quoted(checked.settings[i].second).c_str());
  }
  std::printf("}},\n");
  std::printf("  \"gzip\": {\"offset\": %zu, \"bytes\": %zu, \"rasterBytes\": %zu},\n",
              checked.gzipOffset, checked.gzipBytes, job.raster.size());
  std::printf("  \"trailer\": {\"offset\": %zu, \"bytes\": %zu, \"eojName\": %s},\n",
              checked.trailerOffset, job.trailer.size(), OrNull(checked.eojName).c_str());
  std::printf("  \"pages\": [");
  for (std::size_t i = 0; i < job.pages.size(); ++i) {
    const Page& page = job.pages[i];
    std::printf(
        "%s\n    {\"number\": %zu, \"rasterOffset\": %zu, \"width\": %u, \"height\": %u, "
        "\"bitsPerColor\": %u, \"bitsPerPixel\": %u, \"bytesPerLine\": %u, "
        "\"colorSpace\": %s, \"numColors\": %u, \"resolution\": [%u, %u], "
        "\"paperPoints\": [%d, %d], \"records\": %u, \"encodedBytes\": %zu}",
        i == 0 ? "" : ",", i + 1, page.rasterOffset, page.width, page.height,
        BigEndian32(page.header, 384), page.bitsPerPixel, page.bytesPerLine,
        Quoted(velmora::jobreader::ColorSpaceName(page.colorSpace)).c_str(),
        BigEndian32(page.header, 420), BigEndian32(page.header, 276), BigEndian32(page.header, 280),
        static_cast<int>(BigEndian32(page.header, 352)),
        static_cast<int>(BigEndian32(page.header, 356)), page.records, page.encodedBytes);
  }
  std::printf("%s]\n}\n", job.pages.empty() ? "" : "\n  ");
}

void PrintSummary(const CheckedJob& checked, const char* path) {
  const velmora::jobreader::Job& job = checked.job;
  std::printf("printer job %s: %zu bytes\n", path, checked.size);
  std::printf("PJL header: %zu bytes\n", job.header.size());
  std::istringstream lines(job.header);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("@PJL");
    if (at != std::string::npos) std::printf("  %s\n", line.c_str() + at);
  }
  std::printf("gzip stream: %zu bytes at byte %zu, holding %zu bytes of PWG raster",
              checked.gzipBytes, checked.gzipOffset, job.raster.size());
  if (!job.gzip.empty() && !job.raster.empty()) {
    std::printf(" (%.1f : 1)",
                static_cast<double>(job.raster.size()) / static_cast<double>(job.gzip.size()));
  }
  std::printf("\n");
  if (checked.cancelOffset && !checked.problem) {
    std::printf("cancelled: %zu zero bytes at byte %zu inside the gzip stream\n",
                velmora::jobreader::kCancelPadding, *checked.cancelOffset);
  }
  std::printf("pages: %zu\n", job.pages.size());
  for (std::size_t i = 0; i < job.pages.size(); ++i) {
    const Page& page = job.pages[i];
    const std::string space = velmora::jobreader::ColorSpaceName(page.colorSpace);
    std::printf(
        "  page %zu: %u x %u pixels, %u bits %s, %u x %u dpi, paper %d x %d points, "
        "%u line records in %zu bytes\n",
        i + 1, page.width, page.height, page.bitsPerPixel, space.empty() ? "other" : space.c_str(),
        BigEndian32(page.header, 276), BigEndian32(page.header, 280),
        static_cast<int>(BigEndian32(page.header, 352)),
        static_cast<int>(BigEndian32(page.header, 356)), page.records, page.encodedBytes);
  }
  std::string trailer;
  for (char c : job.trailer)
    trailer += c == '\x1b' ? std::string("<ESC>")
               : c == '\n' ? std::string("<LF>")
                           : std::string(1, c);
  if (trailer.size() > 200) trailer = trailer.substr(0, 200) + "...";
  std::printf("PJL trailer: %zu bytes at byte %zu: %s\n", job.trailer.size(), checked.trailerOffset,
              trailer.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* path = options.path;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "velmora-jobinfo: cannot read %s\n", path);
    return 2;
  }
  std::ostringstream content;
  content << file.rdbuf();
  const std::string data = content.str();

  const bool images = options.extract != nullptr || options.png != nullptr;
  const CheckedJob checked = velmora::jobreader::CheckJob(data, images);
  if (options.json) {
    PrintJson(checked, path);
  } else if (!options.check) {
    PrintSummary(checked, path);
  }
  int status = checked.problem ? 1 : 0;
  for (std::size_t i = 0; i < checked.job.pages.size(); ++i) {
    const Page& page = checked.job.pages[i];
    std::string number(1, '-');
    number += std::to_string(i + 1);
    if (options.extract != nullptr) {
      const std::string name = options.extract + number + (IsGray8(page) ? ".pgm" : ".ppm");
      if (!WriteImage(name, page)) {
        std::fprintf(stderr, "velmora-jobinfo: cannot write %s\n", name.c_str());
        return 2;
      }
      if (!options.json) std::printf("wrote %s\n", name.c_str());
    }
    if (options.png != nullptr) {
      const std::string name = options.png + number + ".png";
      std::string error;
      if (!WritePng(name, page, options.scale, &error)) {
        std::fprintf(stderr, "velmora-jobinfo: cannot write %s: %s\n", name.c_str(), error.c_str());
        return 2;
      }
      if (!options.json) std::printf("wrote %s\n", name.c_str());
    }
  }
  if (checked.problem) {
    const velmora::jobreader::Problem& problem = *checked.problem;
    std::string where = "byte " + std::to_string(problem.offset);
    if (problem.rasterOffset) {
      where += " (raster stream byte " + std::to_string(*problem.rasterOffset) + ")";
    }
    std::fprintf(stderr, "velmora-jobinfo: %s: %s: %s\n", path, where.c_str(),
                 problem.message.c_str());
  } else if (options.check && !options.json) {
    const std::size_t pages = checked.job.pages.size();
    if (checked.cancelOffset) {
      std::printf(
          "%s: well-formed, cancelled (%zu zero bytes at byte %zu); it holds %zu whole "
          "page%s\n",
          path, velmora::jobreader::kCancelPadding, *checked.cancelOffset, pages,
          pages == 1 ? "" : "s");
    } else {
      std::printf("%s: well-formed, %zu page%s\n", path, pages, pages == 1 ? "" : "s");
    }
  }
  return status;
}
