// Test printers in the build tree.
#include "tests/support/test_printer.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VELMORA_TEST_FILTER
#error "VELMORA_TEST_FILTER must name the test build of the filter"
#endif
#ifndef VELMORA_TEST_PRINTERS_DIR
#error "VELMORA_TEST_PRINTERS_DIR must name the test printers folder"
#endif
#ifndef VELMORA_TEST_SCRATCH_DIR
#error "VELMORA_TEST_SCRATCH_DIR must name a scratch folder in the build tree"
#endif

namespace velmora::test {
namespace {

// This counter is shared by UniqueSuffix and by the TestPrinter names. It is atomic, so threads
// running at the same time never draw the same number.
std::atomic<int> gCounter{0};

// The process id plus the counter, e.g. "4242_0", keeps names apart both between test processes
// that run at once and within one process.
std::string UniqueSuffix() {
  return std::to_string(::getpid()) + "_" + std::to_string(gCounter++);
}

}  // namespace

std::string FilterProgram() {
  return VELMORA_TEST_FILTER;
}
std::string PrintersDir() {
  return VELMORA_TEST_PRINTERS_DIR;
}
std::string AdminPrintersDir() {
  return VELMORA_TEST_ADMIN_PRINTERS_DIR;
}
// The admin folder comes first and the package folder second, joined by a colon, which is the
// order in which the filter searches them.
std::string TestPrintersPath() {
  return AdminPrintersDir() + ":" + PrintersDir();
}

// Example: the hint "printer" gives "<scratch>/printer_4242_0". create_directories throws
// std::filesystem::filesystem_error when it cannot create the folder.
std::string MakeScratchDir(const std::string& hint) {
  const std::string path =
      std::string(VELMORA_TEST_SCRATCH_DIR) + "/" + hint + "_" + UniqueSuffix();
  std::filesystem::create_directories(path);
  return path;
}

void RemoveTree(const std::string& path) {
  // The error_code overload keeps remove_all from throwing, so a path that is already gone is not
  // an error and destructors can call this.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  // trunc replaces an existing file, and binary keeps the bytes unchanged.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checking the stream after the write catches both a file that failed to open and a write that
  // failed.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // When the file cannot be opened, nothing is copied and the result is "".
  content << file.rdbuf();
  return content.str();
}

std::string StreamContents(std::FILE* file) {
  // Flushing first pushes the stream's buffered writes into the file. rewind then moves to byte 0
  // and clears the error flags before the reads in 64 KiB pieces. The stream is left at its end.
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char buffer[65536];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, count);
  return bytes;
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as present. When the status
  // cannot be found (error_code set), the result is false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

TestPrinter::TestPrinter(const std::vector<std::string>& rcLines,
                         const std::vector<PaperSize>& papers)
    : name_("T" + std::to_string(::getpid()) + "-" + std::to_string(gCounter++)) {
  dir_ = MakeScratchDir("printer");
  rcPath_ = dir_ + "/printer.rc";
  // The paper-info file goes into the model folder under PrintersDir, where the filter looks for
  // printers, while the rc file stays in the test's scratch folder.
  paperInfoPath_ = PrintersDir() + "/" + name_ + "/paperinfo";  // in the model folder
  // The inf folder must exist before ImagingArea and PaperDimension are written, because WriteFile
  // does not create folders.
  std::filesystem::create_directories(inf());
  std::string paperInfo = "paper info width height\n";
  std::string imagingArea = "# imaging area\n";
  std::string paperDimension = "# paper dimension\n";
  for (const PaperSize& paper : papers) {
    paperInfo += paper.name + ": " + std::to_string(paper.pixelWidth) + " " +
                 std::to_string(paper.pixelHeight) + "\n";
    // The imaging area keeps 12 points off every edge. Example: a 595 x 842 paper gives
    // "A4:\t12\t12\t583\t830".
    imagingArea += paper.name + ":\t12\t12\t" + std::to_string(paper.paperWidth - 12) + "\t" +
                   std::to_string(paper.paperHeight - 12) + "\n";
    paperDimension += paper.name + ":\t" + std::to_string(paper.paperWidth) + "\t" +
                      std::to_string(paper.paperHeight) + "\n";
  }
  WriteFile(paperInfoPath_, paperInfo);
  WriteFile(inf() + "/ImagingArea", imagingArea);
  WriteFile(inf() + "/PaperDimension", paperDimension);
  SetRc(rcLines);
}

// Both the model folder and the scratch folder go. RemoveTree never throws, so a folder that is
// already missing does not disturb the destructor.
TestPrinter::~TestPrinter() {
  RemoveTree(PrintersDir() + "/" + name_);
  RemoveTree(dir_);
}

std::string TestPrinter::inf() const {
  return PrintersDir() + "/" + name_ + "/inf";
}

void TestPrinter::SetRc(const std::vector<std::string>& rcLines) {
  // The section header is the printer name in brackets, e.g. "[T4242-1]", followed by one line per
  // rc entry. Each call replaces the whole file.
  std::string rc = "[" + name_ + "]\n";
  for (const std::string& line : rcLines)
    rc += line + "\n";
  WriteFile(rcPath_, rc);
}

std::vector<std::string> TestPrinter::Args() const {
  return {"-rc", rcPath_, "-pi", paperInfoPath_};
}

}  // namespace velmora::test
