// Reader of printer jobs.
#include "tools/printer_job.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velmora::jobreader {
namespace {

// Returns byte i as a value from 0 to 255 whatever the signedness of char, so that the shifts in
// BigEndian32 and the range tests in Shown and the decoder see the raw byte.
unsigned Byte(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// Fields of the page header that the reader needs.
constexpr std::size_t kWidthField = 372;
// Each constant is the byte offset, within the page header, of a four-byte big-endian field that
// StartPage reads with BigEndian32.
constexpr std::size_t kHeightField = 376;
constexpr std::size_t kBitsPerPixelField = 388;
constexpr std::size_t kBytesPerLineField = 392;
constexpr std::size_t kColorSpaceField = 400;

}  // namespace

// Shifts in four bytes, most significant first: the bytes 00 00 01 2c at `offset` give 300. The
// caller must supply at least offset + 4 bytes.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | Byte(bytes, offset + i);
  }
  return value;
}

// Quotes at most `limit` bytes: printable ASCII other than the double quote is kept as it is, and
// any other byte becomes <hh>. For example, R, a, 0x00 gives "Ra<00>".
std::string Shown(std::string_view bytes, std::size_t limit) {
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const unsigned c = Byte(bytes, i);
    if (c >= 0x20 && c < 0x7f && c != '"') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", c);
      text += hex;
    }
  }
  // The ellipsis after the closing quote shows that bytes past `limit` were left out.
  text += bytes.size() > limit ? "\"..." : "\"";
  return text;
}

// ---------------------------------------------------------------------------------------------
// LineDecoder

LineDecoder::LineDecoder(std::uint64_t unitsPerLine, std::uint32_t unitBytes, std::uint32_t lines,
                         LineSink* sink)
    : unitsPerLine_(unitsPerLine), unitBytes_(unitBytes), lines_(lines), sink_(sink) {}

// Feed's main loop stops once fault_ is set, and Finish returns early on it, so the fault that is
// kept is the first one met.
void LineDecoder::Fail(std::uint64_t offset, std::string message) {
  fault_ = RasterFault{offset, std::move(message)};
}

// Matches the bytes of `piece` against kPwgRaster, going on from watch_->matched. A full match
// records where the watched record began and how many lines came before it, and any mismatch drops
// the watch. Feed starts a new watch at the next record start, but only while no header has been
// found.
void LineDecoder::Watch(std::string_view piece) {
  for (const char c : piece) {
    if (!watch_) return;
    if (c != kPwgRaster[watch_->matched]) {
      watch_.reset();
      return;
    }
    if (++watch_->matched == kPwgRaster.size()) {
      headerRecord_ = HeaderRecord{watch_->offset, watch_->linesBefore};
      watch_.reset();
      return;
    }
  }
}

// Hands the finished line to the sink once, with its repeat count, rather than once per line.
// line_ is not cleared, because the runs of the next line must cover every unit before it ends.
void LineDecoder::EndLine() {
  if (sink_ != nullptr) sink_->OnLines(line_, repeat_);
  y_ += repeat_;
  ++records_;
  state_ = State::kRepeat;
}

// The runs of the current line from `pos` of `bytes` on (state kControl): whole runs whose
// data lie inside `bytes` are taken here; a run whose data go on past `bytes`, or whose data a
// sink or the header watch must see, is left to Feed in state kRunUnit or kLiteral.
std::size_t LineDecoder::FeedRuns(std::string_view bytes, std::size_t pos) {
  while (pos < bytes.size()) {
    const unsigned control = Byte(bytes, pos);
    // `at` is the raster offset of the control byte, for fault messages; pos_ moves in step with
    // pos.
    const std::uint64_t at = pos_;
    Watch(bytes.substr(pos, 1));
    ++pos;
    ++pos_;
    if (control == 128) {
      Fail(at, "control byte 128 in the record of line " + std::to_string(y_));
      return pos;
    }
    // A control byte of 0 to 127 means one unit repeated control + 1 times, and 129 to 255 means
    // 257 - control literal units. So 0x00 gives 1, 0x7f gives 128, 0xff gives 2 and 0x81 gives
    // 128.
    const std::uint64_t run = control < 128 ? control + 1u : 257u - control;
    if (x_ + run > unitsPerLine_) {
      Fail(at, "a run of " + std::to_string(run) + " pixels at pixel " + std::to_string(x_) +
                   " passes the end of line " + std::to_string(y_) + " (" +
                   std::to_string(unitsPerLine_) + " pixels)");
      return pos;
    }
    run_ = run;
    // A repeat run carries one unit of data and a literal run carries one unit per pixel. With
    // 3-byte units, 0xfe is a literal of 3 units, which is 9 bytes.
    runBytes_ = (control < 128 ? 1 : run) * unitBytes_;
    runLeft_ = runBytes_;
    runDataAt_ = pos_;
    state_ = control < 128 ? State::kRunUnit : State::kLiteral;
    // Feed takes over when the data must be copied or watched, or when the data run on into the
    // next piece, because a run may span several Feed calls.
    if (sink_ != nullptr || watch_ || bytes.size() - pos < runBytes_) return pos;
    // Only checking: the run's data are skipped.
    pos += static_cast<std::size_t>(runBytes_);
    pos_ += runBytes_;
    runLeft_ = 0;
    x_ += run;
    // Equality is enough to end the line: the test above never lets x_ pass unitsPerLine_.
    if (x_ == unitsPerLine_) {
      EndLine();
      return pos;
    }
    state_ = State::kControl;
  }
  return pos;
}

// Returns the bytes it consumed. It stops at the end of `bytes`, after the page's last line, or at
// a fault, so bytes past the page stay with the caller for the next page header.
std::size_t LineDecoder::Feed(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size() && y_ < lines_ && !fault_) {
    switch (state_) {
      case State::kRepeat: {
        const std::uint64_t at = pos_;
        const unsigned repeat = Byte(bytes, pos);
        // recordStarts_ collects the raster offset of each record's repeat byte.
        if (recordStarts_ != nullptr) recordStarts_->push_back(at);
        Watch(bytes.substr(pos, 1));
        // The byte has already gone to a running watch. If none is left, a new watch starts at
        // this record start, so that it can catch records that turn out to begin with kPwgRaster.
        if (!watch_ && !headerRecord_) {
          watch_ = Watched{at, y_, 0};
          Watch(bytes.substr(pos, 1));
        }
        ++pos;
        ++pos_;
        // The sum is taken in 64 bits so that a y_ near 2^32 cannot wrap. With 100 lines and y_ =
        // 99, repeat 0 passes (100) and repeat 1 fails (101).
        if (std::uint64_t{y_} + repeat + 1 > lines_) {
          Fail(at, "the record of line " + std::to_string(y_) + " stands for " +
                       std::to_string(repeat + 1) + " lines, past the page's " +
                       std::to_string(lines_) + " lines");
          break;
        }
        repeat_ = repeat + 1;
        x_ = 0;
        // line_ is sized once per decoder, to unitsPerLine_ * unitBytes_ bytes, and only when a
        // sink will read it.
        if (sink_ != nullptr && line_.empty()) {
          line_.assign(static_cast<std::size_t>(unitsPerLine_ * unitBytes_), '\0');
        }
        state_ = State::kControl;
        // A line of zero units has no runs, so its record is just the repeat byte.
        if (unitsPerLine_ == 0) EndLine();
        break;
      }
      case State::kControl:
        pos = FeedRuns(bytes, pos);
        break;
      case State::kRunUnit:
      case State::kLiteral: {
        // Takes what is left of the run or of the piece, whichever is smaller; the rest of the run
        // comes in later calls.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(runLeft_, bytes.size() - pos));
        if (sink_ != nullptr) {
          // The target is the run's first unit at x_, plus the bytes of this run already copied.
          std::memcpy(line_.data() + x_ * unitBytes_ + (runBytes_ - runLeft_), bytes.data() + pos,
                      take);
        }
        Watch(bytes.substr(pos, take));
        pos += take;
        pos_ += take;
        runLeft_ -= take;
        if (runLeft_ > 0) break;
        if (sink_ != nullptr && state_ == State::kRunUnit) {
          // Repeat the unit over the run, doubling what is copied.
          char* first = line_.data() + x_ * unitBytes_;
          // Each copy doubles the filled part and never overlaps it, because chunk <= filled. With
          // 3-byte units and a run of 5, total is 15 and the copies are 3, 6 and 3 bytes.
          std::uint64_t filled = unitBytes_;
          const std::uint64_t total = run_ * unitBytes_;
          while (filled < total) {
            const std::uint64_t chunk = std::min(filled, total - filled);
            std::memcpy(first + filled, first, static_cast<std::size_t>(chunk));
            filled += chunk;
          }
        }
        x_ += run_;
        if (x_ == unitsPerLine_) {
          EndLine();
        } else {
          state_ = State::kControl;
        }
        break;
      }
    }
  }
  if (fault_) {
    // After a fault only the header watch goes on, for the few bytes it still needs.
    while (pos < bytes.size() && watch_) {
      Watch(bytes.substr(pos, 1));
      ++pos;
      ++pos_;
    }
  }
  return pos;
}

// Names where the records stopped short, by state. For a cut run, the offset is where that run's
// data began.
void LineDecoder::Finish() {
  if (fault_ || y_ == lines_) return;
  switch (state_) {
    case State::kRepeat:
      Fail(pos_, "the records end after " + std::to_string(y_) + " of " + std::to_string(lines_) +
                     " lines");
      break;
    case State::kControl:
      Fail(pos_, "the record of line " + std::to_string(y_) + " is cut");
      break;
    case State::kRunUnit:
    case State::kLiteral:
      Fail(runDataAt_, "the pixels of line " + std::to_string(y_) + " are cut");
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// RasterReader

std::optional<RasterFault> RasterObserver::CheckPageHeader(const Page&, std::size_t) {
  // The default observer only checks: no header fault, no pixels decoded, and reading goes on
  // after every page.
  return std::nullopt;
}
PageAction RasterObserver::OnPage(const Page&, std::size_t) {
  return PageAction::kCheck;
}
void RasterObserver::OnLines(std::string_view, std::uint32_t) {}
bool RasterObserver::OnPageEnd(const Page&, std::size_t) {
  return true;
}

RasterReader::RasterReader(RasterObserver* observer) : observer_(observer) {}

// The reader is the decoder's sink only for pages whose OnPage answered kDecode; it passes the
// lines on to the observer.
void RasterReader::OnLines(std::string_view line, std::uint32_t count) {
  observer_->OnLines(line, count);
}

// A fault ends the reader, and from then on Feed returns false unless the decoder's header watch
// is still running.
void RasterReader::Fail(std::uint64_t offset, std::string message) {
  fault_ = RasterFault{offset, std::move(message)};
  state_ = State::kEnded;
}

// The page takes the header bytes gathered in pending_, which leaves pending_ empty for the next
// header.
void RasterReader::StartPage() {
  const std::size_t number = pages_ + 1;
  const std::string name = "page " + std::to_string(number);
  page_ = Page{};
  page_.header.swap(pending_);
  pending_.clear();
  page_.rasterOffset = headerAt_;
  page_.width = BigEndian32(page_.header, kWidthField);
  page_.height = BigEndian32(page_.header, kHeightField);
  page_.bitsPerPixel = BigEndian32(page_.header, kBitsPerPixelField);
  page_.bytesPerLine = BigEndian32(page_.header, kBytesPerLineField);
  page_.colorSpace = BigEndian32(page_.header, kColorSpaceField);
  // The observer's fault offset is relative to the header, so headerAt_ moves it to a raster
  // stream offset.
  if (std::optional<RasterFault> fault = observer_->CheckPageHeader(page_, number)) {
    Fail(headerAt_ + fault->offset, name + " header: " + fault->message);
    return;
  }
  // Runs count whole pixels, or bytes where a pixel is smaller than a byte.
  const std::uint32_t bits = page_.bitsPerPixel;
  // A run counts units: 24-bit pixels give 3-byte units, and pixels of under 8 bits give 1-byte
  // units. So 12 bits per pixel, or lines of 100 bytes with 3-byte units, are refused.
  const std::uint32_t unit = bits >= 8 ? bits / 8 : 1;
  if ((bits >= 8 && bits % 8 != 0) || page_.bytesPerLine % unit != 0) {
    Fail(headerAt_ + kBitsPerPixelField,
         name + " header: lines of " + std::to_string(page_.bytesPerLine) +
             " bytes are no whole number of pixels of " + std::to_string(bits) + " bits");
    return;
  }
  const PageAction action = observer_->OnPage(page_, number);
  if (action == PageAction::kStop) {
    stopped_ = true;
    state_ = State::kEnded;
    return;
  }
  // The line records start right after the fixed-size header.
  recordsAt_ = headerAt_ + kPageHeaderSize;
  // Without a sink the decoder only checks, which lets FeedRuns skip run data without copying it.
  LineSink* const sink = action == PageAction::kDecode ? static_cast<LineSink*>(this) : nullptr;
  decoder_.emplace(page_.bytesPerLine / unit, unit, page_.height, sink);
  state_ = State::kRecords;
  // A page of zero lines has no records and ends at once.
  if (decoder_->done()) EndPage();
}

// kHeader makes the next byte the start of the next page header. OnPageEnd can stop the reading
// after any page.
void RasterReader::EndPage() {
  page_.records = decoder_->records();
  page_.encodedBytes = decoder_->consumed();
  decoder_.reset();
  ++pages_;
  state_ = State::kHeader;
  if (!observer_->OnPageEnd(page_, pages_)) {
    stopped_ = true;
    state_ = State::kEnded;
  }
}

// `base` is the stream offset of bytes[0], and size_ counts every byte fed so far. A false return
// tells the caller that more bytes are not needed.
bool RasterReader::Feed(std::string_view bytes) {
  const std::uint64_t base = size_;
  size_ += bytes.size();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    switch (state_) {
      case State::kSync: {
        // The sync word may arrive split across pieces, so pending_ gathers it.
        const std::size_t take = std::min(kSyncWord.size() - pending_.size(), bytes.size() - pos);
        pending_.append(bytes.substr(pos, take));
        pos += take;
        if (pending_.size() < kSyncWord.size()) break;
        if (pending_ != kSyncWord) {
          Fail(0, "the raster stream does not start with the sync word \"RaS2\" but " +
                      Shown(pending_));
          break;
        }
        pending_.clear();
        state_ = State::kHeader;
        break;
      }
      case State::kHeader: {
        // headerAt_ is set at the header's first byte, whatever piece that byte arrives in.
        if (pending_.empty()) headerAt_ = base + pos;
        const std::size_t take = std::min(kPageHeaderSize - pending_.size(), bytes.size() - pos);
        pending_.append(bytes.substr(pos, take));
        pos += take;
        if (pending_.size() == kPageHeaderSize) StartPage();
        break;
      }
      case State::kRecords: {
        // The decoder stops at the page's end; the loop then feeds the bytes that are left as the
        // next header.
        pos += decoder_->Feed(bytes.substr(pos));
        if (const std::optional<RasterFault>& fault = decoder_->fault()) {
          // Decoder offsets count from the page's first record, so recordsAt_ turns them into
          // raster stream offsets.
          Fail(recordsAt_ + fault->offset,
               "page " + std::to_string(pages_ + 1) + ": " + fault->message);
          recordsFailed_ = true;
        } else if (decoder_->done()) {
          EndPage();
        }
        break;
      }
      case State::kEnded:
        // The records' decoder may still be watching for a page header after its fault.
        if (!recordsFailed_ || !decoder_->watching()) return false;
        pos += decoder_->Feed(bytes.substr(pos));
        break;
    }
  }
  return state_ != State::kEnded;
}

// Called once the stream has ended. A stream that ends right after a page's records, or an empty
// one, leaves no fault here.
void RasterReader::Finish() {
  switch (state_) {
    case State::kSync:
      if (!pending_.empty()) {
        Fail(0,
             "the raster stream does not start with the sync word \"RaS2\" but " + Shown(pending_));
      }
      break;
    case State::kHeader:
      if (!pending_.empty()) {
        Fail(headerAt_, pages_ == 0
                            ? "page 1: its 1796-byte header is cut after " +
                                  std::to_string(pending_.size()) + " bytes"
                            : std::to_string(pending_.size()) + " bytes follow the lines of page " +
                                  std::to_string(pages_) + ", too few for a page header");
      }
      break;
    case State::kRecords:
      decoder_->Finish();
      if (const std::optional<RasterFault>& fault = decoder_->fault()) {
        Fail(recordsAt_ + fault->offset,
             "page " + std::to_string(pages_ + 1) + ": " + fault->message);
        recordsFailed_ = true;
      }
      break;
    case State::kEnded:
      break;
  }
  // A page short of lines has run into the next page's header: say so.
  if (!recordsFailed_) return;
  const std::optional<LineDecoder::HeaderRecord>& header = decoder_->headerRecord();
  if (!header) return;
  const std::uint64_t at = recordsAt_ + header->offset;
  // The header is named only when all of it lies within the stream; otherwise the decoder's
  // message stays.
  if (size_ - at < kPageHeaderSize) return;
  fault_ = RasterFault{
      at, "page " + std::to_string(pages_ + 1) + ": the records end after " +
              std::to_string(header->linesBefore) + " of " + std::to_string(page_.height) +
              " lines; a page header follows them at raster byte " + std::to_string(at)};
}

// ---------------------------------------------------------------------------------------------
// In memory

bool Inflate(std::string_view data, std::string* out, std::size_t* consumed) {
  // A windowBits of 31 is 15 plus 16, which makes zlib accept a gzip wrapper.
  z_stream stream = {};
  if (inflateInit2(&stream, 31) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out->append(buffer, sizeof buffer - stream.avail_out);
    // Z_BUF_ERROR with no input left means the data ended before the gzip stream did, so the
    // function returns false.
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  *consumed = data.size() - stream.avail_in;
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

namespace {

// Appends decoded lines to a string.
class PixelCollector final : public LineSink {
 public:
  explicit PixelCollector(std::string* pixels) : pixels_(pixels) {}
  void OnLines(std::string_view line, std::uint32_t count) override {
    for (std::uint32_t i = 0; i < count; ++i)
      pixels_->append(line);
  }

 private:
  std::string* pixels_;
};

// Keeps every page with its pixels.
class PageCollector final : public RasterObserver {
 public:
  explicit PageCollector(std::vector<Page>* pages) : pages_(pages) {}

  // Pages over kMaxInMemoryPageBytes are refused before anything of them is decoded; for the
  // others the pixel string is reserved at full size up front.
  PageAction OnPage(const Page& page, std::size_t number) override {
    if (page.DecodedBytes() > kMaxInMemoryPageBytes) {
      refused_ = "page " + std::to_string(number) + ": its raster of " +
                 std::to_string(page.DecodedBytes()) + " bytes is larger than " +
                 std::to_string(kMaxInMemoryPageBytes) + " bytes";
      return PageAction::kStop;
    }
    pixels_.clear();
    pixels_.reserve(static_cast<std::size_t>(page.DecodedBytes()));
    return PageAction::kDecode;
  }
  void OnLines(std::string_view line, std::uint32_t count) override {
    PixelCollector(&pixels_).OnLines(line, count);
  }
  bool OnPageEnd(const Page& page, std::size_t) override {
    pages_->push_back(page);
    // The swap gives the stored page the collected pixels without a copy; OnPage clears pixels_
    // for the next page.
    pages_->back().pixels.swap(pixels_);
    return true;
  }
  const std::string& refused() const { return refused_; }

 private:
  std::vector<Page>* pages_;
  std::string pixels_;
  std::string refused_;
};

}  // namespace

// Decodes one page's records held in memory. `width` is passed as units per line and `bpp` as
// bytes per unit. On a fault, `consumed` is the fault's offset.
bool DecodeLineRecords(std::string_view records, std::uint32_t width, std::uint32_t bpp,
                       std::uint32_t lines, std::string* pixels, std::size_t* consumed,
                       std::uint32_t* recordCount, std::string* error,
                       std::vector<std::size_t>* recordStarts) {
  PixelCollector collector(pixels);
  LineDecoder decoder(width, bpp, lines, &collector);
  std::vector<std::uint64_t> starts;
  if (recordStarts != nullptr) decoder.CollectRecordStarts(&starts);
  decoder.Feed(records);
  decoder.Finish();
  if (recordStarts != nullptr) recordStarts->assign(starts.begin(), starts.end());
  if (recordCount != nullptr) *recordCount = decoder.records();
  if (const std::optional<RasterFault>& fault = decoder.fault()) {
    *error = fault->message;
    *consumed = static_cast<std::size_t>(fault->offset);
    return false;
  }
  *consumed = static_cast<std::size_t>(decoder.consumed());
  return true;
}

// The refusal is checked first, because a kStop from OnPage ends the reader without a fault.
bool ReadRasterStream(std::string_view raster, std::vector<Page>* pages, std::string* error) {
  PageCollector collector(pages);
  RasterReader reader(&collector);
  reader.Feed(raster);
  reader.Finish();
  if (!collector.refused().empty()) {
    *error = collector.refused();
    return false;
  }
  if (reader.fault()) {
    *error = reader.fault()->message;
    return false;
  }
  return true;
}

// Splits the job into a header running to the end of the enter-language line, the gzip bytes that
// inflate consumed, and the trailer after them. All three are filled even when the gzip stream is
// damaged.
bool SplitJob(std::string_view data, Job* job, std::string* error) {
  if (data.substr(0, kUel.size()) != kUel) {
    *error = "the job does not start with the universal exit language sequence";
    return false;
  }
  const std::size_t enter = data.find(kEnterLanguage);
  if (enter == std::string_view::npos) {
    *error = "the PJL header has no \"@PJL ENTER LANGUAGE=PWGRASTER\" line";
    return false;
  }
  const std::size_t start = enter + kEnterLanguage.size();
  job->header = std::string(data.substr(0, start));
  std::size_t consumed = 0;
  job->raster.clear();
  const bool complete = Inflate(data.substr(start), &job->raster, &consumed);
  job->gzip = std::string(data.substr(start, consumed));
  job->trailer = std::string(data.substr(start + consumed));
  if (!complete) {
    *error = "the gzip stream is damaged or incomplete";
    return false;
  }
  return true;
}

// Splits the job, then decodes every page of the inflated raster into job->pages.
bool ReadJob(std::string_view data, Job* job, std::string* error) {
  if (!SplitJob(data, job, error)) return false;
  return ReadRasterStream(job->raster, &job->pages, error);
}

}  // namespace velmora::jobreader
