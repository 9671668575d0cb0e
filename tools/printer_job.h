// Reader of printer jobs as the filter writes them: the PJL header up to the switch to PWG
// raster, one gzip stream, the PJL trailer; inside the gzip stream "RaS2" and per page a
// 1796-byte header (32-bit big-endian fields) and its line records. Written from the
// format's rules alone, independent of the filter's writer; the inspection tool and the
// tests read the filter's output with it.
//
// The raster stream is read as it arrives, in pieces of any size (RasterReader, LineDecoder):
// what a page's lines cost is one line, and only while an observer asks for them. The
// in-memory functions at the end (ReadJob and its parts) keep every page's pixels and are
// meant for small jobs, such as the tests print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::jobreader {

/// The universal exit language sequence that opens the PJL header and frames the trailer.
inline constexpr std::string_view kUel = "\x1b%-12345X";
/// The last line of the PJL header.
inline constexpr std::string_view kEnterLanguage = "@PJL ENTER LANGUAGE=PWGRASTER\n";
/// The sync word at the start of the raster stream.
inline constexpr std::string_view kSyncWord = "RaS2";
/// Bytes of a page header, and the bytes it starts with.
inline constexpr std::size_t kPageHeaderSize = 1796;
inline constexpr std::string_view kPwgRaster("PwgRaster\0", 10);

struct Page {
  std::string header;  // the 1796 header bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t bytesPerLine = 0;
  std::uint32_t colorSpace = 0;
  std::uint32_t records = 0;       // line records of the page
  std::uint64_t encodedBytes = 0;  // bytes of its records
  std::uint64_t rasterOffset = 0;  // where its header starts in the raster stream
  std::string pixels;              // height x bytesPerLine bytes (in-memory reading only)

  /// The page's raster as decoded: height x bytesPerLine bytes.
  std::uint64_t DecodedBytes() const { return std::uint64_t{height} * bytesPerLine; }
};

/// A fault found in the raster stream: where (a byte of the stream) and what, in words.
struct RasterFault {
  std::uint64_t offset = 0;
  std::string message;
};

/// The 32-bit big-endian integer at `offset` of `bytes`.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t offset);

/// Shown: up to `limit` bytes as text in double quotes, printable ASCII as it is and every
/// other byte as <xx>, with "..." after the quotes when `bytes` is longer.
std::string Shown(std::string_view bytes, std::size_t limit = 16);

/// Receives the lines of a page as LineDecoder decodes them.
class LineSink {
 public:
  virtual ~LineSink() = default;
  /// `line` stands for `count` identical lines in a row.
  virtual void OnLines(std::string_view line, std::uint32_t count) = 0;
};

/// LineDecoder: decodes the line records of one page, fed in pieces: per record a line repeat
/// byte r (r + 1 lines), then runs until the line is full, each a control byte c and either
/// one unit for c + 1 equal units (c < 128) or 257 - c units as they are (c > 128). Strict: a
/// control byte 128, a run past the line's end and a record for more lines than remain are
/// faults, and so is an end of the records inside the page (Finish).
///
/// It also notes the first record that begins with the bytes "PwgRaster\0": a page short of
/// lines runs into the next page's header, and its records then start there.
class LineDecoder {
 public:
  /// A decoder for `lines` lines of `unitsPerLine` units of `unitBytes` bytes (a unit is a
  /// pixel, or a byte where pixels are smaller). With a `sink` the lines are decoded into one
  /// line buffer and handed over; without one the records are only checked.
  LineDecoder(std::uint64_t unitsPerLine, std::uint32_t unitBytes, std::uint32_t lines,
              LineSink* sink);

  /// Feed: reads the next bytes of the records.
  ///   returns: the bytes used; fewer than `bytes` holds when the page ends or a fault is
  ///            found inside them. After a fault, bytes are still taken while watching().
  std::size_t Feed(std::string_view bytes);
  /// Finish: the records end here; a page that is not complete is a fault.
  void Finish();

  /// True once the page's lines are complete and no fault was found.
  bool done() const { return !fault_ && y_ == lines_; }
  /// The first fault; its offset counts from the start of the records.
  const std::optional<RasterFault>& fault() const { return fault_; }
  /// After a fault: true while a record start that may begin "PwgRaster\0" is being looked at.
  bool watching() const { return fault_.has_value() && watch_.has_value(); }

  std::uint32_t records() const { return records_; }
  /// Bytes used so far (all of the page's records once done()).
  std::uint64_t consumed() const { return pos_; }
  /// Lines decoded so far.
  std::uint32_t lines() const { return y_; }

  /// The first record that begins with the bytes "PwgRaster\0": its offset from the start of
  /// the records and the lines the records before it hold.
  struct HeaderRecord {
    std::uint64_t offset = 0;
    std::uint32_t linesBefore = 0;
  };
  const std::optional<HeaderRecord>& headerRecord() const { return headerRecord_; }

  /// Collects the offset of every record start into `starts` (for the tests' layouts).
  void CollectRecordStarts(std::vector<std::uint64_t>* starts) { recordStarts_ = starts; }

 private:
  enum class State { kRepeat, kControl, kRunUnit, kLiteral };

  void Fail(std::uint64_t offset, std::string message);
  // Compares the bytes of `piece` with a page header's first bytes, from the record start
  // being watched on.
  void Watch(std::string_view piece);
  std::size_t FeedRuns(std::string_view bytes, std::size_t pos);
  void EndLine();

  const std::uint64_t unitsPerLine_;
  const std::uint32_t unitBytes_;
  const std::uint32_t lines_;
  LineSink* const sink_;
  std::string line_;  // the line being decoded (with a sink)

  State state_ = State::kRepeat;
  std::uint64_t pos_ = 0;        // bytes used
  std::uint32_t y_ = 0;          // lines complete
  std::uint32_t repeat_ = 0;     // lines the current record stands for
  std::uint64_t x_ = 0;          // units of the current line complete
  std::uint64_t run_ = 0;        // units of the current run
  std::uint64_t runBytes_ = 0;   // bytes of the current run's data
  std::uint64_t runLeft_ = 0;    // of which still to come
  std::uint64_t runDataAt_ = 0;  // where the current run's data start
  std::uint32_t records_ = 0;
  std::optional<RasterFault> fault_;

  struct Watched {
    std::uint64_t offset;
    std::uint32_t linesBefore;
    std::size_t matched;
  };
  std::optional<Watched> watch_;
  std::optional<HeaderRecord> headerRecord_;
  std::vector<std::uint64_t>* recordStarts_ = nullptr;
};

/// What a RasterReader does with a page.
enum class PageAction {
  kCheck,   // check its records only
  kDecode,  // decode its lines for OnLines
  kStop,    // stop reading before its records
};

/// Told by a RasterReader about each page. Every call has a default that does nothing.
class RasterObserver {
 public:
  virtual ~RasterObserver() = default;
  /// A page header has been read: a fault in its fields (its offset counts from the start of
  /// the header), or none.
  virtual std::optional<RasterFault> CheckPageHeader(const Page& page, std::size_t number);
  /// The header has been checked: what to do with the page's records.
  virtual PageAction OnPage(const Page& page, std::size_t number);
  /// Decoded lines of the current page (kDecode only): `line` stands for `count` lines.
  virtual void OnLines(std::string_view line, std::uint32_t count);
  /// The page's records are complete (records and encodedBytes are set).
  ///   returns: false to stop reading after it.
  virtual bool OnPageEnd(const Page& page, std::size_t number);
};

/// RasterReader: reads a raster stream ("RaS2", then per page a 1796-byte header and its line
/// records) as it arrives, in pieces of any size, and tells an observer about its pages. It
/// keeps one page header and, while a page is decoded, one line.
class RasterReader : private LineSink {
 public:
  explicit RasterReader(RasterObserver* observer);
  RasterReader(const RasterReader&) = delete;
  RasterReader& operator=(const RasterReader&) = delete;

  /// Feed: the next bytes of the stream.
  ///   returns: false once reading has ended (a fault, or the observer stopped it); later
  ///            bytes are still counted in size().
  bool Feed(std::string_view bytes);
  /// Finish: the stream ends here; a cut page header or page is a fault.
  void Finish();

  const std::optional<RasterFault>& fault() const { return fault_; }
  bool stopped() const { return stopped_; }
  /// Bytes of the stream fed so far.
  std::uint64_t size() const { return size_; }
  /// Pages read completely.
  std::size_t pages() const { return pages_; }

 private:
  enum class State { kSync, kHeader, kRecords, kEnded };

  void OnLines(std::string_view line, std::uint32_t count) override;
  void StartPage();
  void EndPage();
  void Fail(std::uint64_t offset, std::string message);

  RasterObserver* const observer_;
  State state_ = State::kSync;
  std::uint64_t size_ = 0;
  std::size_t pages_ = 0;
  std::string pending_;                 // bytes of the sync word or of the page header read so far
  std::uint64_t headerAt_ = 0;          // where the page header being read starts
  Page page_;                           // the current page (without pixels)
  std::optional<LineDecoder> decoder_;  // its records' decoder, kept after a fault
  std::uint64_t recordsAt_ = 0;         // where its records start
  std::optional<RasterFault> fault_;
  bool recordsFailed_ = false;  // the fault is the records' (Finish may explain it)
  bool stopped_ = false;
};

/// The largest page the in-memory reader decodes: the largest the filter writes.
inline constexpr std::uint64_t kMaxInMemoryPageBytes = 0x7fffffff;

/// Inflate: inflates the gzip stream at the start of `data` into `out`.
///   consumed - out: bytes of `data` that the stream occupies.
///   returns: false when the stream is damaged or ends before its end.
bool Inflate(std::string_view data, std::string* out, std::size_t* consumed);

/// DecodeLineRecords: decodes the records of `lines` lines of `width` pixels of `bpp` bytes
/// with LineDecoder.
///   pixels       - out: the decoded lines are appended.
///   consumed     - out: bytes of `records` used; on failure, where the fault was found.
///   recordCount  - out: number of records read (may be nullptr).
///   recordStarts - out: the offset of every record read (may be nullptr).
bool DecodeLineRecords(std::string_view records, std::uint32_t width, std::uint32_t bpp,
                       std::uint32_t lines, std::string* pixels, std::size_t* consumed,
                       std::uint32_t* recordCount, std::string* error,
                       std::vector<std::size_t>* recordStarts = nullptr);

/// ReadRasterStream: "RaS2", then per page a 1796-byte header and its records, every page's
/// pixels kept (pages over kMaxInMemoryPageBytes are refused).
bool ReadRasterStream(std::string_view raster, std::vector<Page>* pages, std::string* error);

struct Job {
  std::string header;   // PJL header
  std::string gzip;     // the compressed stream
  std::string raster;   // the decompressed stream
  std::string trailer;  // PJL trailer
  std::vector<Page> pages;
};

/// SplitJob: cuts a printer job into its PJL header, gzip stream and PJL trailer, and inflates
/// the raster stream; the pages are not decoded.
bool SplitJob(std::string_view data, Job* job, std::string* error);

/// ReadJob: SplitJob, then ReadRasterStream into job->pages.
///   returns: false with a one-line reason in `error` when the job is malformed; `job` then
///            holds what could be read.
bool ReadJob(std::string_view data, Job* job, std::string* error);

}  // namespace velmora::jobreader
