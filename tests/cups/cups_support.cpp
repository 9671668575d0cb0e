// Shared pieces of the CUPS driver tests.
#include "tests/cups/cups_support.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/pages.h"
#include "tests/support/process.h"
#include "tests/support/raster_decode.h"

namespace velmora::cupstest {

// Each path comes from a compile-time definition for the build under test.
std::string PdfToVelmora() {
  return VELMORA_PDFTOVELMORA;
}
std::string VelmoraPpd() {
  return VELMORA_PPD_PROGRAM;
}
std::string SamplePpd() {
  return VELMORA_SAMPLE_PPD;
}
std::string TestPpd() {
  return VELMORA_TEST_PPD;
}
std::string TestPrinterDir() {
  return VELMORA_TEST_PRINTER_DIR;
}
std::string SourceDir() {
  return VELMORA_SOURCE_DIR;
}
std::string Document() {
  return SourceDir() + "/tests/cups/document.ps";
}

// PATH is searched first, or "/usr/bin:/bin" when PATH is unset, and /usr/sbin and /sbin are
// always appended. The first executable match wins, so with PATH="/opt/bin" and gs only in
// /usr/sbin the result is "/usr/sbin/gs". Empty entries are skipped, and "" means the program was
// not found.
std::string Program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::istringstream in(folders);
  for (std::string folder; std::getline(in, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string MakeTempDir(const std::string& hint) {
  std::string pattern = "/tmp/" + hint + "-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so the pattern string becomes the created directory's
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Builds a server-bin tree that mirrors the installed one: whole subdirectories are linked,
// filters are linked one by one, and the build's own filters replace installed ones of the same
// name. Returns "" on success or a message naming the step that failed.
std::string MakeServerBin(const std::string& bin) {
  namespace fs = std::filesystem;
  const fs::path system = VELMORA_CUPS_SERVERBIN;
  std::error_code error;
  fs::create_directories(fs::path(bin) / "filter", error);
  if (error) return "cannot create " + bin + "/filter: " + error.message();
  for (const char* sub : {"backend", "daemon", "cgi-bin", "monitor", "notifier", "driver"}) {
    // Subdirectories that the installed tree lacks are left out.
    if (!fs::exists(system / sub)) continue;
    fs::create_directory_symlink(system / sub, fs::path(bin) / sub, error);
    if (error) return "cannot link " + (system / sub).string() + ": " + error.message();
  }
  // The build's filters win over installed ones of the same name.
  const std::map<std::string, std::string> own = {{"pdftovelmora", PdfToVelmora()}};
  for (const fs::directory_entry& entry : fs::directory_iterator(system / "filter", error)) {
    const std::string name = entry.path().filename().string();
    // An installed filter with an own filter's name is skipped, because create_symlink fails when
    // the link already exists.
    if (own.count(name) != 0) continue;
    fs::create_symlink(entry.path(), fs::path(bin) / "filter" / name, error);
    if (error) return "cannot link " + entry.path().string() + ": " + error.message();
  }
  // Catches a failure to open or step through the installed filter directory; the loop body then
  // does not run.
  if (error) return "cannot read " + (system / "filter").string() + ": " + error.message();
  for (const auto& [name, program] : own) {
    fs::create_symlink(program, fs::path(bin) / "filter" / name, error);
    if (error) return "cannot link " + program + ": " + error.message();
  }
  return "";
}

namespace {

// Skips white space and '#' comments running to the end of a line, then reads one run of non-space
// bytes. With "P6\n# x\n10 5\n255\n" it yields "P6", "10", "5" and "255", leaving pos on the
// newline after 255. It returns false at the end of the data.
bool HeaderToken(const std::string& data, std::size_t* pos, std::string* token) {
  token->clear();
  while (*pos < data.size()) {
    const unsigned char c = static_cast<unsigned char>(data[*pos]);
    if (c == '#') {
      while (*pos < data.size() && data[*pos] != '\n')
        ++*pos;
    } else if (std::isspace(c) != 0) {
      ++*pos;
    } else {
      break;
    }
  }
  while (*pos < data.size() && std::isspace(static_cast<unsigned char>(data[*pos])) == 0)
    *token += data[(*pos)++];
  return !token->empty();
}

}  // namespace

const std::vector<std::string>& GhostscriptPages(const std::string& document, int width, int height,
                                                 int resolution) {
  // Results are cached per document, size and resolution; std::map nodes stay in place, so
  // returned references remain valid.
  static std::map<std::string, std::vector<std::string>> cache;
  const std::string key = document + ":" + std::to_string(width) + "x" + std::to_string(height) +
                          "@" + std::to_string(resolution);
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  test::ProcessOptions options;
  // Raw PPM goes to standard output, and Ghostscript's own messages are sent to stderr so they do
  // not mix into the image bytes.
  options.args = {"-q",
                  "-dSAFER",
                  "-dBATCH",
                  "-dNOPAUSE",
                  "-dNOINTERPOLATE",
                  "-sstdout=%stderr",
                  "-sDEVICE=ppmraw",
                  "-r" + std::to_string(resolution),
                  "-g" + std::to_string(width) + "x" + std::to_string(height),
                  "-dFIXEDMEDIA",
                  "-dPDFFitPage",
                  "-dPSFitPage",
                  "-sOutputFile=-",
                  document};
  const test::ProcessResult result = test::RunProcess(Program("gs"), options);
  std::vector<std::string> pages;
  std::size_t pos = 0;
  // Each page is taken as width × height RGB bytes; 100 × 50 gives 15000 bytes.
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  // A failed run yields no pages, and that empty list is cached as well.
  while (result.exitCode == 0 && pos < result.out.size()) {
    std::string magic, w, h, max;
    if (!HeaderToken(result.out, &pos, &magic) || !HeaderToken(result.out, &pos, &w) ||
        !HeaderToken(result.out, &pos, &h) || !HeaderToken(result.out, &pos, &max))
      break;
    // PPM puts a single white-space byte between the maximum value and the pixels.
    ++pos;  // the one white-space byte
    // A truncated last page is dropped, and parsing stops there.
    if (pos + size > result.out.size()) break;
    pages.push_back(result.out.substr(pos, size));
    pos += size;
  }
  return cache[key] = pages;
}

// Reads the job with the job reader, then checks it against libcups: the same number of pages and
// identical pixels on each page. The error describes the first mismatch, and `job` stays filled
// either way.
DecodedJob DecodeJob(const std::string& data) {
  DecodedJob decoded;
  if (!jobreader::ReadJob(data, &decoded.job, &decoded.error)) return decoded;
  if (decoded.job.raster.empty()) return decoded;  // a job cancelled before its first page
  std::vector<test::RasterPage> cupsPages;
  if (!test::CupsDecodeRasterStream(decoded.job.raster, &cupsPages, &decoded.error)) {
    decoded.error = "libcups: " + decoded.error;
    return decoded;
  }
  if (cupsPages.size() != decoded.job.pages.size()) {
    decoded.error = "libcups reads " + std::to_string(cupsPages.size()) +
                    " pages, the job reader " + std::to_string(decoded.job.pages.size());
    return decoded;
  }
  for (std::size_t i = 0; i < cupsPages.size(); ++i) {
    if (cupsPages[i].pixels != decoded.job.pages[i].pixels) {
      decoded.error = "libcups decodes page " + std::to_string(i + 1) + " differently";
      return decoded;
    }
  }
  return decoded;
}

// For gray output, the RGB reference is converted to gray first. The sizes match only when the
// bits per pixel are 8 or 24 and the byte counts agree.
PageDifference ComparePage(const jobreader::Page& printed, const std::string& expected, bool gray) {
  PageDifference difference;
  const std::string reference = gray ? test::ReferenceGrayRaster(expected) : expected;
  const std::uint32_t bytesPerPixel = gray ? 1 : 3;
  difference.sameSize =
      printed.bitsPerPixel == 8 * bytesPerPixel && printed.pixels.size() == reference.size();
  if (!difference.sameSize) return difference;
  difference.identical = printed.pixels == reference;
  if (difference.identical) return difference;
  // Rows are compared whole first: most of a page is equal.
  std::size_t different = 0;
  const std::size_t pixels = reference.size() / bytesPerPixel;
  const std::size_t rowBytes = static_cast<std::size_t>(printed.width) * bytesPerPixel;
  // The row length comes from the printed width; only rows that differ somewhere are examined
  // pixel by pixel.
  for (std::size_t row = 0; row + rowBytes <= reference.size(); row += rowBytes) {
    if (std::memcmp(printed.pixels.data() + row, reference.data() + row, rowBytes) == 0) continue;
    for (std::size_t p = row; p < row + rowBytes; p += bytesPerPixel) {
      for (std::size_t b = 0; b < bytesPerPixel; ++b) {
        const int a = static_cast<unsigned char>(printed.pixels[p + b]);
        const int e = static_cast<unsigned char>(reference[p + b]);
        // A pixel counts once when any of its channels differs by more than 32; the break stops
        // further counting for that pixel.
        if (std::abs(a - e) > 32) {
          ++different;
          break;
        }
      }
    }
  }
  // This is the fraction of differing pixels: 3 of 1000 gives 0.003.
  difference.differentPixels = static_cast<double>(different) / static_cast<double>(pixels);
  return difference;
}

// Looks for 5768 zero bytes only at multiples of 1024 bytes after the end of the header, where
// compressed blocks begin. With the header ending at 300, it checks 300, 1324, 2348 and so on, and
// removes the first matching run.
std::string WithoutCancelPadding(const std::string& job) {
  static const std::string kEnter = "@PJL ENTER LANGUAGE=PWGRASTER\n";
  static const std::string kPadding(5768, '\0');
  const std::size_t header = job.find(kEnter);
  if (header == std::string::npos) return job;
  for (std::size_t pos = header + kEnter.size(); pos + kPadding.size() <= job.size(); pos += 1024) {
    if (job.compare(pos, kPadding.size(), kPadding) == 0)
      return job.substr(0, pos) + job.substr(pos + kPadding.size());
  }
  return job;
}

std::vector<std::string> PageLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PAGE: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Collects the number after " (PID " on lines where it follows "started ". The offset 6 is the
// length of " (PID ", and atol stops at the closing parenthesis, so "(PID 1234)" gives 1234.
std::vector<pid_t> StartedPids(const std::string& err) {
  std::vector<pid_t> pids;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    const std::size_t started = line.find("started ");
    const std::size_t pid = line.rfind(" (PID ");
    if (started == std::string::npos || pid == std::string::npos || pid < started) continue;
    pids.push_back(static_cast<pid_t>(std::atol(line.c_str() + pid + 6)));
  }
  return pids;
}

// kill with signal 0 only probes whether the process exists. In /proc/<pid>/stat the state letter
// comes two bytes after the last ')', since the command name may itself contain parentheses. A
// zombie counts as dead, and an unreadable stat counts as alive.
bool ProcessAlive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  const std::size_t close = content.rfind(')');
  return close == std::string::npos || close + 2 >= content.size() || content[close + 2] != 'Z';
}

}  // namespace velmora::cupstest
