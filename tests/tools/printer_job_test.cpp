// The reader of raster streams as the job checker feeds it, piece by piece: whatever the size
// of the pieces, and whether a page's lines are decoded or only checked, it reads the same
// pages and finds the same fault at the same offset as when it gets the stream whole. Checked
// on every cut of a small stream and on every byte of it damaged.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/filter_run.h"
#include "tests/support/pages.h"
#include "tools/printer_job.h"

namespace velmora::test {
namespace {

using jobreader::PageAction;

// What one reading found: per page its place, records and (when decoded) pixels, and the
// fault.
struct Reading {
  std::vector<std::string> pages;
  std::optional<jobreader::RasterFault> fault;
};

bool operator==(const Reading& a, const Reading& b) {
  const auto same = [](const std::optional<jobreader::RasterFault>& x,
                       const std::optional<jobreader::RasterFault>& y) {
    return x.has_value() == y.has_value() &&
           (!x || (x->offset == y->offset && x->message == y->message));
  };
  return a.pages == b.pages && same(a.fault, b.fault);
}

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << reading.pages.size() << " pages";
  if (reading.fault)
    out << ", fault at " << reading.fault->offset << ": " << reading.fault->message;
  return out;
}

class Recorder final : public jobreader::RasterObserver {
 public:
  explicit Recorder(bool decode) : decode_(decode) {}
  // Pages that a damaged header makes large are only checked.
  PageAction OnPage(const jobreader::Page& page, std::size_t) override {
    pixels_.clear();
    decoding_ = decode_ && page.DecodedBytes() <= 4096;
    return decoding_ ? PageAction::kDecode : PageAction::kCheck;
  }
  void OnLines(std::string_view line, std::uint32_t count) override {
    for (std::uint32_t i = 0; i < count; ++i)
      pixels_ += line;
  }
  bool OnPageEnd(const jobreader::Page& page, std::size_t number) override {
    pages.push_back(std::to_string(number) + "@" + std::to_string(page.rasterOffset) + ": " +
                    std::to_string(page.records) + " records, " +
                    std::to_string(page.encodedBytes) + " bytes" +
                    (decoding_ ? ", " + Hex(pixels_, 4096) : ""));
    return true;
  }
  std::vector<std::string> pages;

 private:
  bool decode_;
  bool decoding_ = false;
  std::string pixels_;
};

// Reads `raster` in pieces of `piece` bytes (0: whole).
Reading Read(std::string_view raster, std::size_t piece, bool decode) {
  Recorder recorder(decode);
  jobreader::RasterReader reader(&recorder);
  if (piece == 0) piece = raster.size() + 1;
  for (std::size_t at = 0; at < raster.size(); at += piece)
    reader.Feed(raster.substr(at, piece));
  reader.Finish();
  EXPECT_EQ(reader.size(), raster.size());
  return Reading{recorder.pages, reader.fault()};
}

// Two colour pages and a mono page of a few lines with runs, literals and repeated lines.
std::string SmallStream() {
  std::mt19937 random(3);
  std::string noisy = RandomRgb(9, 4, random, 3);
  noisy.replace(27, 27, noisy.substr(0, 27));  // line 1 repeats line 0
  const std::string colour = ExpectedRasterStream(RasterSettings(PaperSize{"A4", 9, 4}, 1),
                                                  {noisy, SolidRgb(9, 4, 1, 2, 3)});
  const std::string mono =
      ExpectedRasterStream(RasterSettings(PaperSize{"A4", 9, 4}, 0), {RandomRgb(9, 4, random)});
  return colour + mono.substr(4);
}

// Every reading of `raster` equals the whole, decoded one.
void ExpectSameReadings(const std::string& raster, const std::string& what) {
  const Reading whole = Read(raster, 0, true);
  Reading checked = Read(raster, 0, false);
  for (std::size_t piece : {1, 7})
    ASSERT_EQ(Read(raster, piece, true), whole) << what << ", pieces of " << piece;
  ASSERT_EQ(Read(raster, 1, false), checked) << what << ", pieces of 1, not decoded";
  // Checking alone finds the same pages (without pixels) and the same fault.
  ASSERT_EQ(checked.pages.size(), whole.pages.size()) << what;
  for (std::size_t i = 0; i < checked.pages.size(); ++i) {
    ASSERT_TRUE(whole.pages[i] == checked.pages[i] ||
                whole.pages[i].rfind(checked.pages[i] + ", ", 0) == 0)
        << what;
  }
  checked.pages = whole.pages;
  ASSERT_EQ(checked, whole) << what;
}

TEST(RasterReader, ReadsAWholeStreamAsItsPages) {
  const std::string raster = SmallStream();
  const Reading reading = Read(raster, 1, true);
  EXPECT_FALSE(reading.fault) << reading;
  EXPECT_EQ(reading.pages.size(), 3u);
  std::vector<jobreader::Page> pages;
  std::string error;
  ASSERT_TRUE(jobreader::ReadRasterStream(raster, &pages, &error)) << error;
  EXPECT_EQ(pages[2].pixels.size(), 9u * 4u);
  ExpectSameReadings(raster, "the whole stream");
}

TEST(RasterReader, ReadsEveryCutOfAStreamAsWhole) {
  const std::string raster = SmallStream();
  for (std::size_t size = 0; size < raster.size(); ++size)
    ExpectSameReadings(raster.substr(0, size), "cut after " + std::to_string(size) + " bytes");
}

TEST(RasterReader, ReadsEveryDamagedByteAsWhole) {
  const std::string raster = SmallStream();
  for (std::size_t at = 0; at < raster.size(); ++at) {
    for (const char flip : {'\x01', '\x80'}) {
      std::string damaged = raster;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      ExpectSameReadings(damaged, "byte " + std::to_string(at) + " damaged");
    }
  }
}

TEST(RasterReader, NamesThePageHeaderThatAShortPageRunsInto) {
  // Page 1 loses its last line record: its records run into page 2's header.
  const std::string raster = SmallStream();
  std::vector<jobreader::Page> pages;
  std::string error;
  ASSERT_TRUE(jobreader::ReadRasterStream(raster, &pages, &error)) << error;
  const std::size_t records = pages[0].rasterOffset + jobreader::kPageHeaderSize;
  std::string pixels;
  std::size_t used = 0;
  std::vector<std::size_t> starts;
  ASSERT_TRUE(jobreader::DecodeLineRecords(std::string_view(raster).substr(records), 9, 3, 4,
                                           &pixels, &used, nullptr, &error, &starts));
  ASSERT_EQ(starts.size(), 3u) << "lines 0 and 1 share a record";
  const std::size_t next = pages[1].rasterOffset;
  const std::size_t lastRecord = records + starts.back();
  std::string shortened = raster;
  shortened.erase(lastRecord, next - lastRecord);
  for (std::size_t piece : {0, 1, 5}) {
    const Reading reading = Read(shortened, piece, false);
    ASSERT_TRUE(reading.fault);
    EXPECT_EQ(reading.fault->offset, lastRecord);
    EXPECT_EQ(reading.fault->message,
              "page 1: the records end after 3 of 4 lines; a page header follows them at raster "
              "byte " +
                  std::to_string(lastRecord));
  }
}

}  // namespace
}  // namespace velmora::test
