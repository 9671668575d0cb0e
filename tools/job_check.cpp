// Complete check of a printer job.
#include "tools/job_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>

namespace velmora::jobreader {
namespace {

// The enter-language sequence without its final byte, so that it can be compared with a header
// line as CheckPjlHeader cuts it, which stops before the line feed.
constexpr std::string_view kEnterLanguageLine = kEnterLanguage.substr(0, kEnterLanguage.size() - 1);
// The output buffer of this size is allocated once per InflateFrom call and reused for every
// inflate step.
constexpr std::size_t kOutputBytes = 64 * 1024;  // what inflate writes at a time
// Past a fault of the raster stream, the gzip stream is still checked for this many raster
// bytes: a few megabytes of compressed data can inflate to gigabytes, which only cost time
// once nothing more is learnt of the raster.
constexpr std::uint64_t kCheckedPastRasterFault = std::uint64_t{64} << 20;

// Reads the byte as unsigned char so that values above 0x7f come out as 128 to 255 rather than
// negative. There is no bounds check: `i` must be below data.size().
unsigned Byte(std::string_view data, std::size_t i) {
  return static_cast<unsigned char>(data[i]);
}

// Least significant byte first, as the gzip trailer stores its CRC-32 and length: the bytes 78 56
// 34 12 give 0x12345678. Needs four bytes from `offset`.
std::uint32_t LittleEndian32(std::string_view data, std::size_t offset) {
  return Byte(data, offset) | Byte(data, offset + 1) << 8 | Byte(data, offset + 2) << 16 |
         static_cast<std::uint32_t>(Byte(data, offset + 3)) << 24;
}

// Always eight zero-padded hex digits after "0x", so 31 prints as "0x0000001f". The 11 characters
// with the terminator fit in the 16-byte buffer.
std::string HexNumber(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// One known colour-space number with its name and its count of colour channels. The table below is
// shared by ColorsOf and ColorSpaceName.
struct ColorSpace {
  std::uint32_t number;
  const char* name;
  std::uint32_t colors;
};

constexpr ColorSpace kColorSpaces[] = {
    {1, "RGB", 3},    {3, "Black", 1}, {6, "CMYK", 4},
    {18, "sGray", 1}, {19, "sRGB", 3}, {20, "AdobeRGB", 3},
};

// Looks in the table first, then treats 48 to 62 as Device1 to Device15, so 50 gives 3 channels.
// Any other number gives nullopt, which CheckPageHeader reports as no PWG raster colour space.
std::optional<std::uint32_t> ColorsOf(std::uint32_t colorSpace) {
  for (const ColorSpace& space : kColorSpaces) {
    if (space.number == colorSpace) return space.colors;
  }
  if (colorSpace >= 48 && colorSpace <= 62) return colorSpace - 47;  // Device1 to Device15
  return std::nullopt;
}

// The fields of a page header against each other and against the PJL header's RENDERMODE;
// the offset of the first field in conflict.
std::optional<RasterFault> CheckPageHeader(const Page& page,
                                           std::optional<std::string_view> renderMode) {
  // The checks run in a fixed order and the first failing one is returned, with the offset of its
  // field inside the header. Some values are read here from the raw header, big-endian; others
  // come already parsed in `page`.
  const std::string_view header = page.header;
  const auto conflict = [](std::uint64_t field, std::string message) {
    return RasterFault{field, std::move(message)};
  };
  if (header.substr(0, kPwgRaster.size()) != kPwgRaster) {
    return conflict(0, "the header does not start with \"PwgRaster\" but " + Shown(header));
  }
  const std::uint32_t bitsPerColor = BigEndian32(header, 384);
  const std::uint32_t colorOrder = BigEndian32(header, 396);
  const std::uint32_t numColors = BigEndian32(header, 420);
  const std::string space = ColorSpaceName(page.colorSpace);
  // A zero in either the horizontal or the vertical resolution is reported at 276, the offset of
  // the first of the two.
  if (BigEndian32(header, 276) == 0 || BigEndian32(header, 280) == 0) {
    return conflict(276, "HWResolution is 0");
  }
  if (bitsPerColor != 1 && bitsPerColor != 2 && bitsPerColor != 4 && bitsPerColor != 8 &&
      bitsPerColor != 16) {
    return conflict(
        384, "BitsPerColor " + std::to_string(bitsPerColor) + " is none of 1, 2, 4, 8 and 16");
  }
  if (colorOrder != 0) {
    return conflict(
        396, "ColorOrder " + std::to_string(colorOrder) + ", but PWG raster pixels are chunky (0)");
  }
  const std::optional<std::uint32_t> colors = ColorsOf(page.colorSpace);
  if (!colors) {
    return conflict(
        400, "ColorSpace " + std::to_string(page.colorSpace) + " is not a PWG raster colour space");
  }
  // For example, ColorSpace 19 with NumColors 1 fails as "contradicts ColorSpace 19 (sRGB, 3
  // colours)".
  if (numColors != *colors) {
    return conflict(420, "NumColors " + std::to_string(numColors) + " contradicts ColorSpace " +
                             std::to_string(page.colorSpace) + " (" + space + ", " +
                             std::to_string(*colors) + (*colors == 1 ? " colour)" : " colours)"));
  }
  // BitsPerColor 8 with NumColors 3 requires BitsPerPixel 24.
  if (page.bitsPerPixel != bitsPerColor * numColors) {
    return conflict(388, "BitsPerPixel " + std::to_string(page.bitsPerPixel) +
                             " contradicts BitsPerColor " + std::to_string(bitsPerColor) +
                             " x NumColors " + std::to_string(numColors) + " = " +
                             std::to_string(bitsPerColor * numColors));
  }
  // Pixels below 8 bits are packed into bytes. Above 8 bits they must fill whole bytes:
  // BitsPerColor 4 with 3 colours passes the check above as 12 bits, but is rejected here.
  if (page.bitsPerPixel > 8 && page.bitsPerPixel % 8 != 0) {
    return conflict(388, "BitsPerPixel " + std::to_string(page.bitsPerPixel) +
                             " is not a whole number of bytes");
  }
  // Rounds up to whole bytes, in 64 bits so that a large Width cannot overflow. Width 9 at 1 bit
  // per pixel gives (9 + 7) / 8 = 2 bytes.
  const std::uint64_t lineBytes = (std::uint64_t{page.width} * page.bitsPerPixel + 7) / 8;
  if (page.bytesPerLine != lineBytes) {
    return conflict(392, "BytesPerLine " + std::to_string(page.bytesPerLine) +
                             " contradicts Width " + std::to_string(page.width) +
                             " x BitsPerPixel " + std::to_string(page.bitsPerPixel) +
                             " / 8 = " + std::to_string(lineBytes));
  }
  // Checked only when the PJL header set RENDERMODE. Only GRAYSCALE, which needs exactly one
  // colour, and COLOR, which needs more than one, are compared; other values pass.
  if (renderMode && ((*renderMode == "GRAYSCALE" && numColors != 1) ||
                     (*renderMode == "COLOR" && numColors == 1))) {
    return conflict(400, "ColorSpace " + space + " contradicts the PJL header's RENDERMODE=" +
                             std::string(*renderMode));
  }
  return std::nullopt;
}

// Checks every page header, hands the pages on to another observer (if any) and stops after
// a number of pages (if given).
class PageChecker final : public RasterObserver {
 public:
  // The first RENDERMODE setting is used and any later one is ignored. renderMode_ does not own
  // its characters, so the settings it views must stay alive as long as the checker does.
  PageChecker(const CheckedJob& checked, RasterObserver* next, std::optional<std::size_t> last)
      : next_(next), last_(last) {
    for (const auto& [name, value] : checked.settings) {
      if (name == "RENDERMODE") {
        renderMode_ = value;
        break;
      }
    }
  }

  // Each page header is judged by the free function of the same name, together with the job's
  // RENDERMODE.
  std::optional<RasterFault> CheckPageHeader(const Page& page, std::size_t) override {
    return jobreader::CheckPageHeader(page, renderMode_);
  }
  // Without a next observer, pages are only checked, never decoded.
  PageAction OnPage(const Page& page, std::size_t number) override {
    return next_ != nullptr ? next_->OnPage(page, number) : PageAction::kCheck;
  }
  void OnLines(std::string_view line, std::uint32_t count) override {
    if (next_ != nullptr) next_->OnLines(line, count);
  }
  // The next observer is asked first, so it sees the end of every page up to the stop. Reading
  // then stops once the page numbered *last_ has ended; an empty last_ never stops it.
  bool OnPageEnd(const Page& page, std::size_t number) override {
    if (next_ != nullptr && !next_->OnPageEnd(page, number)) return false;
    return !last_ || number < *last_;
  }

 private:
  // May be null; every hook checks for that before forwarding.
  RasterObserver* next_;
  std::optional<std::size_t> last_;
  std::optional<std::string_view> renderMode_;
};

// The PJL header: UEL, then "@PJL" lines up to the switch to PWG raster. Fills `checked`'s
// header, settings, job name and gzip offset.
std::optional<Problem> CheckPjlHeader(JobFile* file, CheckedJob* checked) {
  // Reads at most kMaxPjlHeaderBytes. If the file is longer, the loop can run out of text before
  // it finds the enter-language line; that is the limit case after the loop.
  const std::string text = file->ReadString(0, kMaxPjlHeaderBytes);
  const std::uint64_t size = file->size();
  const auto fail = [](std::uint64_t offset, std::string message) {
    return Problem{offset, std::move(message), std::nullopt};
  };
  const std::string_view data = text;
  // Every job must open with the universal exit language sequence; otherwise the problem is at
  // offset 0.
  if (data.substr(0, kUel.size()) != kUel) {
    return fail(0,
                "the job does not start with the universal exit language sequence "
                "<1b>%-12345X but " +
                    Shown(data));
  }
  std::size_t pos = kUel.size();
  for (;;) {
    // Out of text: if the file goes on past what was read, this is the length limit; otherwise the
    // file really ended before the enter-language line.
    if (pos >= data.size()) {
      if (data.size() < size) break;  // the limit, below
      return fail(pos, "the PJL header ends without the line \"" + std::string(kEnterLanguageLine) +
                           "\": the file ends at byte " + std::to_string(pos));
    }
    const std::size_t end = data.find('\n', pos);
    const std::string_view line =
        data.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // A line that goes on past what was read.
    const bool cut = end == std::string_view::npos && data.size() < size;
    // A cut line shorter than 4 bytes cannot be judged yet, so it is not rejected: text ending in
    // "@P" leads to the length-limit problem, not a bad-prefix one.
    if ((!cut || line.size() >= 4) && line.substr(0, 4) != "@PJL") {
      return fail(pos, "a line of the PJL header does not start with \"@PJL\": " + Shown(line));
    }
    if (cut) break;
    // The file itself ends inside this line, since it is not merely cut by the read limit.
    if (end == std::string_view::npos) {
      return fail(data.size(),
                  "the PJL header's last line has no line feed: the file ends at "
                  "byte " +
                      std::to_string(data.size()));
    }
    // Bytes below 0x20 and DEL are rejected at their own offset; a carriage return before the line
    // feed is caught here too.
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned c = Byte(line, i);
      if (c < 0x20 || c == 0x7f) {
        return fail(pos + i, "control byte " + Shown(line.substr(i, 1)) +
                                 " inside a line of the PJL header");
      }
    }
    // The header kept includes the line feed, and the gzip stream is taken to start right after
    // it.
    if (line == kEnterLanguageLine) {
      checked->header = text.substr(0, end + 1);
      checked->gzipOffset = end + 1;
      return std::nullopt;
    }
    // "@PJL SET name=value": with no '=', the whole rest becomes the name and the value is empty.
    // Duplicate names are all kept, in order.
    if (line.substr(0, 9) == "@PJL SET ") {
      const std::string_view setting = line.substr(9);
      const std::size_t equals = setting.find('=');
      checked->settings.emplace_back(setting.substr(0, equals), equals == std::string_view::npos
                                                                    ? std::string_view()
                                                                    : setting.substr(equals + 1));
    } else if (line.substr(0, 15) == "@PJL JOB NAME=\"" && line.size() >= 16 &&
               line.back() == '"') {
      // The name between the quotes: for @PJL JOB NAME="a" the line has 17 bytes and substr(15, 1)
      // gives "a". The size check ensures both quotes are present.
      checked->jobName = std::string(line.substr(15, line.size() - 16));
    }
    pos = end + 1;
  }
  // A header that hits the limit leaves no settings or job name behind from the lines read so far.
  checked->settings.clear();
  checked->jobName.reset();
  return fail(data.size(), "the PJL header is longer than " + std::to_string(kMaxPjlHeaderBytes) +
                               " bytes without the line \"" + std::string(kEnterLanguageLine) +
                               "\"");
}

// One pass over the gzip stream, with the raster stream read as it is inflated. Offsets are
// those of the file as it is read now.
struct StreamPass {
  std::optional<Problem> problem;  // of the gzip stream
  std::uint64_t deflateAt = 0;     // where the deflate data start
  std::uint64_t end = 0;           // the byte after the gzip trailer
  // Inflated bytes handed to the raster reader, as many as were read before the pass ended.
  std::uint64_t rasterBytes = 0;
  std::size_t pages = 0;
  // Set only when the reader was finished or the stream was left unread. Its offset counts raster
  // bytes, not job bytes.
  std::optional<RasterFault> rasterFault;
  bool leftUnread = false;  // the gzip stream was not read to its end, past a raster fault
};

// The gzip header at `start`: the offset of the deflate data, or the problem.
std::optional<Problem> CheckGzipHeader(JobFile* file, std::uint64_t start,
                                       std::uint64_t* deflateAt) {
  // Follows the gzip member header layout: ten fixed bytes, then the optional fields in the order
  // their flags define.
  const std::uint64_t size = file->size();
  const auto fail = [](std::uint64_t offset, std::string message) {
    return Problem{offset, std::move(message), std::nullopt};
  };
  // Prebuilt because every way the file can end inside the header reports the same message at the
  // file's size.
  const std::string cut = "the gzip header is cut: the file ends at byte " + std::to_string(size);
  if (start == size) {
    return fail(start, "the job ends after the PJL header: there is no gzip stream");
  }
  // The fixed part: magic, method, flags, time, extra flags and OS.
  if (size - start < 10) return fail(size, cut);
  const std::string fixed = file->ReadString(start, 10);
  // A shorter read is treated as the file ending.
  if (fixed.size() < 10) return fail(size, cut);
  if (Byte(fixed, 0) != 0x1f || Byte(fixed, 1) != 0x8b) {
    return fail(start, "no gzip stream after the PJL header: expected the bytes 1f 8b, found " +
                           Shown(std::string_view(fixed).substr(0, 2)));
  }
  if (Byte(fixed, 2) != 8) {
    return fail(start + 2, "gzip compression method " + std::to_string(Byte(fixed, 2)) +
                               " instead of 8 (deflate)");
  }
  const unsigned flags = Byte(fixed, 3);
  // Bits 5 to 7 of the flags are reserved and must be zero.
  if ((flags & 0xe0) != 0) {
    return fail(start + 3, "reserved gzip flag bits are set (flags " + HexNumber(flags) + ")");
  }
  // The optional fields, read in order; the CRC-32 of the header's bytes goes along.
  uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(fixed.data()), fixed.size());
  FileCursor cursor(file, start + 10);
  // Takes one byte and folds it into the header CRC; a negative value means the file has ended and
  // is not folded in.
  const auto next = [&]() {
    const int c = cursor.Get();
    if (c >= 0) {
      const Bytef byte = static_cast<Bytef>(c);
      crc = crc32_z(crc, &byte, 1);
    }
    return c;
  };
  if ((flags & 4) != 0) {  // FEXTRA
    const int low = next();
    const int high = next();
    if (high < 0) return fail(size, cut);
    // XLEN bytes, low byte first, are taken in whatever pieces the cursor yields; an empty piece
    // means the file ended inside the extra field.
    for (std::uint64_t length = static_cast<unsigned>(low) | static_cast<unsigned>(high) << 8;
         length > 0;) {
      const std::string_view piece = cursor.Take(static_cast<std::size_t>(length));
      if (piece.empty()) return fail(size, cut);
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
      length -= piece.size();
    }
  }
  for (const unsigned field : {8u, 16u}) {  // FNAME, FCOMMENT: up to a zero byte
    if ((flags & field) == 0) continue;
    // Each field runs up to its zero byte, which is folded into the CRC as well; a negative value
    // means the file ended first.
    for (int c = next(); c != 0; c = next()) {
      if (c < 0) return fail(size, cut);
    }
  }
  if ((flags & 2) != 0) {  // FHCRC: the low 16 bits of the CRC-32 of the header before it
    const std::uint64_t at = cursor.offset();
    const uLong expected = crc & 0xffff;
    // Read with Get rather than next, so the stored CRC's own two bytes stay out of the CRC.
    const int low = cursor.Get();
    const int high = cursor.Get();
    if (high < 0) return fail(size, cut);
    if (expected != (static_cast<unsigned>(low) | static_cast<unsigned>(high) << 8)) {
      return fail(at, "the CRC-16 of the gzip header does not match it");
    }
  }
  *deflateAt = cursor.offset();
  return std::nullopt;
}

// Inflates the deflate data at `deflateAt` as far as the file goes, handing the output to
// `sink` until it returns false. Returns the zlib status that ended it; `consumed` is the
// input used.
template <typename Sink>
int InflateFrom(JobFile* file, std::uint64_t deflateAt, std::uint64_t outputLimit, Sink&& sink,
                std::uint64_t* consumed, std::string* message) {
  z_stream stream = {};
  // windowBits -15 means raw deflate with no zlib or gzip wrapper, since the gzip header has
  // already been parsed and the trailer is read separately.
  if (inflateInit2(&stream, -15) != Z_OK) {
    *message = "zlib cannot be set up";
    *consumed = 0;
    return Z_MEM_ERROR;
  }
  FileCursor cursor(file, deflateAt);
  const auto output = std::make_unique<char[]>(kOutputBytes);
  std::uint64_t fed = 0;
  std::uint64_t produced = 0;
  bool more = true;  // the file may hold more input
  int status = Z_OK;
  for (;;) {
    // Input is refilled only when it is used up. An empty piece means the file has no more, and
    // `more` turns false for good.
    if (stream.avail_in == 0 && more) {
      const std::string_view piece = cursor.Take();
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      stream.avail_in = static_cast<uInt>(piece.size());
      fed += piece.size();
      more = !piece.empty();
    }
    // The limit caps each step's output: CompressedOffset passes rasterOffset + 1, so inflation
    // stops right after that output byte.
    const std::uint64_t room = std::min<std::uint64_t>(kOutputBytes, outputLimit - produced);
    stream.next_out = reinterpret_cast<Bytef*>(output.get());
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = static_cast<std::size_t>(room - stream.avail_out);
    produced += made;
    // A false from the sink ends inflation at once, with the status of the last step.
    if (made > 0 && !sink(std::string_view(output.get(), made))) break;
    if (status == Z_STREAM_END || produced == outputLimit) break;
    if (status == Z_OK) continue;
    // Out of input while the file may hold more: refill and go on. With the file exhausted,
    // Z_BUF_ERROR falls through as the stream being cut.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && more) continue;
    if (stream.msg != nullptr) *message = stream.msg;
    break;
  }
  *consumed = fed - stream.avail_in;
  inflateEnd(&stream);
  return status;
}

// The gzip stream at `start`: header, deflate data (read into `reader`), CRC-32 and length.
StreamPass ReadStream(JobFile* file, std::uint64_t start, RasterReader* reader,
                      bool stopWithReader) {
  // `stopWithReader` chooses between listing pages, where the pass ends as soon as the reader
  // refuses input, and the full check, where the gzip stream is read on past a raster fault.
  StreamPass pass;
  const std::uint64_t size = file->size();
  pass.problem = CheckGzipHeader(file, start, &pass.deflateAt);
  if (pass.problem) return pass;
  uLong crc = crc32_z(0, nullptr, 0);
  std::uint64_t length = 0;
  std::uint64_t consumed = 0;
  std::string reason;
  // No output limit: the CRC and length must cover all inflated data to be compared with the
  // trailer.
  const int status = InflateFrom(
      file, pass.deflateAt, std::numeric_limits<std::uint64_t>::max(),
      [&](std::string_view piece) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        length += piece.size();
        if (reader->Feed(piece)) return true;
        if (stopWithReader) return false;
        // Past a raster fault the gzip stream is still read, until the output exceeds the fault by
        // kCheckedPastRasterFault. With a fault at raster byte 1000, the pass stops once length
        // passes 1000 + 67108864.
        if (reader->fault() && length - reader->fault()->offset > kCheckedPastRasterFault) {
          pass.leftUnread = true;
          return false;
        }
        return true;
      },
      &consumed, &reason);
  pass.rasterBytes = length;
  pass.pages = reader->pages();
  const auto fail = [&](std::uint64_t offset, std::string message) {
    pass.problem = Problem{offset, std::move(message), std::nullopt};
    return pass;
  };
  // Listing pages stopped by the observer: the rest of the stream is not checked.
  if (stopWithReader && reader->stopped()) return pass;
  // Left unread: the end of the stream and its trailer are unknown, so only the raster fault is
  // reported.
  if (pass.leftUnread) {
    pass.rasterFault = reader->fault();
    return pass;
  }
  // Reaching here, Z_BUF_ERROR means the file ended before the deflate data did, since InflateFrom
  // keeps going while more input can come.
  if (status == Z_BUF_ERROR) {
    return fail(size, "the gzip stream is cut: the file ends at byte " + std::to_string(size) +
                          " inside the compressed data");
  }
  // Any other status than Z_STREAM_END is corruption, reported at the first deflate byte zlib had
  // not used.
  if (status != Z_STREAM_END) {
    return fail(pass.deflateAt + consumed, "the compressed data are corrupt (zlib: " +
                                               (reason.empty() ? "unknown fault" : reason) + ")");
  }
  // Finish comes only after a complete deflate stream, so the reader judges the raster's end only
  // when it has all of it; the page count is taken again afterwards.
  reader->Finish();
  pass.pages = reader->pages();
  pass.rasterFault = reader->fault();
  const std::uint64_t end = pass.deflateAt + consumed;
  // The trailer holds the CRC-32 and then the length, each in four little-endian bytes.
  const std::string trailer = file->ReadString(end, 8);
  if (trailer.size() < 8) {
    return fail(end,
                "the gzip stream is cut: its 8-byte trailer (CRC-32 and length) is missing, "
                "only " +
                    std::to_string(trailer.size()) + " bytes follow the compressed data");
  }
  if (LittleEndian32(trailer, 0) != crc) {
    return fail(end, "CRC-32 mismatch: the gzip trailer holds " +
                         HexNumber(LittleEndian32(trailer, 0)) + ", the decompressed data give " +
                         HexNumber(static_cast<std::uint32_t>(crc)));
  }
  // gzip stores the length modulo 2^32: 5 GiB of output is stored as 5368709120 mod 4294967296 =
  // 1073741824.
  if (LittleEndian32(trailer, 4) != static_cast<std::uint32_t>(length & 0xffffffffu)) {
    return fail(end + 4, "length mismatch: the gzip trailer holds " +
                             std::to_string(LittleEndian32(trailer, 4)) +
                             " bytes, the decompressed data are " + std::to_string(length));
  }
  // The byte after the trailer, where CheckTrailer starts.
  pass.end = end + 8;
  return pass;
}

// A place where the cancellation's zero bytes may start.
struct PaddingCandidate {
  // An offset of the file as it is now read, where the kCancelPadding zero bytes would be taken
  // out.
  std::uint64_t offset;
  bool afterBlocks;  // after whole blocks of compressed data, as the filter writes it
};

// Where the cancellation's zero bytes may start, up to `limit`: after whole blocks of
// compressed data first, then at the start of other runs of that many zero bytes; the first
// kPaddingTries of them. One pass over the file from `start`.
std::vector<PaddingCandidate> PaddingCandidates(JobFile* file, std::uint64_t start,
                                                std::uint64_t limit) {
  // Offsets that lie a whole number of compressed blocks after `start`.
  std::vector<std::uint64_t> afterBlocks;
  std::vector<std::uint64_t> runStarts;
  // Scans kCancelPadding bytes past `limit`, so that a run starting at `limit` is seen whole.
  const std::uint64_t scanEnd = std::min(file->size(), limit + kCancelPadding);
  // Runs shorter than the padding, or starting after `limit`, give no candidates.
  const auto run = [&](std::uint64_t from, std::uint64_t to) {  // zero bytes [from, to)
    if (to - from < kCancelPadding || from > limit) return;
    // Every block-aligned offset inside the run where the padding still fits is taken. With start
    // 100 and a block size of 4096, a run from 4200 has intoBlock 4, so the first candidate is
    // 4200 + 4092 = 8292 = 100 + 2 × 4096.
    const std::uint64_t intoBlock = (from - start) % kCompressedBlock;
    for (std::uint64_t at = intoBlock == 0 ? from : from + kCompressedBlock - intoBlock;
         at + kCancelPadding <= to && at <= limit && afterBlocks.size() < kPaddingTries;
         at += kCompressedBlock) {
      afterBlocks.push_back(at);
    }
    // An unaligned run start is kept as a fallback. An aligned run is not, since its start is
    // already among afterBlocks.
    if (intoBlock != 0 && runStarts.size() < kPaddingTries) runStarts.push_back(from);
  };
  FileCursor cursor(file, start);
  bool inZeros = false;
  std::uint64_t zerosFrom = 0;
  // Stops early once kPaddingTries aligned candidates are found, because they fill the list before
  // any run start.
  while (cursor.offset() < scanEnd && afterBlocks.size() < kPaddingTries) {
    const std::uint64_t at = cursor.offset();
    const std::string_view piece = cursor.Take(static_cast<std::size_t>(scanEnd - at));
    if (piece.empty()) break;
    for (std::size_t i = 0; i < piece.size();) {
      if (inZeros) {
        const std::size_t nonZero = piece.find_first_not_of('\0', i);
        // The rest of the piece is zero, so the run goes on into the next piece.
        if (nonZero == std::string_view::npos) break;
        run(zerosFrom, at + nonZero);
        inZeros = false;
        i = nonZero;
      } else {
        const std::size_t zero = piece.find('\0', i);
        if (zero == std::string_view::npos) break;
        inZeros = true;
        zerosFrom = at + zero;
        i = zero;
      }
    }
  }
  // A run still open at the end of the scan is closed at the last offset read.
  if (inZeros) run(zerosFrom, cursor.offset());
  std::vector<PaddingCandidate> candidates;
  // Aligned candidates come first, then run starts while fewer than kPaddingTries are listed.
  for (const std::uint64_t at : afterBlocks)
    candidates.push_back({at, true});
  for (const std::uint64_t at : runStarts) {
    if (candidates.size() < kPaddingTries) candidates.push_back({at, false});
  }
  return candidates;
}

// The job byte whose decoding gives byte `rasterOffset` of the deflate data at `deflateAt`.
std::uint64_t CompressedOffset(JobFile* file, std::uint64_t deflateAt, std::uint64_t rasterOffset) {
  // Inflates only until output byte `rasterOffset` has been made, then returns the last compressed
  // byte zlib had taken by then. The status and any message are ignored.
  std::uint64_t consumed = 0;
  std::string reason;
  InflateFrom(
      file, deflateAt, rasterOffset + 1, [](std::string_view) { return true; }, &consumed, &reason);
  return deflateAt + (consumed > 0 ? consumed - 1 : 0);
}

// The PJL trailer at `t`: UEL, the end-of-job line when the job has a name, UEL, LF, nothing
// more.
std::optional<Problem> CheckTrailer(JobFile* file, std::uint64_t t, CheckedJob* checked) {
  const std::uint64_t size = file->size();
  // Reads only a bounded stretch; bytes past it show up only in the count of extra bytes.
  const std::string text = file->ReadString(t, kMaxPjlHeaderBytes + 64);
  const std::string_view view = text;
  // Kept for showing even when the trailer fails.
  checked->trailer = text.substr(0, kShownTrailerBytes);
  const auto fail = [&](std::uint64_t offset, std::string message) {
    // Offsets are translated by InFile, like every problem offset CheckJob reports.
    return Problem{file->InFile(offset), std::move(message), std::nullopt};
  };
  if (t == size) {
    return fail(t,
                "the PJL trailer is missing: the file ends right after the gzip stream, at "
                "byte " +
                    std::to_string(file->InFile(t)));
  }
  if (view.substr(0, kUel.size()) != kUel) {
    return fail(t, "the gzip stream is followed by " + Shown(view) +
                       " instead of the PJL trailer <1b>%-12345X");
  }
  std::size_t pos = kUel.size();
  // The end-of-job line is optional: without it, the second UEL must follow the first directly.
  if (view.substr(pos, 4) == "@PJL") {
    const std::size_t end = view.find('\n', pos);
    const std::string_view line = view.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (end == std::string_view::npos || line.substr(0, 15) != "@PJL EOJ NAME=\"" ||
        line.size() < 16 || line.back() != '"') {
      return fail(t + pos,
                  "the PJL trailer's line is not @PJL EOJ NAME=\"...\" ended by a line "
                  "feed: " +
                      Shown(line, 40));
    }
    // The name between the quotes, taken the same way as the header's job name.
    checked->eojName = std::string(line.substr(15, line.size() - 16));
    pos = end + 1;
  }
  if (view.substr(pos, kUel.size()) != kUel) {
    return fail(t + pos,
                "the PJL trailer lacks its second <1b>%-12345X; found " + Shown(view.substr(pos)));
  }
  pos += kUel.size();
  if (pos >= view.size() || view[pos] != '\n') {
    return fail(t + pos, "the PJL trailer does not end with a line feed");
  }
  ++pos;
  // Nothing may follow the final line feed; the count of extra bytes is reported at the first of
  // them.
  if (t + pos != size) {
    const std::uint64_t more = size - t - pos;
    return fail(t + pos, std::to_string(more) + (more == 1 ? " byte follows" : " bytes follow") +
                             " the PJL trailer: " + Shown(view.substr(pos)));
  }
  return std::nullopt;
}

}  // namespace

// An unknown number gives the empty string.
std::string ColorSpaceName(std::uint32_t colorSpace) {
  for (const ColorSpace& space : kColorSpaces) {
    if (space.number == colorSpace) return space.name;
  }
  if (colorSpace >= 48 && colorSpace <= 62) return "Device" + std::to_string(colorSpace - 47);
  return "";
}

CheckedJob CheckJob(JobFile* file) {
  CheckedJob checked;
  checked.size = file->fileSize();
  // Starts from the file with nothing taken out.
  file->TakeOut(std::nullopt, 0);
  // Every return goes through here, so a read error is reported whichever stage stopped.
  const auto done = [&]() -> CheckedJob {
    if (!file->error().empty()) checked.readError = file->error();
    return std::move(checked);
  };
  checked.problem = CheckPjlHeader(file, &checked);
  if (checked.problem) return done();
  const std::uint64_t start = checked.gzipOffset;

  // The gzip stream; a cancelled job has the zero bytes inside it.
  const auto pass = [&]() {
    PageChecker pages(checked, nullptr, std::nullopt);
    RasterReader reader(&pages);
    return ReadStream(file, start, &reader, false);
  };
  StreamPass stream = pass();
  // A gzip problem, as opposed to a read error, leads to trying the places where a cancelled job's
  // zero bytes could sit, no later than the problem's offset.
  if (stream.problem && file->error().empty()) {
    // The first place after whole blocks explains the problem as a cancelled job would have
    // it, unless another place makes the stream whole; a run elsewhere is taken only then.
    std::optional<StreamPass> firstTry;
    for (const PaddingCandidate& candidate :
         PaddingCandidates(file, start, stream.problem->offset)) {
      file->TakeOut(candidate.offset, kCancelPadding);
      StreamPass attempt = pass();
      // The first aligned candidate is kept even if the stream still fails, as the likeliest
      // explanation. Any candidate that makes the stream whole replaces it and ends the search,
      // and an unaligned one counts only then.
      if ((!firstTry && candidate.afterBlocks) || !attempt.problem) {
        checked.cancelOffset = candidate.offset;
        firstTry = std::move(attempt);
      }
      if (firstTry && !firstTry->problem) break;
    }
    if (firstTry) stream = std::move(*firstTry);
    // Leaves the file with the chosen padding taken out, or nothing when none was chosen, so that
    // the trailer check and ListPages read the same bytes as the chosen pass.
    file->TakeOut(checked.cancelOffset, kCancelPadding);
  }
  if (!file->error().empty()) return done();
  checked.rasterBytes = stream.rasterBytes;
  checked.pages = stream.pages;
  if (stream.problem) {
    checked.problem = stream.problem;
    // Mapped back from the file as read now to a byte of the job itself.
    checked.problem->offset = file->InFile(checked.problem->offset);
    if (checked.cancelOffset) {
      checked.problem->message += " (read with the " + std::to_string(kCancelPadding) +
                                  " zero bytes at byte " + std::to_string(*checked.cancelOffset) +
                                  " taken out, as in a cancelled job)";
    }
    return done();
  }
  // The raster fault is mapped to the compressed byte that produced it, and its raster offset is
  // kept as well. kCheckedPastRasterFault >> 20 gives the 64 in the message.
  if (stream.leftUnread) {
    // Neither the end of the gzip stream nor the trailer is known.
    checked.problem =
        Problem{file->InFile(CompressedOffset(file, stream.deflateAt, stream.rasterFault->offset)),
                stream.rasterFault->message + " (the gzip stream was read for " +
                    std::to_string(kCheckedPastRasterFault >> 20) +
                    " MiB of raster past it, not to its end)",
                stream.rasterFault->offset};
    return done();
  }
  // Measured in job bytes, so any taken-out padding counts as part of the gzip stream.
  checked.gzipBytes = file->InFile(stream.end) - start;
  checked.trailerOffset = file->InFile(stream.end);
  checked.trailerBytes = file->size() - stream.end;
  // With a raster fault the trailer is not checked, but its first bytes are still kept for
  // showing.
  if (stream.rasterFault) {
    checked.problem =
        Problem{file->InFile(CompressedOffset(file, stream.deflateAt, stream.rasterFault->offset)),
                stream.rasterFault->message, stream.rasterFault->offset};
    checked.trailer = file->ReadString(stream.end, kShownTrailerBytes);
    return done();
  }
  checked.problem = CheckTrailer(file, stream.end, &checked);
  // The names are optional values: both absent counts as a match, while one without the other, or
  // two different names, is a problem at the trailer.
  if (!checked.problem && checked.jobName != checked.eojName) {
    checked.problem =
        Problem{checked.trailerOffset,
                "the trailer's end of job " +
                    (checked.eojName ? "NAME=\"" + *checked.eojName + "\"" : std::string("line")) +
                    " does not match the header's JOB " +
                    (checked.jobName ? "NAME=\"" + *checked.jobName + "\"" : std::string("line")) +
                    (checked.jobName ? "" : " (there is none)"),
                std::nullopt};
  }
  return done();
}

bool ListPages(JobFile* file, const CheckedJob& checked, RasterObserver* observer) {
  // A job without pages needs no pass over the stream.
  if (checked.pages == 0) return true;
  // Takes out the same padding CheckJob chose, so that the stream reads as it did there.
  file->TakeOut(checked.cancelOffset, kCancelPadding);
  // Stops after the page count CheckJob found.
  PageChecker pages(checked, observer, checked.pages);
  RasterReader reader(&pages);
  // Problems are not reported here; only a read error makes the listing fail.
  ReadStream(file, checked.gzipOffset, &reader, true);
  return file->error().empty();
}

}  // namespace velmora::jobreader
