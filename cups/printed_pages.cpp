// Printed page counter: PJL header, gzip stream (inflated by zlib, which also checks its CRC),
// PWG raster records, trailer.
#include "cups/printed_pages.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "job/print_job.h"
#include "stream/gzip_stream.h"

namespace velmora::cups {
namespace {

// The header's last line; it follows a line feed, and no value in the header can hold one.
constexpr std::string_view kHeaderEnd = "\n@PJL ENTER LANGUAGE=PWGRASTER\n";
// A PJL header is some hundreds of bytes; a job without its last line within this many is
// not followed any further.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Expected once, at the very start of the raster stream; later pages follow each other with no
// sync word between them.
constexpr std::string_view kSyncWord = "RaS2";
// Ten bytes, the trailing NUL included, compared at the header's kPwgRaster offset.
constexpr std::string_view kPwgRaster = std::string_view("PwgRaster\0", 10);
constexpr std::size_t kPaddingBytes = kCancelPaddingBytes;
constexpr std::uint8_t kUnusedControl = 128;

// Source bytes used to inflate held-back zeros once they prove to be compressed data and not
// padding.
constexpr std::array<std::uint8_t, kPaddingBytes> kZeros = {};

// Most significant byte first: 00 00 01 2C gives 300.
std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace

PrintedPageCounter::PrintedPageCounter() = default;

// inflateEnd only runs when inflateInit2 has succeeded.
PrintedPageCounter::~PrintedPageCounter() {
  if (inflaterReady_) inflateEnd(&inflater_);
}

// Setting kFailed makes Feed return -1 on this call and every later one, because neither part is
// taken any more.
int PrintedPageCounter::Fail(const std::string& why) {
  part_ = Part::kFailed;
  error_ = why;
  return -1;
}

// TakePjlHeader narrows `bytes` to what follows the header's last line, so one call can finish the
// header and start the gzip part.
int PrintedPageCounter::Feed(std::span<const std::uint8_t> bytes) {
  int completed = 0;
  if (part_ == Part::kPjlHeader) TakePjlHeader(&bytes);
  if (part_ == Part::kGzip && !TakeGzip(&bytes, &completed)) return -1;
  // The trailer is passed over.
  return part_ == Part::kFailed ? -1 : completed;
}

// Takes header bytes up to and including its last line; the rest of `bytes` is the gzip part.
void PrintedPageCounter::TakePjlHeader(std::span<const std::uint8_t>* bytes) {
  // `headerTail_` is a sliding window no longer than kHeaderEnd, so the last line is found even
  // when it is split across calls.
  std::size_t taken = 0;
  while (taken < bytes->size()) {
    headerTail_ += static_cast<char>((*bytes)[taken++]);
    if (headerTail_.size() > kHeaderEnd.size()) headerTail_.erase(0, 1);
    if (headerTail_ == kHeaderEnd) {
      part_ = Part::kGzip;
      break;
    }
  }
  headerBytes_ += taken;
  *bytes = bytes->subspan(taken);
  // The limit applies only while the last line has not been found.
  if (part_ == Part::kPjlHeader && headerBytes_ > kMaxHeaderBytes)
    Fail("no \"@PJL ENTER LANGUAGE=PWGRASTER\" line in the first " +
         std::to_string(kMaxHeaderBytes) + " bytes");
}

// Takes gzip bytes, passing over a cancelled job's padding where it may stand.
bool PrintedPageCounter::TakeGzip(std::span<const std::uint8_t>* bytes, int* completed) {
  while (!bytes->empty() && part_ == Part::kGzip) {
    // Padding is passed over at most once; after that, gzip bytes go to inflate without chunking.
    const bool mayPad = !paddingPassed_;
    // Zeros are looked for only at a chunk boundary (offset 0 included) or while continuing a run
    // held back from a previous call.
    if (mayPad && (zerosHeld_ > 0 || gzipOffset_ % kChunkSize == 0)) {
      std::size_t zeros = 0;
      while (zeros < bytes->size() && zerosHeld_ + zeros < kPaddingBytes && (*bytes)[zeros] == 0)
        ++zeros;
      zerosHeld_ += zeros;
      gzipOffset_ += zeros;
      *bytes = bytes->subspan(zeros);
      // A full run of padding is dropped without being inflated. It still counts in `gzipOffset_`.
      if (zerosHeld_ == kPaddingBytes) {
        paddingPassed_ = true;
        zerosHeld_ = 0;
        continue;
      }
      // Zeros are held across calls until a later byte decides what they are.
      if (bytes->empty()) break;  // more zeros may follow
      // A non-zero byte came before the run was complete, so the held zeros were compressed data.
      // They are inflated first, which keeps the byte order.
      const std::size_t held = zerosHeld_;
      zerosHeld_ = 0;
      if (!Inflate(std::span(kZeros).first(held), completed)) return false;
      // The gzip stream may end within those zeros; the remaining bytes are then trailer.
      if (part_ != Part::kGzip) break;
    }
    std::size_t take = bytes->size();
    // While padding may still come, input stops at the next chunk boundary so the check above runs
    // there. With kChunkSize 1024 and offset 1000, at most 24 bytes are taken.
    if (mayPad) take = std::min<std::size_t>(take, kChunkSize - gzipOffset_ % kChunkSize);
    gzipOffset_ += take;
    if (!Inflate(bytes->first(take), completed)) return false;
    *bytes = bytes->subspan(take);
  }
  return true;
}

bool PrintedPageCounter::Inflate(std::span<const std::uint8_t> bytes, int* completed) {
  if (!inflaterReady_) {
    // A windowBits of 15 + 16 accepts only a gzip wrapper with a 32 KiB window. zlib checks the
    // gzip CRC.
    if (inflateInit2(&inflater_, 15 + 16) != Z_OK) {
      Fail("cannot set up inflate");
      return false;
    }
    inflaterReady_ = true;
  }
  inflater_.next_in = const_cast<Bytef*>(bytes.data());
  inflater_.avail_in = static_cast<uInt>(bytes.size());
  // Output goes through one fixed buffer. Each fill is walked before it is reused, so memory does
  // not grow with the job.
  for (;;) {
    inflater_.next_out = inflated_.data();
    inflater_.avail_out = static_cast<uInt>(inflated_.size());
    const int result = inflate(&inflater_, Z_NO_FLUSH);
    const std::size_t produced = inflated_.size() - inflater_.avail_out;
    if (!WalkRaster(std::span(inflated_).first(produced), completed)) return false;
    if (result == Z_STREAM_END) {
      // The end is accepted only in the header state, or before any sync byte has come (an empty
      // raster stream).
      if (raster_ != Raster::kHeader && !(raster_ == Raster::kSync && partFill_ == 0)) {
        Fail("the raster stream ends inside a page");
        return false;
      }
      part_ = Part::kTrailer;  // what follows the stream is the trailer
      return true;
    }
    // zlib could make no progress: the input is used up.
    if (result == Z_BUF_ERROR) return true;  // all taken; more input is needed
    if (result != Z_OK) {
      Fail(std::string("the gzip stream is corrupt: ") +
           (inflater_.msg != nullptr ? inflater_.msg : "inflate failed"));
      return false;
    }
    // Looping again when the output buffer came back full, because inflate may hold more output
    // for the same input.
    if (inflater_.avail_in == 0 && inflater_.avail_out != 0) return true;
  }
}

bool PrintedPageCounter::BeginPage() {
  const std::uint8_t* header = header_.data();
  if (std::memcmp(header + page_header::kPwgRaster, kPwgRaster.data(), kPwgRaster.size()) != 0) {
    Fail("a page header does not begin with \"PwgRaster\"");
    return false;
  }
  const std::uint32_t bitsPerPixel = BigEndian32(header + page_header::kBitsPerPixel);
  const std::uint32_t bytesPerLine = BigEndian32(header + page_header::kBytesPerLine);
  linesLeft_ = BigEndian32(header + page_header::kHeight);
  // Runs count whole bytes below 8 bits per pixel.
  bytesPerPixel_ = (bitsPerPixel + 7) / 8;
  // The 240-bit bound keeps `bytesPerPixel_` at 30 or less. Each line must hold whole pixels: at
  // 24 bits, 300 bytes per line gives a width of 100, while 301 fails.
  if (bitsPerPixel == 0 || bitsPerPixel > 240 || bytesPerLine == 0 ||
      bytesPerLine % bytesPerPixel_ != 0) {
    Fail("a page header gives " + std::to_string(bitsPerPixel) + " bits per pixel and " +
         std::to_string(bytesPerLine) + " bytes per line");
    return false;
  }
  width_ = bytesPerLine / bytesPerPixel_;
  return true;
}

// The state, `partFill_` and `skip_` carry a partly read sync word, header or run over to the next
// call.
bool PrintedPageCounter::WalkRaster(std::span<const std::uint8_t> bytes, int* completed) {
  std::size_t i = 0;
  // A finished page is followed straight away by the next page header.
  const auto pageDone = [&]() {
    ++pages_;
    ++*completed;
    raster_ = Raster::kHeader;
    partFill_ = 0;
  };
  while (i < bytes.size()) {
    switch (raster_) {
      case Raster::kSync: {
        const std::size_t take = std::min(kSyncWord.size() - partFill_, bytes.size() - i);
        if (std::memcmp(bytes.data() + i, kSyncWord.data() + partFill_, take) != 0) {
          Fail("the raster stream does not begin with \"RaS2\"");
          return false;
        }
        partFill_ += take;
        i += take;
        if (partFill_ == kSyncWord.size()) {
          raster_ = Raster::kHeader;
          partFill_ = 0;
        }
        break;
      }
      case Raster::kHeader: {
        const std::size_t take = std::min(header_.size() - partFill_, bytes.size() - i);
        std::memcpy(header_.data() + partFill_, bytes.data() + i, take);
        partFill_ += take;
        i += take;
        if (partFill_ < header_.size()) break;
        if (!BeginPage()) return false;
        // A page of height 0 is complete as soon as its header has been read.
        if (linesLeft_ == 0) {
          pageDone();
        } else {
          raster_ = Raster::kLineRepeat;
        }
        break;
      }
      case Raster::kLineRepeat:
        // The repeat byte plus one: 0 stands for one line, 255 for 256.
        lineCount_ = static_cast<std::uint32_t>(bytes[i++]) + 1;
        if (lineCount_ > linesLeft_) {
          Fail("a line record stands for more lines than the page has left");
          return false;
        }
        pixelsLeft_ = width_;
        raster_ = Raster::kRunControl;
        break;
      case Raster::kRunControl: {
        const std::uint8_t control = bytes[i++];
        if (control == kUnusedControl) {
          Fail("a line record holds the control byte 128");
          return false;
        }
        // Below 128, the next pixel is repeated control + 1 times (control 2 gives 3 pixels).
        // Above 128, 257 - control literal pixels follow (255 gives 2, 129 gives 128).
        const std::uint32_t count = control < kUnusedControl ? control + 1u : 257u - control;
        if (count > pixelsLeft_) {
          Fail("a run goes past the end of its line");
          return false;
        }
        pixelsLeft_ -= count;
        // A repeated run carries one pixel of data; a literal run carries `count` pixels.
        skip_ = static_cast<std::uint64_t>(control < kUnusedControl ? 1u : count) * bytesPerPixel_;
        raster_ = Raster::kRunData;
        break;
      }
      case Raster::kRunData: {
        const std::uint64_t take = std::min<std::uint64_t>(skip_, bytes.size() - i);
        skip_ -= take;
        i += static_cast<std::size_t>(take);
        if (skip_ > 0) break;
        // The line is covered once `pixelsLeft_` reaches 0. The record then uses up `lineCount_`
        // of the page's lines.
        if (pixelsLeft_ > 0) {
          raster_ = Raster::kRunControl;
        } else if ((linesLeft_ -= lineCount_) == 0) {
          pageDone();
        } else {
          raster_ = Raster::kLineRepeat;
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace velmora::cups
