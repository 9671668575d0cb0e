// velmora-jobinfo on printer jobs that the filter wrote: the summary of a good job, the pages
// it extracts, its PNG previews and JSON summary, the check of damaged and cancelled jobs,
// and the exit status of a wrong command line. On jobs made by hand to cost much: the memory
// it uses stays bounded whatever a job holds or claims.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>

#include "tests/support/cancel_job.h"
#include "tests/support/crafted_job.h"
#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

#ifndef VELMORA_JOBINFO
#error "VELMORA_JOBINFO must name the velmora-jobinfo program"
#endif

namespace velmora::test {
namespace {

using nlohmann::json;

// A decoded PNG: width, height, channels and the pixels row after row.
struct PngImage {
  unsigned width = 0;
  unsigned height = 0;
  unsigned channels = 0;
  // The rows are packed without padding: width x channels bytes each, e.g. 6 x 3 = 18 for an RGB
  // row of 6 pixels.
  std::string pixels;
};

// Reads a PNG with libpng, keeping its own format (gray or RGB, 8 bits).
testing::AssertionResult ReadPng(const std::string& path, PngImage* image) {
  // libpng's simplified API needs a zeroed png_image with `version` set before begin_read.
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return testing::AssertionFailure() << path << ": " << png.message;
  }
  image->width = png.width;
  image->height = png.height;
  // Only the colour flag is kept from the file's format. The format is then set to plain 8-bit RGB
  // or gray, so libpng converts depth and drops alpha, and the pixels can be compared byte for
  // byte with a PPM or PGM raster.
  image->channels = (png.format & PNG_FORMAT_FLAG_COLOR) != 0 ? 3 : 1;
  png.format = image->channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  // PNG_IMAGE_SIZE gives the buffer for the chosen format with packed rows; the row stride of 0 in
  // finish_read asks for that same packing.
  image->pixels.assign(PNG_IMAGE_SIZE(png), '\0');
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    return testing::AssertionFailure() << path << ": " << png.message;
  }
  return testing::AssertionSuccess();
}

// The raster of a PPM or PGM file that --extract wrote (after its three header lines).
std::string ImageRaster(const std::string& image) {
  // Skips the three newline-terminated header lines. Example: "P5\n6 3\n255\n" puts `at` at 11,
  // the first pixel byte.
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i)
    at = image.find('\n', at) + 1;
  return image.substr(at);
}

// The problem line of a failed check: "velmora-jobinfo: <path>: byte N[ (raster stream byte
// R)]: message".
struct Reported {
  long offset = -1;
  long rasterOffset = -1;
  std::string message;
};

// Parses the problem line by its fixed markers. Example: "...: byte 120 (raster stream byte 40):
// msg\n" gives offset 120, rasterOffset 40 and message "msg". Any other shape returns a Reported
// with offset -1, which the tests read as "no problem line".
Reported ParseProblem(const std::string& err) {
  Reported reported;
  const std::size_t byte = err.find(": byte ");
  if (byte == std::string::npos) return reported;
  std::size_t end = 0;
  // stol reads the digits and sets `end` to their count, so `at` lands just after the number.
  reported.offset = std::stol(err.substr(byte + 7), &end);
  std::size_t at = byte + 7 + end;
  const std::string raster = " (raster stream byte ";
  if (err.compare(at, raster.size(), raster) == 0) {
    reported.rasterOffset = std::stol(err.substr(at + raster.size()), &end);
    // Skips the marker, the digits and the closing parenthesis, leaving `at` on ": ".
    at += raster.size() + end + 1;
  }
  if (err.compare(at, 2, ": ") != 0) return Reported{};
  // The message runs to the end of its line, so any later lines of standard error are left out.
  reported.message = err.substr(at + 2, err.find('\n', at) - at - 2);
  return reported;
}

// The address space velmora-jobinfo may take on any job.
constexpr std::size_t kMemoryBoundMib = 64;

// Runs velmora-jobinfo within kMemoryBoundMib of address space. Under the sanitizers, whose
// shadow memory does not fit an address-space limit, no single allocation may pass the bound
// instead.
ProcessResult InfoWithinBound(const std::vector<std::string>& args,
                              const std::map<std::string, std::optional<std::string>>& env = {}) {
  ProcessOptions options;
  options.env = env;
#if defined(__SANITIZE_ADDRESS__)
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The new settings are appended to any ASAN_OPTIONS already set, separated by a colon.
  // max_allocation_size_mb caps each single allocation, and allocator_may_return_null=0 makes an
  // allocation over the cap end the run instead of returning null.
  options.env["ASAN_OPTIONS"] =
      std::string(asan != nullptr ? asan : "") +
      ":allocator_may_return_null=0:max_allocation_size_mb=" + std::to_string(kMemoryBoundMib);
  options.args = args;
  return RunProcess(VELMORA_JOBINFO, options);
#else
  // The "--" ends prlimit's own options, so the job-info arguments that follow are not taken as
  // prlimit's.
  options.args = {"--as=" + std::to_string(kMemoryBoundMib << 20), "--", VELMORA_JOBINFO};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/prlimit", options);
#endif
}

class JobInfo : public testing::Test {
 protected:
  // Prints two 6 x 3 pages (random, then solid blue; mono when `mono`) into printer_.dir().
  std::string PrintJob(bool mono) {
    // The rc file is rewritten on each call, so a test can print a colour job and then a mono one
    // with the same printer.
    printer_.SetRc({mono ? "KXMonoColor=Mono" : "KXMonoColor=FullColor"});
    // The fixed seed gives the same random page on every run, so extracted pixels and expected
    // averages are repeatable.
    std::mt19937 random(7);
    pages_ = {RandomRgb(6, 3, random), SolidRgb(6, 3, 0, 0, 255)};
    const FilterRun run = RunJob(printer_, PpmPage(6, 3, pages_[0]) + PpmPage(6, 3, pages_[1]));
    // PrintedJob fills parts_ (header, gzip stream, trailer and raster), which the damage cases
    // and offset checks use.
    EXPECT_TRUE(PrintedJob(run, &parts_));
    // Every call writes to the same job.prn, replacing the job printed before.
    return Save("job.prn", run.result.out);
  }

  // Files go into the printer's scratch folder, which ~TestPrinter removes.
  std::string Save(const std::string& name, const std::string& content) {
    const std::string path = printer_.dir() + "/" + name;
    WriteFile(path, content);
    return path;
  }

  ProcessResult Info(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.args = args;
    // RunProcess's default environment unsets the job variables, so the printed job headers do not
    // depend on the caller's environment.
    return RunProcess(VELMORA_JOBINFO, options);
  }

  // The paper is 6 x 3 pixels, so the 6 x 3 test pages fill it exactly and the extracted pages
  // equal the input.
  TestPrinter printer_{{}, {PaperSize{"A4", 6, 3, 595, 842}}};
  std::vector<std::string> pages_;
  PrinterJob parts_;  // header, gzip stream, trailer and raster of the printed job
};

TEST_F(JobInfo, SummarisesAGoodJobAndExtractsItsPages) {
  const std::string path = PrintJob(false);
  const std::string prefix = printer_.dir() + "/page";
  const ProcessResult result = Info({"--extract", prefix, path});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The colour page's three equal lines are expected as one record, and the extracted PPM files
  // must equal the PPM pages fed in, byte for byte.
  EXPECT_NE(result.out.find("@PJL SET RENDERMODE=COLOR"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("pages: 2\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("page 2: 6 x 3 pixels, 24 bits sRGB, 600 x 600 dpi, paper 595 x 842 "
                            "points, 1 line records"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(ReadFile(prefix + "-1.ppm"), PpmPage(6, 3, pages_[0]));
  EXPECT_EQ(ReadFile(prefix + "-2.ppm"), PpmPage(6, 3, pages_[1]));
}

TEST_F(JobInfo, ExtractsMonoPagesAsGrayImages) {
  const std::string path = PrintJob(true);
  const std::string prefix = printer_.dir() + "/gray";
  const ProcessResult result = Info({"--extract", prefix, path});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("8 bits sGray"), std::string::npos) << result.out;
  // The mono page comes back as a binary PGM whose pixels equal the reference gray conversion of
  // the colour input.
  EXPECT_EQ(ReadFile(prefix + "-1.pgm"), "P5\n6 3\n255\n" + ReferenceGrayRaster(pages_[0]));
}

TEST_F(JobInfo, CheckPassesGoodJobs) {
  for (const bool mono : {false, true}) {
    const std::string path = PrintJob(mono);
    const ProcessResult result = Info({"--check", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, path + ": well-formed, 2 pages\n");
    // A well-formed job must print nothing on standard error.
    EXPECT_EQ(result.err, "");
  }
}

// Where a page of a raster stream lies: its header, its line records, the end of them.
struct PageLayout {
  std::size_t header = 0;
  std::vector<std::size_t> records;
  // records holds the absolute raster offsets at which each line record starts; end is the offset
  // just past the page's last record.
  std::size_t end = 0;
};

std::vector<PageLayout> Layout(const std::string& raster) {
  std::vector<jobreader::Page> pages;
  std::string error;
  EXPECT_TRUE(jobreader::ReadRasterStream(raster, &pages, &error)) << error;
  std::vector<PageLayout> layout;
  for (const jobreader::Page& page : pages) {
    PageLayout place;
    place.header = page.rasterOffset;
    // Each page's records follow its 1796-byte header. Example: page 1's header is at 4, just
    // after "RaS2", so its records start at 1800.
    const std::size_t records = page.rasterOffset + 1796;
    std::string pixels;
    std::size_t used = 0;
    EXPECT_TRUE(jobreader::DecodeLineRecords(std::string_view(raster).substr(records), page.width,
                                             page.bitsPerPixel / 8, page.height, &pixels, &used,
                                             nullptr, &error, &place.records));
    // The decoder reports record starts relative to the substring it was given, so each start is
    // shifted by the page's record offset to make it absolute.
    for (std::size_t& start : place.records)
      start += records;
    place.end = records + used;
    layout.push_back(place);
  }
  return layout;
}

std::string WithRaster(const PrinterJob& parts, const std::string& raster) {
  // Recompressing gives a gzip stream that may differ in length from the printed one. Job offsets
  // after it move, and the raster cases therefore check a range instead of an exact job byte.
  return parts.header + Gzip(raster) + parts.trailer;
}

// The job with the 32-bit field at `field` of page `page`'s header set to `value`.
std::string WithHeaderField(const PrinterJob& parts, int page, std::size_t field,
                            std::uint32_t value) {
  std::string raster = parts.raster;
  // at() throws for a page the stream does not hold. `field` counts from the start of that page's
  // header.
  const std::size_t offset = Layout(raster).at(static_cast<std::size_t>(page - 1)).header + field;
  for (std::size_t i = 0; i < 4; ++i)
    raster[offset + i] = static_cast<char>(value >> (24 - 8 * i));
  return WithRaster(parts, raster);
}

// Offsets of the job's parts in the file.
std::size_t GzipStart(const PrinterJob& parts) {
  return parts.header.size();
}
std::size_t GzipEnd(const PrinterJob& parts) {
  return parts.header.size() + parts.gzip.size();
}

// A damaged copy of the two-page colour job and what --check must say about it.
struct Damage {
  std::string name;
  // Makes the damaged job from the good one and its parts.
  std::function<std::string(const std::string& job, const PrinterJob& parts)> make;
  // An empty message marks the case whose problem may be reported in two ways; the test then
  // checks only the kind and the range.
  std::string message;  // expected in the problem line ("": see the test)
  // The job file offset reported (for problems in the compressed raster stream, which byte
  // that is depends on the compressor: the gzip stream's range is checked).
  std::function<std::size_t(const PrinterJob& parts)> offset;
  // The raster stream offset reported, for problems inside it.
  std::function<std::size_t(const PrinterJob& parts)> rasterOffset;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const Damage& damage, std::ostream* out) {
  *out << damage.name;
}

const std::vector<Damage>& Damages() {
  // Returns 0 for cases whose problem lies inside the raster stream; the test reads `offset` only
  // when `rasterOffset` is null.
  const auto insideGzip = [](const PrinterJob&) { return std::size_t{0}; };
  // Built once on first call; the lambdas capture nothing, so the vector stays valid for every
  // test instance.
  static const std::vector<Damage> damages = {
      {"CutGzipStream",
       [](const std::string& job, const PrinterJob& parts) {
         // The file ends halfway through the gzip stream, so the expected offset is that cut
         // point, which is also the file's end.
         return job.substr(0, GzipStart(parts) + parts.gzip.size() / 2);
       },
       "the gzip stream is cut: the file ends at byte",
       [](const PrinterJob& parts) { return GzipStart(parts) + parts.gzip.size() / 2; }, nullptr},
      {"FlippedByteInTheCompressedData",
       [](const std::string& job, const PrinterJob& parts) {
         std::string damaged = job;
         // XOR 0x20 changes one bit in the middle of the deflate data. Whether the decoder meets a
         // bad code or decodes wrong bytes that the CRC catches depends on the compressor's
         // output.
         damaged[GzipStart(parts) + parts.gzip.size() / 2] ^= 0x20;
         return damaged;
       },
       "", nullptr, nullptr},
      {"FlippedByteInTheCrc",
       [](const std::string& job, const PrinterJob& parts) {
         std::string damaged = job;
         // The gzip trailer's last 8 bytes are CRC-32 then ISIZE. GzipEnd - 6 is the CRC's third
         // byte, and the checker reports the field's start at GzipEnd - 8.
         damaged[GzipEnd(parts) - 6] ^= 0x01;
         return damaged;
       },
       "CRC-32 mismatch: the gzip trailer holds",
       [](const PrinterJob& parts) { return GzipEnd(parts) - 8; }, nullptr},
      {"MissingTrailer",
       [](const std::string& job, const PrinterJob& parts) {
         return job.substr(0, GzipEnd(parts));
       },
       "the PJL trailer is missing: the file ends right after the gzip stream",
       [](const PrinterJob& parts) { return GzipEnd(parts); }, nullptr},
      {"BytesAfterTheTrailer",
       [](const std::string& job, const PrinterJob&) { return job + "@PJL\n"; },
       "5 bytes follow the PJL trailer",
       [](const PrinterJob& parts) { return GzipEnd(parts) + parts.trailer.size(); }, nullptr},
      {"HeaderWithoutLanguageSwitch",
       [](const std::string& job, const PrinterJob& parts) {
         std::string damaged = job;
         // The 9 bytes replaced are "PWGRASTER" of the last header line, leaving "@PJL ENTER
         // LANGUAGE=PCL      \n". With no language switch the header seems to go on, and the first
         // line that fails the "@PJL" test begins at the gzip stream's first byte.
         damaged.replace(GzipStart(parts) - 10, 9, "PCL      ");
         return damaged;
       },
       "a line of the PJL header does not start with \"@PJL\"",
       [](const PrinterJob& parts) { return GzipStart(parts); }, nullptr},
      {"PageShortOfLinesBeforeTheNextPage",
       [](const std::string&, const PrinterJob& parts) {
         std::string raster = parts.raster;
         const PageLayout page = Layout(raster)[0];
         // Drops page 1's last record, so the random page, whose three lines the expected message
         // counts as three records, keeps records for two lines, and page 2's header now starts
         // where that record was.
         raster.erase(page.records.back(), page.end - page.records.back());
         return WithRaster(parts, raster);
       },
       "page 1: the records end after 2 of 3 lines; a page header follows them at raster byte",
       insideGzip, [](const PrinterJob& parts) { return Layout(parts.raster)[0].records.back(); }},
      {"LastPageShortOfLines",
       [](const std::string&, const PrinterJob& parts) {
         // Cuts the raster at page 2's single record, which covers all three of its lines, so the
         // page ends with none of them.
         return WithRaster(parts, parts.raster.substr(0, Layout(parts.raster)[1].records.back()));
       },
       "page 2: the records end after 0 of 3 lines", insideGzip,
       [](const PrinterJob& parts) { return Layout(parts.raster)[1].records.back(); }},
      {"HeaderBitsPerPixelAgainstItsColours",
       [](const std::string&, const PrinterJob& parts) {
         // BitsPerPixel at header byte 388 is set to 8, while the header's colours still multiply
         // to 24.
         return WithHeaderField(parts, 2, 388, 8);
       },
       "page 2 header: BitsPerPixel 8 contradicts BitsPerColor 8 x NumColors 3 = 24", insideGzip,
       [](const PrinterJob& parts) { return Layout(parts.raster)[1].header + 388; }},
      {"HeaderBytesPerLineAgainstItsWidth",
       [](const std::string&, const PrinterJob& parts) {
         // BytesPerLine at byte 392 of page 1 is set to 6. Page 1's header starts at raster byte
         // 4, so the report is expected at 4 + 392 = 396.
         return WithHeaderField(parts, 1, 392, 6);
       },
       "page 1 header: BytesPerLine 6 contradicts Width 6 x BitsPerPixel 24 / 8 = 18", insideGzip,
       [](const PrinterJob&) { return std::size_t{4 + 392}; }},
      {"HeaderColourSpaceAgainstItsColours",
       [](const std::string&, const PrinterJob& parts) {
         // Writing ColorSpace at byte 400 is reported at byte 420 of the header, the NumColors
         // field that the message names as contradicting it.
         return WithHeaderField(parts, 1, 400, 18);
       },
       "page 1 header: NumColors 3 contradicts ColorSpace 18 (sGray, 1 colour)", insideGzip,
       [](const PrinterJob&) { return std::size_t{4 + 420}; }},
  };
  return damages;
}

class DamagedJob : public JobInfo, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedJob, IsReportedInWordsWithItsOffset) {
  const Damage& damage = GetParam();
  const std::string good = ReadFile(PrintJob(false));
  const std::string damaged = damage.make(good, parts_);
  const ProcessResult result = Info({"--check", Save("damaged.prn", damaged)});
  // A failed --check exits with 1 and writes nothing to standard output; the problem line goes to
  // standard error.
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(result.out, "");
  const Reported reported = ParseProblem(result.err);
  ASSERT_NE(reported.offset, -1) << "no problem line in: " << result.err;
  if (damage.message.empty()) {
    // A flipped byte of the deflate data is found at it or after it: as a corrupt code, or
    // by the CRC.
    const std::size_t flipped = GzipStart(parts_) + parts_.gzip.size() / 2;
    EXPECT_TRUE(reported.message.find("the compressed data are corrupt") == 0 ||
                reported.message.find("CRC-32 mismatch") == 0)
        << result.err;
    EXPECT_GE(reported.offset, static_cast<long>(flipped)) << result.err;
    // GzipEnd - 8 is where the CRC field starts, the latest byte at which a damaged stream can be
    // reported.
    EXPECT_LE(reported.offset, static_cast<long>(GzipEnd(parts_) - 8)) << result.err;
    return;
  }
  EXPECT_NE(reported.message.find(damage.message), std::string::npos) << result.err;
  if (damage.rasterOffset) {
    EXPECT_EQ(reported.rasterOffset, static_cast<long>(damage.rasterOffset(parts_))) << result.err;
    // The job byte is inside the (rebuilt) gzip stream.
    EXPECT_GE(reported.offset, static_cast<long>(GzipStart(parts_))) << result.err;
    // The upper end is the rebuilt gzip stream's CRC field: the damaged file's size less the
    // trailer and the 8-byte gzip trailer.
    EXPECT_LT(reported.offset, static_cast<long>(damaged.size() - parts_.trailer.size() - 8))
        << result.err;
  } else {
    EXPECT_EQ(reported.offset, static_cast<long>(damage.offset(parts_))) << result.err;
    EXPECT_EQ(reported.rasterOffset, -1) << result.err;
  }
}

// The case name becomes the test name, e.g. Cases/DamagedJob.CutGzipStream.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedJob, testing::ValuesIn(Damages()),
                         [](const testing::TestParamInfo<Damage>& param) {
                           return param.param.name;
                         });

TEST_F(JobInfo, ADamagedJobShowsWhatCouldBeReadAndFails) {
  const std::string good = ReadFile(PrintJob(false));
  // The 40 bytes removed reach past the trailer into the gzip stream, as the expected "cut"
  // message shows. Without --check the summary of what could be read is still printed.
  const std::string path = Save("cut.prn", good.substr(0, good.size() - 40));
  const ProcessResult result = Info({path});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the gzip stream is cut"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("PJL header:"), std::string::npos);
}

TEST_F(JobInfo, JsonSummaryOfAGoodAndOfADamagedJob) {
  const std::string path = PrintJob(false);
  const ProcessResult result = Info({"--json", path});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json summary = json::parse(result.out);
  EXPECT_EQ(summary["file"], path);
  EXPECT_EQ(summary["bytes"], ReadFile(path).size());
  EXPECT_EQ(summary["valid"], true);
  EXPECT_EQ(summary["cancelled"], false);
  EXPECT_TRUE(summary["problem"].is_null());
  EXPECT_EQ(summary["pjl"]["headerBytes"], parts_.header.size());
  EXPECT_EQ(summary["pjl"]["settings"]["RENDERMODE"], "COLOR");
  EXPECT_EQ(summary["pjl"]["settings"]["PAPER"], "A4");
  EXPECT_EQ(summary["gzip"]["offset"], parts_.header.size());
  EXPECT_EQ(summary["gzip"]["bytes"], parts_.gzip.size());
  EXPECT_EQ(summary["gzip"]["rasterBytes"], parts_.raster.size());
  EXPECT_EQ(summary["trailer"]["offset"], GzipEnd(parts_));
  EXPECT_EQ(summary["trailer"]["bytes"], parts_.trailer.size());
  ASSERT_EQ(summary["pages"].size(), 2u);
  const json& page = summary["pages"][1];
  EXPECT_EQ(page["number"], 2);
  // Page 2 starts after "RaS2" (4 bytes), page 1's 1796-byte header and page 1's encoded records.
  EXPECT_EQ(page["rasterOffset"], 4 + 1796 + summary["pages"][0]["encodedBytes"].get<int>());
  EXPECT_EQ(page["width"], 6);
  EXPECT_EQ(page["height"], 3);
  EXPECT_EQ(page["bitsPerPixel"], 24);
  EXPECT_EQ(page["bytesPerLine"], 18);
  EXPECT_EQ(page["colorSpace"], "sRGB");
  EXPECT_EQ(page["numColors"], 3);
  EXPECT_EQ(page["resolution"], json::array({600, 600}));
  EXPECT_EQ(page["paperPoints"], json::array({595, 842}));
  EXPECT_EQ(page["records"], 1);

  const std::string good = ReadFile(path);
  // Cutting at GzipEnd keeps the whole gzip stream and drops only the trailer, so both pages can
  // still be read and listed.
  const ProcessResult damaged = Info({"--json", Save("cut.prn", good.substr(0, GzipEnd(parts_)))});
  EXPECT_EQ(damaged.exitCode, 1);
  const json broken = json::parse(damaged.out);
  EXPECT_EQ(broken["valid"], false);
  EXPECT_EQ(broken["problem"]["offset"], GzipEnd(parts_));
  EXPECT_TRUE(broken["problem"]["rasterOffset"].is_null());
  EXPECT_NE(broken["problem"]["message"].get<std::string>().find("trailer is missing"),
            std::string::npos);
  EXPECT_EQ(broken["pages"].size(), 2u) << "the pages read before the problem are listed";
}

TEST_F(JobInfo, JsonCarriesTheTitleAsValidUtf8) {
  // The title holds valid UTF-8, a stray 0xFF byte and double quotes.
  const std::string title = "Caf\xc3\xa9 \xff \"x\"";  // UTF-8, a stray byte, quotes
  printer_.SetRc({});
  const FilterRun run =
      RunJob(printer_, PpmPage(6, 3, SolidRgb(6, 3, 1, 2, 3)), {{"TITLE", title}});
  const ProcessResult result = Info({"--json", Save("titled.prn", run.result.out)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json summary = json::parse(result.out);
  // The stray byte comes back as U+FFFD (EF BF BD in UTF-8), so the JSON stays valid UTF-8. The
  // same name is expected in the header's job name and the trailer's end-of-job name.
  const std::string expected = "Caf\xc3\xa9 \xef\xbf\xbd 'x'";  // the filter turns " into '
  EXPECT_EQ(summary["pjl"]["jobName"], expected);
  EXPECT_EQ(summary["trailer"]["eojName"], expected);
}

TEST_F(JobInfo, PngPagesDecodeToTheExtractedPixels) {
  for (const bool mono : {false, true}) {
    const std::string path = PrintJob(mono);
    const std::string prefix = printer_.dir() + (mono ? "/mono" : "/colour");
    // --png and --extract share a prefix, so each page yields a .png next to a .ppm or .pgm of the
    // same name.
    const ProcessResult result = Info({"--png", prefix, "--extract", prefix, path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (int page = 1; page <= 2; ++page) {
      const std::string name = prefix + "-" + std::to_string(page);
      PngImage image;
      ASSERT_TRUE(ReadPng(name + ".png", &image));
      EXPECT_EQ(image.width, 6u);
      EXPECT_EQ(image.height, 3u);
      EXPECT_EQ(image.channels, mono ? 1u : 3u);
      EXPECT_TRUE(image.pixels == ImageRaster(ReadFile(name + (mono ? ".pgm" : ".ppm")))) << name;
    }
  }
}

TEST_F(JobInfo, ScaledPngAveragesBlocksOfPixels) {
  PrintJob(false);
  const std::string path = Save("job.prn", ReadFile(printer_.dir() + "/job.prn"));
  const std::string prefix = printer_.dir() + "/small";
  // --scale 4 averages 4 x 4 blocks, and blocks cut short at the right or bottom edge average only
  // the pixels they cover.
  ASSERT_EQ(Info({"--png", prefix, "--scale", "4", path}).exitCode, 0);
  PngImage image;
  ASSERT_TRUE(ReadPng(prefix + "-1.png", &image));
  // 6 x 3 pixels in blocks of 4 x 4: a 4 x 3 block and a 2 x 3 block at the right edge.
  ASSERT_EQ(image.width, 2u);
  ASSERT_EQ(image.height, 1u);
  const std::string& rgb = pages_[0];
  for (unsigned block = 0; block < 2; ++block) {
    for (unsigned c = 0; c < 3; ++c) {
      unsigned sum = 0;
      unsigned count = 0;
      for (unsigned y = 0; y < 3; ++y) {
        // Block 0 covers x 0 to 3 and block 1 covers x 4 to 5, over all three rows, so count is 12
        // or 6.
        for (unsigned x = block * 4; x < 6 && x < block * 4 + 4; ++x, ++count)
          sum += static_cast<unsigned char>(rgb[(y * 6 + x) * 3 + c]);
      }
      // The average is rounded to the nearest value. Example: a sum of 1000 over 12 pixels gives
      // (1000 + 6) / 12 = 83.
      EXPECT_EQ(static_cast<unsigned char>(image.pixels[block * 3 + c]), (sum + count / 2) / count)
          << "block " << block << " channel " << c;
    }
  }
}

// A job cancelled while the filter waits for the rest of page `page`'s raster holds the pages
// before it.
class JobInfoCancelled : public testing::TestWithParam<int> {};

TEST_P(JobInfoCancelled, IsReportedWithThePagesItHolds) {
  const int page = GetParam();
  // Pages of noise, so that page 1 fills whole 1024-byte blocks before the padding.
  TestPrinter printer({}, {PaperSize{"A4", 200, 120, 595, 842}});
  std::mt19937 random(5);
  std::string input;
  for (int i = 0; i < page; ++i) {
    const std::string ppm = PpmPage(200, 120, RandomRgb(200, 120, random));
    // The pages before `page` are whole; the last gets only half its PPM bytes, so the filter
    // stays blocked waiting for the rest.
    input += i + 1 < page ? ppm : ppm.substr(0, ppm.size() / 2);
  }
  ProcessOptions options;
  options.args = printer.Args();
  RunningProcess filter(FilterProgram(), options);
  ASSERT_TRUE(filter.Write(input));
  // kPpollSyscall means the filter sits in ppoll waiting for input, so the output size taken next
  // is what it has flushed for now.
  ASSERT_EQ(WaitUntilWaitingForInput(filter), kPpollSyscall);
  const std::size_t written = filter.out().size();  // flushed by the passes before
  filter.Signal(SIGTERM);
  const ProcessResult cancelled = filter.Wait();
  // SIGTERM is taken as a cancel: the filter still exits with status 0 and finishes the job file.
  ASSERT_EQ(cancelled.exitCode, 0);
  const std::string path = printer.dir() + "/cancelled.prn";
  WriteFile(path, cancelled.out);
  // The padding follows what was flushed, or the header when nothing was.
  const std::size_t header = cancelled.out.find(kEnterLanguage) + kEnterLanguage.size();
  // Example: when no compressed block was flushed, written equals the header's length or less, and
  // the padding starts right after the header.
  const std::size_t zeros = std::max(written, header);
  ASSERT_EQ(cancelled.out.substr(zeros, 5768), std::string(5768, '\0'));

  ProcessOptions check;
  check.args = {"--check", path};
  const ProcessResult result = RunProcess(VELMORA_JOBINFO, check);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The page cut in half is not counted, so InPage1 holds 0 pages and InPage3 holds 2.
  const int held = page - 1;
  EXPECT_EQ(result.out, path + ": well-formed, cancelled (5768 zero bytes at byte " +
                            std::to_string(zeros) + "); it holds " + std::to_string(held) +
                            (held == 1 ? " whole page\n" : " whole pages\n"));
  check.args = {"--json", path};
  const json summary = json::parse(RunProcess(VELMORA_JOBINFO, check).out);
  EXPECT_EQ(summary["valid"], true);
  EXPECT_EQ(summary["cancelled"], true);
  EXPECT_EQ(summary["cancelOffset"], zeros);
  EXPECT_EQ(summary["pages"].size(), static_cast<std::size_t>(held));
  EXPECT_EQ(summary["gzip"]["offset"], header);
  EXPECT_EQ(
      summary["gzip"]["offset"].get<std::size_t>() + summary["gzip"]["bytes"].get<std::size_t>(),
      summary["trailer"]["offset"].get<std::size_t>());
  // The trailer of this job is expected to be 19 bytes long, ending the file.
  EXPECT_EQ(summary["trailer"]["offset"].get<std::size_t>() + 19, cancelled.out.size());
  // The damage check below runs only for the three-page job.
  if (page == 1) return;

  // The same job with a byte of its gzip trailer flipped is no longer well-formed; the
  // problem's offset counts the padding.
  std::string damaged = cancelled.out;
  // The gzip stream ends where the 19-byte trailer starts, so size - 19 - 4 is the first byte of
  // the 4-byte ISIZE field.
  damaged[damaged.size() - 19 - 4] ^= 0x10;  // inside the gzip length field
  WriteFile(path, damaged);
  check.args = {"--check", path};
  const ProcessResult broken = RunProcess(VELMORA_JOBINFO, check);
  EXPECT_EQ(broken.exitCode, 1);
  // The reported offset is a file offset that includes the 5768 padding bytes.
  EXPECT_EQ(ParseProblem(broken.err).offset, static_cast<long>(damaged.size() - 19 - 4))
      << broken.err;
  EXPECT_NE(broken.err.find("length mismatch"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("as in a cancelled job"), std::string::npos) << broken.err;
}

INSTANTIATE_TEST_SUITE_P(Pages, JobInfoCancelled, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& param) {
                           // Names the cases InPage1 and InPage3.
                           return "InPage" + std::to_string(param.param);
                         });

// A job made by hand to cost much, and what velmora-jobinfo --check says of it.
struct CostlyJob {
  std::string name;
  std::function<std::string()> make;
  int status;
  std::string verdict;  // the line on standard output (status 0) or standard error (status 1)
  // pages is the number of pages the --json summary must list.
  std::size_t pages;
};

void PrintTo(const CostlyJob& job, std::ostream* out) {
  *out << job.name;
}

const std::string& Gray() {
  // Three bytes of 0x80, one solid RGB pixel shared by the costly pages.
  static const std::string gray(3, '\x80');
  return gray;
}

const std::vector<CostlyJob>& CostlyJobs() {
  const std::string header = std::string(kUel) + std::string(kEnterLanguage);
  // Built once; the last lambda captures `header` by value from that first call.
  static const std::vector<CostlyJob> jobs = {
      // Some 500 bytes whose page header claims 32767 x 32767 pixels (3 GB decoded).
      {"PageOf32767By32767Pixels",
       [] {
         // About 500 bytes whose one page claims 32767 x 32767 pixels: 1073676289 pixels x 3
         // bytes, about 3.2 GB decoded, far over the 64 MiB bound.
         return FramedJob(GzipRepeated({{"RaS2"}, {SolidPage(32767, 32767, Gray())}}));
       },
       0, "well-formed, 1 page", 1},
      {"FourSuchPages",
       [] {
         return FramedJob(GzipRepeated({{"RaS2"}, {SolidPage(32767, 32767, Gray()), 4}}));
       },
       0, "well-formed, 4 pages", 4},
      // 130 KB that inflate to 128 MiB: a sync word, then zero bytes. The gzip stream is read
      // only so far past the fault.
      {"GzipBomb",
       [] {
         // 128 copies of 1 MiB of zero bytes make 128 MiB of raster after "RaS2". The checker must
         // stop after 64 MiB past the bad page header.
         return FramedJob(GzipRepeated({{"RaS2"}, {std::string(1 << 20, '\0'), 128}}));
       },
       1,
       "(raster stream byte 4): page 1 header: the header does not start with \"PwgRaster\" but "
       "\"<00><00><00><00><00><00><00><00><00><00><00><00><00><00><00><00>\"... (the gzip stream "
       "was read for 64 MiB of raster past it, not to its end)",
       0},
      {"ThirtyThousandPages",
       [] {
         return FramedJob(GzipRepeated({{"RaS2"}, {SolidPage(2, 2, Gray()), 30000}}));
       },
       0, "well-formed, 30000 pages", 30000},
      // A PJL header that never ends: read up to 1 MiB.
      {"EndlessPjlHeader",
       [] {
         std::string job(kUel);
         // 100000 lines of 20 bytes make 2000000 bytes, more than the 1048576-byte limit at which
         // the error is reported.
         for (int i = 0; i < 100000; ++i)
           job += "@PJL SET NAME=VALUE\n";
         return job;
       },
       1,
       ": byte 1048576: the PJL header is longer than 1048576 bytes without the line \"@PJL "
       "ENTER LANGUAGE=PWGRASTER\"",
       0},
      // A gzip header and zero bytes: the zero bytes after whole blocks are no cancellation's.
      {"ZerosAfterTheGzipHeader",
       [header] {
         // After the 10-byte gzip header, byte 10 starts a stored block and bytes 11 to 14 hold
         // LEN and NLEN. Both are 0, so they are not complements, and the error is reported at
         // header + 15.
         return header + std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) +
                std::string(1 << 20, '\0');
       },
       1,
       ": byte " + std::to_string(header.size() + 15) +
           ": the compressed data are corrupt (zlib: invalid stored block lengths)\n",
       0},
  };
  return jobs;
}

class CostlyJobCheck : public JobInfo, public testing::WithParamInterface<CostlyJob> {};

TEST_P(CostlyJobCheck, StaysWithinTheMemoryBound) {
  const CostlyJob& job = GetParam();
  const std::string path = Save("costly.prn", job.make());
  const ProcessResult check = InfoWithinBound({"--check", path});
  ASSERT_EQ(check.exitCode, job.status) << check.err;
  const std::string& verdict = job.status == 0 ? check.out : check.err;
  EXPECT_NE(verdict.find(job.verdict), std::string::npos) << verdict;
  // A job with costly contents must never be taken for a cancelled one, so "cancel" may not
  // appear.
  EXPECT_EQ(check.err.find("cancel"), std::string::npos) << check.err;

  // The JSON summary is run under the same bound and must agree with --check on validity and page
  // count.
  const ProcessResult summary = InfoWithinBound({"--json", path});
  ASSERT_EQ(summary.exitCode, job.status) << summary.err;
  const json parsed = json::parse(summary.out);
  EXPECT_EQ(parsed["valid"], job.status == 0);
  EXPECT_EQ(parsed["pages"].size(), job.pages);
}

INSTANTIATE_TEST_SUITE_P(Cases, CostlyJobCheck, testing::ValuesIn(CostlyJobs()),
                         [](const testing::TestParamInfo<CostlyJob>& param) {
                           return param.param.name;
                         });

TEST_F(JobInfo, WritesPagesOneAtATimeAndRefusesPagesOverTheLimit) {
  // Three pages of 2048 x 2048 pixels (12 MiB each decoded) in three colours.
  const std::vector<std::string> colours = {std::string("\x10\x20\x30", 3), "\x80\x40\xf0",
                                            std::string("\xff\0\x7f", 3)};
  std::vector<Repeated> raster = {{"RaS2"}};
  for (const std::string& colour : colours)
    raster.push_back({SolidPage(2048, 2048, colour)});
  const std::string path = Save("big.prn", FramedJob(GzipRepeated(raster)));
  const std::string prefix = printer_.dir() + "/big";
  // Scale 16 turns 2048 pixels into 128, so each PNG is 128 x 128.
  const ProcessResult written =
      InfoWithinBound({"--extract", prefix, "--png", prefix, "--scale", "16", path});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  for (std::size_t page = 0; page < colours.size(); ++page) {
    const std::string name = prefix + "-" + std::to_string(page + 1);
    const std::string image = ReadFile(name + ".ppm");
    const std::string ppmHeader = "P6\n2048 2048\n255\n";
    ASSERT_EQ(image.size(), ppmHeader.size() + 2048u * 2048u * 3u) << name;
    EXPECT_EQ(image.substr(0, ppmHeader.size()), ppmHeader);
    // The pages are solid, so the last pixel of the PPM and the first and last pixels of the PNG
    // must all be the page's colour.
    EXPECT_EQ(image.substr(image.size() - 3), colours[page]);
    PngImage png;
    ASSERT_TRUE(ReadPng(name + ".png", &png));
    EXPECT_EQ(png.width, 128u);
    EXPECT_EQ(png.height, 128u);
    EXPECT_EQ(png.pixels.substr(0, 3), colours[page]);
    EXPECT_EQ(png.pixels.substr(png.pixels.size() - 3), colours[page]);
  }

  // Under a lower limit the first page is refused before anything of it is written.
  const std::string refusedPrefix = printer_.dir() + "/refused";
  const ProcessResult refused =
      InfoWithinBound({"--max-page-mib", "8", "--extract", refusedPrefix, path});
  // Exit 2 follows the refusal of a page over the limit. The 12 MiB page is over 8 MiB, and its
  // file must not exist.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("page 1 is 2048 x 2048 pixels, 12582912 bytes decoded, over the "
                             "limit of 8 MiB for writing a page (--max-page-mib raises it)"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(PathExists(refusedPrefix + "-1.ppm"));

  // A page of 32767 x 32767 pixels is over the default limit.
  const std::string huge =
      Save("huge.prn", FramedJob(GzipRepeated({{"RaS2"}, {SolidPage(32767, 32767, Gray())}})));
  const ProcessResult hugePng = InfoWithinBound({"--png", refusedPrefix, huge});
  EXPECT_EQ(hugePng.exitCode, 2);
  // 32767 x 32767 x 3 bytes is about 3.2 GB, over the 256 MiB default limit, so the PNG is refused
  // too.
  EXPECT_NE(hugePng.err.find("over the limit of 256 MiB"), std::string::npos) << hugePng.err;
  EXPECT_FALSE(PathExists(refusedPrefix + "-1.png"));
}

TEST_F(JobInfo, ReadsAJobFromAPipeAndLeavesNoCopy) {
  const std::string job = ReadFile(PrintJob(false));
  const std::string tmpdir = MakeScratchDir("jobinfo_tmpdir");
  ProcessOptions options;
  // /dev/stdin is a pipe here; TMPDIR points to a fresh folder so that any temporary copy would
  // show up there.
  options.args = {"--check", "/dev/stdin"};
  options.input = job;
  options.env["TMPDIR"] = tmpdir;
  const ProcessResult result = RunProcess(VELMORA_JOBINFO, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "/dev/stdin: well-formed, 2 pages\n");
  // An empty folder after the run means no copy of the piped job was left behind.
  EXPECT_TRUE(FolderEntries(tmpdir).empty());
  RemoveTree(tmpdir);
}

TEST_F(JobInfo, WrongCommandLinesAndUnreadableFiles) {
  // Every command line here is refused with exit 2, the status for usage and file errors.
  EXPECT_EQ(Info({}).exitCode, 2);
  EXPECT_EQ(Info({"--extract"}).exitCode, 2);
  EXPECT_EQ(Info({"a.prn", "b.prn"}).exitCode, 2);
  EXPECT_EQ(Info({"--scale", "2", "a.prn"}).exitCode, 2) << "--scale needs --png";
  EXPECT_EQ(Info({"--png", "p", "--scale", "0", "a.prn"}).exitCode, 2);
  EXPECT_EQ(Info({"--png", "p", "--scale", "2x", "a.prn"}).exitCode, 2);
  // Zero, non-numbers, negatives and 1048577 are all refused as --max-page-mib values.
  for (const char* limit : {"0", "x", "1048577", "-1"})
    EXPECT_EQ(Info({"--max-page-mib", limit, "a.prn"}).exitCode, 2) << limit;
  EXPECT_EQ(Info({"a.prn", "--max-page-mib"}).exitCode, 2);
  const ProcessResult missing = Info({printer_.dir() + "/missing.prn"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  const std::string path = PrintJob(false);
  // A --png prefix in a folder that does not exist gives exit 2 and a "cannot write" message.
  const ProcessResult unwritable = Info({"--png", printer_.dir() + "/no/such/folder/p", path});
  EXPECT_EQ(unwritable.exitCode, 2);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace velmora::test
