// velmora-jobinfo on printer jobs that the filter wrote: the summary of a good job, the pages
// it extracts, its PNG previews and JSON summary, the check of damaged and cancelled jobs,
// and the exit status of a wrong command line.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>

#include "tests/support/cancel_job.h"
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
  std::string pixels;
};

// Reads a PNG with libpng, keeping its own format (gray or RGB, 8 bits).
testing::AssertionResult ReadPng(const std::string& path, PngImage* image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return testing::AssertionFailure() << path << ": " << png.message;
  }
  image->width = png.width;
  image->height = png.height;
  image->channels = (png.format & PNG_FORMAT_FLAG_COLOR) != 0 ? 3 : 1;
  png.format = image->channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  image->pixels.assign(PNG_IMAGE_SIZE(png), '\0');
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    return testing::AssertionFailure() << path << ": " << png.message;
  }
  return testing::AssertionSuccess();
}

// The raster of a PPM or PGM file that --extract wrote (after its three header lines).
std::string ImageRaster(const std::string& image) {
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

Reported ParseProblem(const std::string& err) {
  Reported reported;
  const std::size_t byte = err.find(": byte ");
  if (byte == std::string::npos) return reported;
  std::size_t end = 0;
  reported.offset = std::stol(err.substr(byte + 7), &end);
  std::size_t at = byte + 7 + end;
  const std::string raster = " (raster stream byte ";
  if (err.compare(at, raster.size(), raster) == 0) {
    reported.rasterOffset = std::stol(err.substr(at + raster.size()), &end);
    at += raster.size() + end + 1;
  }
  if (err.compare(at, 2, ": ") != 0) return Reported{};
  reported.message = err.substr(at + 2, err.find('\n', at) - at - 2);
  return reported;
}

class JobInfo : public testing::Test {
 protected:
  // Prints two 6 x 3 pages (random, then solid blue; mono when `mono`) into printer_.dir().
  std::string PrintJob(bool mono) {
    printer_.SetRc({mono ? "KXMonoColor=Mono" : "KXMonoColor=FullColor"});
    std::mt19937 random(7);
    pages_ = {RandomRgb(6, 3, random), SolidRgb(6, 3, 0, 0, 255)};
    const FilterRun run = RunJob(printer_, PpmPage(6, 3, pages_[0]) + PpmPage(6, 3, pages_[1]));
    EXPECT_TRUE(PrintedJob(run, &parts_));
    return Save("job.prn", run.result.out);
  }

  std::string Save(const std::string& name, const std::string& content) {
    const std::string path = printer_.dir() + "/" + name;
    WriteFile(path, content);
    return path;
  }

  ProcessResult Info(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.args = args;
    return RunProcess(VELMORA_JOBINFO, options);
  }

  TestPrinter printer_{{}, {PaperSize{"A4", 6, 3, 595, 842}}};
  std::vector<std::string> pages_;
  PrinterJob parts_;  // header, gzip stream, trailer and raster of the printed job
};

TEST_F(JobInfo, SummarisesAGoodJobAndExtractsItsPages) {
  const std::string path = PrintJob(false);
  const std::string prefix = printer_.dir() + "/page";
  const ProcessResult result = Info({"--extract", prefix, path});
  EXPECT_EQ(result.exitCode, 0) << result.err;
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
  EXPECT_EQ(ReadFile(prefix + "-1.pgm"), "P5\n6 3\n255\n" + ReferenceGrayRaster(pages_[0]));
}

TEST_F(JobInfo, CheckPassesGoodJobs) {
  for (const bool mono : {false, true}) {
    const std::string path = PrintJob(mono);
    const ProcessResult result = Info({"--check", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, path + ": well-formed, 2 pages\n");
    EXPECT_EQ(result.err, "");
  }
}

// Where a page of a raster stream lies: its header, its line records, the end of them.
struct PageLayout {
  std::size_t header = 0;
  std::vector<std::size_t> records;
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
    const std::size_t records = page.rasterOffset + 1796;
    std::string pixels;
    std::size_t used = 0;
    EXPECT_TRUE(jobreader::DecodeLineRecords(std::string_view(raster).substr(records), page.width,
                                             page.bitsPerPixel / 8, page.height, &pixels, &used,
                                             nullptr, &error, &place.records));
    for (std::size_t& start : place.records)
      start += records;
    place.end = records + used;
    layout.push_back(place);
  }
  return layout;
}

std::string WithRaster(const PrinterJob& parts, const std::string& raster) {
  return parts.header + Gzip(raster) + parts.trailer;
}

// The job with the 32-bit field at `field` of page `page`'s header set to `value`.
std::string WithHeaderField(const PrinterJob& parts, int page, std::size_t field,
                            std::uint32_t value) {
  std::string raster = parts.raster;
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
  const auto insideGzip = [](const PrinterJob&) { return std::size_t{0}; };
  static const std::vector<Damage> damages = {
      {"CutGzipStream",
       [](const std::string& job, const PrinterJob& parts) {
         return job.substr(0, GzipStart(parts) + parts.gzip.size() / 2);
       },
       "the gzip stream is cut: the file ends at byte",
       [](const PrinterJob& parts) { return GzipStart(parts) + parts.gzip.size() / 2; }, nullptr},
      {"FlippedByteInTheCompressedData",
       [](const std::string& job, const PrinterJob& parts) {
         std::string damaged = job;
         damaged[GzipStart(parts) + parts.gzip.size() / 2] ^= 0x20;
         return damaged;
       },
       "", nullptr, nullptr},
      {"FlippedByteInTheCrc",
       [](const std::string& job, const PrinterJob& parts) {
         std::string damaged = job;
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
         damaged.replace(GzipStart(parts) - 10, 9, "PCL      ");
         return damaged;
       },
       "a line of the PJL header does not start with \"@PJL\"",
       [](const PrinterJob& parts) { return GzipStart(parts); }, nullptr},
      {"PageShortOfLinesBeforeTheNextPage",
       [](const std::string&, const PrinterJob& parts) {
         std::string raster = parts.raster;
         const PageLayout page = Layout(raster)[0];
         raster.erase(page.records.back(), page.end - page.records.back());
         return WithRaster(parts, raster);
       },
       "page 1: the records end after 2 of 3 lines; a page header follows them at raster byte",
       insideGzip, [](const PrinterJob& parts) { return Layout(parts.raster)[0].records.back(); }},
      {"LastPageShortOfLines",
       [](const std::string&, const PrinterJob& parts) {
         return WithRaster(parts, parts.raster.substr(0, Layout(parts.raster)[1].records.back()));
       },
       "page 2: the records end after 0 of 3 lines", insideGzip,
       [](const PrinterJob& parts) { return Layout(parts.raster)[1].records.back(); }},
      {"HeaderBitsPerPixelAgainstItsColours",
       [](const std::string&, const PrinterJob& parts) {
         return WithHeaderField(parts, 2, 388, 8);
       },
       "page 2 header: BitsPerPixel 8 contradicts BitsPerColor 8 x NumColors 3 = 24", insideGzip,
       [](const PrinterJob& parts) { return Layout(parts.raster)[1].header + 388; }},
      {"HeaderBytesPerLineAgainstItsWidth",
       [](const std::string&, const PrinterJob& parts) {
         return WithHeaderField(parts, 1, 392, 6);
       },
       "page 1 header: BytesPerLine 6 contradicts Width 6 x BitsPerPixel 24 / 8 = 18", insideGzip,
       [](const PrinterJob&) { return std::size_t{4 + 392}; }},
      {"HeaderColourSpaceAgainstItsColours",
       [](const std::string&, const PrinterJob& parts) {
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
    EXPECT_LE(reported.offset, static_cast<long>(GzipEnd(parts_) - 8)) << result.err;
    return;
  }
  EXPECT_NE(reported.message.find(damage.message), std::string::npos) << result.err;
  if (damage.rasterOffset) {
    EXPECT_EQ(reported.rasterOffset, static_cast<long>(damage.rasterOffset(parts_))) << result.err;
    // The job byte is inside the (rebuilt) gzip stream.
    EXPECT_GE(reported.offset, static_cast<long>(GzipStart(parts_))) << result.err;
    EXPECT_LT(reported.offset, static_cast<long>(damaged.size() - parts_.trailer.size() - 8))
        << result.err;
  } else {
    EXPECT_EQ(reported.offset, static_cast<long>(damage.offset(parts_))) << result.err;
    EXPECT_EQ(reported.rasterOffset, -1) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedJob, testing::ValuesIn(Damages()),
                         [](const testing::TestParamInfo<Damage>& param) {
                           return param.param.name;
                         });

TEST_F(JobInfo, ADamagedJobShowsWhatCouldBeReadAndFails) {
  const std::string good = ReadFile(PrintJob(false));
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
  const std::string title = "Caf\xc3\xa9 \xff \"x\"";  // UTF-8, a stray byte, quotes
  printer_.SetRc({});
  const FilterRun run =
      RunJob(printer_, PpmPage(6, 3, SolidRgb(6, 3, 1, 2, 3)), {{"TITLE", title}});
  const ProcessResult result = Info({"--json", Save("titled.prn", run.result.out)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json summary = json::parse(result.out);
  const std::string expected = "Caf\xc3\xa9 \xef\xbf\xbd 'x'";  // the filter turns " into '
  EXPECT_EQ(summary["pjl"]["jobName"], expected);
  EXPECT_EQ(summary["trailer"]["eojName"], expected);
}

TEST_F(JobInfo, PngPagesDecodeToTheExtractedPixels) {
  for (const bool mono : {false, true}) {
    const std::string path = PrintJob(mono);
    const std::string prefix = printer_.dir() + (mono ? "/mono" : "/colour");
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
        for (unsigned x = block * 4; x < 6 && x < block * 4 + 4; ++x, ++count)
          sum += static_cast<unsigned char>(rgb[(y * 6 + x) * 3 + c]);
      }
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
    input += i + 1 < page ? ppm : ppm.substr(0, ppm.size() / 2);
  }
  ProcessOptions options;
  options.args = printer.Args();
  RunningProcess filter(FilterProgram(), options);
  ASSERT_TRUE(filter.Write(input));
  ASSERT_EQ(WaitUntilWaitingForInput(filter), kPpollSyscall);
  const std::size_t written = filter.out().size();  // flushed by the passes before
  filter.Signal(SIGTERM);
  const ProcessResult cancelled = filter.Wait();
  ASSERT_EQ(cancelled.exitCode, 0);
  const std::string path = printer.dir() + "/cancelled.prn";
  WriteFile(path, cancelled.out);
  // The padding follows what was flushed, or the header when nothing was.
  const std::size_t header = cancelled.out.find(kEnterLanguage) + kEnterLanguage.size();
  const std::size_t zeros = std::max(written, header);
  ASSERT_EQ(cancelled.out.substr(zeros, 5768), std::string(5768, '\0'));

  ProcessOptions check;
  check.args = {"--check", path};
  const ProcessResult result = RunProcess(VELMORA_JOBINFO, check);
  EXPECT_EQ(result.exitCode, 0) << result.err;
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
  EXPECT_EQ(summary["trailer"]["offset"].get<std::size_t>() + 19, cancelled.out.size());
  if (page == 1) return;

  // The same job with a byte of its gzip trailer flipped is no longer well-formed; the
  // problem's offset counts the padding.
  std::string damaged = cancelled.out;
  damaged[damaged.size() - 19 - 4] ^= 0x10;  // inside the gzip length field
  WriteFile(path, damaged);
  check.args = {"--check", path};
  const ProcessResult broken = RunProcess(VELMORA_JOBINFO, check);
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(ParseProblem(broken.err).offset, static_cast<long>(damaged.size() - 19 - 4))
      << broken.err;
  EXPECT_NE(broken.err.find("length mismatch"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("as in a cancelled job"), std::string::npos) << broken.err;
}

INSTANTIATE_TEST_SUITE_P(Pages, JobInfoCancelled, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& param) {
                           return "InPage" + std::to_string(param.param);
                         });

TEST_F(JobInfo, WrongCommandLinesAndUnreadableFiles) {
  EXPECT_EQ(Info({}).exitCode, 2);
  EXPECT_EQ(Info({"--extract"}).exitCode, 2);
  EXPECT_EQ(Info({"a.prn", "b.prn"}).exitCode, 2);
  EXPECT_EQ(Info({"--scale", "2", "a.prn"}).exitCode, 2) << "--scale needs --png";
  EXPECT_EQ(Info({"--png", "p", "--scale", "0", "a.prn"}).exitCode, 2);
  EXPECT_EQ(Info({"--png", "p", "--scale", "2x", "a.prn"}).exitCode, 2);
  const ProcessResult missing = Info({printer_.dir() + "/missing.prn"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  const std::string path = PrintJob(false);
  const ProcessResult unwritable = Info({"--png", printer_.dir() + "/no/such/folder/p", path});
  EXPECT_EQ(unwritable.exitCode, 2);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace velmora::test
