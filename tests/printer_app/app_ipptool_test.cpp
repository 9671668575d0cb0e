// The IPP Everywhere suite that CUPS ships (ipptool's ipp-everywhere.test) against a printer
// of the application. The suite's sample documents are not in Debian, so the test makes them:
// PWG raster at the printer's resolution in the raster types it offers; the suite skips the
// documents for the resolutions and types the printer does not offer.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/cups/cups_support.h"
#include "tests/printer_app/app_server.h"
#include "tests/printer_app/raster_files.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSuite = "/usr/share/cups/ipptool/ipp-everywhere.test";

// The sample documents: the suite's name, its PWG media and its number of pages.
struct Sample {
  const char* name;
  const char* media;
  int pages;
};
constexpr Sample kSamples[] = {
    {"color.jpg-4x6", "na_index-4x6_4x6in", 1}, {"gray.jpg-4x6", "na_index-4x6_4x6in", 1},
    {"document-a4", "iso_a4_210x297mm", 2},     {"document-letter", "na_letter_8.5x11in", 2},
    {"onepage-a4", "iso_a4_210x297mm", 1},      {"onepage-letter", "na_letter_8.5x11in", 1},
};

// Makes every document the suite names: the 600-dpi sRGB and gray ones as real rasters, the
// others (never sent to this printer) as empty files, since ipptool 2.4 stops at a missing
// file even where a test says SKIP-IF-MISSING.
void MakeSamples(const std::string& dir) {
  std::ifstream suite(kSuite);
  std::string line;
  std::set<std::string> files;
  while (std::getline(suite, line)) {
    std::istringstream words(line);
    std::string keyword, file;
    if (words >> keyword >> file && (keyword == "FILE" || keyword == "SKIP-IF-MISSING"))
      files.insert(file);
  }
  for (const std::string& file : files) {
    fs::create_directories(fs::path(dir + "/" + file).parent_path());
    std::string content;
    for (const Sample& sample : kSamples) {
      for (const char* type : {"srgb-8", "sgray-8"}) {
        const std::string expected = std::string("pwg-raster-samples-600dpi/") + type + "/" +
                                     sample.name + "-" + type + "-600dpi.pwg";
        if (file != expected) continue;
        const pwg_media_t* media = pwgMediaForPWG(sample.media);
        const int width = static_cast<int>(std::lround(media->width * 600.0 / 2540));
        const int height = static_cast<int>(std::lround(media->length * 600.0 / 2540));
        std::vector<std::string> pages;
        for (int i = 0; i < sample.pages; ++i)
          pages.push_back(TestPage(width, height, i));
        content = PwgRaster(
            pages, width, height, 600,
            std::string(type) == "srgb-8" ? RasterType::kSrgb8 : RasterType::kSgray8, sample.media);
      }
    }
    test::WriteFile(dir + "/" + file, content);
  }
}

TEST(AppIpptoolTest, IppEverywhereSuitePasses) {
  const std::string ipptool = cupstest::Program("ipptool");
  if (ipptool.empty() || !test::PathExists(kSuite)) {
    GTEST_SKIP() << "ipptool and its suites (cups-ipp-utils) are not installed";
  }
  AppServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_TRUE(server.AddPrinter("everywhere", "file:///dev/null", &error)) << error;
  const std::string dir = test::MakeScratchDir("app-ipptool");
  fs::copy_file(kSuite, dir + "/ipp-everywhere.test");
  MakeSamples(dir);

  test::ProcessOptions options;
  options.args = {"-I", "-t", "-T", "60", server.PrinterUri("everywhere"), "ipp-everywhere.test"};
  options.workingDirectory = dir;
  options.timeoutSeconds = 540;
  const test::ProcessResult result = test::RunProcess(ipptool, options);
  // The summary goes to the test's output, for the record.
  const std::size_t summary = result.out.rfind("Summary:");
  std::printf("ipptool: %s\n",
              summary == std::string::npos ? "(no summary)" : result.out.substr(summary).c_str());
  // Every test passes but for what PAPPL cannot offer: "overrides-supported" (PWG 5100.6 page
  // overrides, which PAPPL 1.3 does not implement, so no printer on it can claim them).
  std::istringstream lines(result.out);
  std::string line;
  bool inFailure = false;
  while (std::getline(lines, line)) {
    if (line.find("[FAIL]") != std::string::npos) {
      inFailure = true;
      if (line.find("Required Operations and Attributes") == std::string::npos)
        ADD_FAILURE() << line;
    } else if (line.find("[PASS]") != std::string::npos ||
               line.find("[SKIP]") != std::string::npos) {
      inFailure = false;
    } else if (inFailure && line.find("EXPECTED: ") != std::string::npos &&
               line.find("EXPECTED: overrides-supported") == std::string::npos) {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_NE(result.out.find(" passed, "), std::string::npos) << result.out << result.err;
  test::RemoveTree(dir);
}

}  // namespace
}  // namespace velmora::apptest
