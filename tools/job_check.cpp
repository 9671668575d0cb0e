// Complete check of a printer job.
#include "tools/job_check.h"

#include <zlib.h>

#include <cstdio>
#include <functional>

namespace velmora::jobreader {
namespace {

constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kEnterLanguage = "@PJL ENTER LANGUAGE=PWGRASTER";
constexpr std::size_t kPageHeaderSize = 1796;
constexpr std::string_view kPwgRaster("PwgRaster\0", 10);
constexpr std::size_t kBlock = 1024;  // compressed data leave the filter in blocks of this size

unsigned Byte(std::string_view data, std::size_t i) {
  return static_cast<unsigned char>(data[i]);
}

std::uint32_t LittleEndian32(std::string_view data, std::size_t offset) {
  return Byte(data, offset) | Byte(data, offset + 1) << 8 | Byte(data, offset + 2) << 16 |
         static_cast<std::uint32_t>(Byte(data, offset + 3)) << 24;
}

std::string HexNumber(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Up to `limit` bytes as text: printable ASCII as it is, everything else as <xx>.
std::string Shown(std::string_view bytes, std::size_t limit = 16) {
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
  text += bytes.size() > limit ? "\"..." : "\"";
  return text;
}

struct GzipResult {
  std::optional<Problem> problem;
  std::string raster;         // the decompressed data
  std::size_t deflateAt = 0;  // where the deflate data start
  std::size_t end = 0;        // the byte after the gzip trailer
};

// The gzip stream at `start` of `data`: header, deflate data, CRC-32 and length.
GzipResult CheckGzip(std::string_view data, std::size_t start) {
  GzipResult result;
  const std::size_t size = data.size();
  const auto fail = [&](std::size_t offset, std::string message) {
    result.problem = Problem{offset, std::move(message), std::nullopt};
    return std::move(result);
  };
  const std::string cut = "the gzip header is cut: the file ends at byte " + std::to_string(size);
  if (start == size) {
    return fail(start, "the job ends after the PJL header: there is no gzip stream");
  }
  if (size - start < 10) return fail(size, cut);
  if (Byte(data, start) != 0x1f || Byte(data, start + 1) != 0x8b) {
    return fail(start, "no gzip stream after the PJL header: expected the bytes 1f 8b, found " +
                           Shown(data.substr(start, 2)));
  }
  if (Byte(data, start + 2) != 8) {
    return fail(start + 2, "gzip compression method " + std::to_string(Byte(data, start + 2)) +
                               " instead of 8 (deflate)");
  }
  const unsigned flags = Byte(data, start + 3);
  if ((flags & 0xe0) != 0) {
    return fail(start + 3, "reserved gzip flag bits are set (flags " + HexNumber(flags) + ")");
  }
  std::size_t pos = start + 10;
  if ((flags & 4) != 0) {  // FEXTRA
    if (size - pos < 2) return fail(size, cut);
    const std::size_t length = Byte(data, pos) | Byte(data, pos + 1) << 8;
    pos += 2;
    if (size - pos < length) return fail(size, cut);
    pos += length;
  }
  for (const unsigned field : {8u, 16u}) {  // FNAME, FCOMMENT
    if ((flags & field) == 0) continue;
    const std::size_t zero = data.find('\0', pos);
    if (zero == std::string_view::npos) return fail(size, cut);
    pos = zero + 1;
  }
  if ((flags & 2) != 0) {  // FHCRC: the low 16 bits of the CRC-32 of the header before it
    if (size - pos < 2) return fail(size, cut);
    const uLong crc =
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data() + start), pos - start) & 0xffff;
    if (crc != (Byte(data, pos) | Byte(data, pos + 1) << 8)) {
      return fail(pos, "the CRC-16 of the gzip header does not match it");
    }
    pos += 2;
  }
  result.deflateAt = pos;

  z_stream stream = {};
  if (inflateInit2(&stream, -15) != Z_OK) return fail(pos, "zlib cannot be set up");
  std::size_t fed = pos;
  char buffer[65536];
  int status = Z_OK;
  for (;;) {
    if (stream.avail_in == 0 && fed < size) {
      const std::size_t chunk = std::min<std::size_t>(size - fed, std::size_t{1} << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      stream.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    result.raster.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_STREAM_END) break;
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed == size) {
      inflateEnd(&stream);
      return fail(size, "the gzip stream is cut: the file ends at byte " + std::to_string(size) +
                            " inside the compressed data");
    }
    if (status != Z_BUF_ERROR) {
      const std::string reason = stream.msg != nullptr ? stream.msg : "unknown fault";
      const std::size_t at = pos + stream.total_in;
      inflateEnd(&stream);
      return fail(at, "the compressed data are corrupt (zlib: " + reason + ")");
    }
  }
  const std::size_t end = pos + stream.total_in;
  inflateEnd(&stream);
  if (size - end < 8) {
    return fail(end,
                "the gzip stream is cut: its 8-byte trailer (CRC-32 and length) is missing, "
                "only " +
                    std::to_string(size - end) + " bytes follow the compressed data");
  }
  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(result.raster.data()), result.raster.size()));
  if (LittleEndian32(data, end) != crc) {
    return fail(end, "CRC-32 mismatch: the gzip trailer holds " +
                         HexNumber(LittleEndian32(data, end)) + ", the decompressed data give " +
                         HexNumber(crc));
  }
  const auto length = static_cast<std::uint32_t>(result.raster.size() & 0xffffffffu);
  if (LittleEndian32(data, end + 4) != length) {
    return fail(end + 4, "length mismatch: the gzip trailer holds " +
                             std::to_string(LittleEndian32(data, end + 4)) +
                             " bytes, the decompressed data are " +
                             std::to_string(result.raster.size()));
  }
  result.end = end + 8;
  return result;
}

// Where the cancellation's zero bytes may start: after whole blocks of compressed data first,
// then at the start of any other run of that many zero bytes.
std::vector<std::size_t> PaddingCandidates(std::string_view data, std::size_t start) {
  std::vector<std::size_t> found;
  const auto zeros = [&](std::size_t at) {
    for (std::size_t i = at; i < at + kCancelPadding; ++i) {
      if (data[i] != '\0') return false;
    }
    return true;
  };
  for (std::size_t at = start; at + kCancelPadding <= data.size(); at += kBlock) {
    if (zeros(at)) found.push_back(at);
  }
  for (std::size_t i = start; i < data.size();) {
    if (data[i] != '\0') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < data.size() && data[end] == '\0')
      ++end;
    if (end - i >= kCancelPadding && (i - start) % kBlock != 0) found.push_back(i);
    i = end;
  }
  return found;
}

// The job byte whose decoding gives byte `rasterOffset` of the deflate data at `deflateAt`.
std::size_t CompressedOffset(std::string_view data, std::size_t deflateAt,
                             std::size_t rasterOffset) {
  z_stream stream = {};
  if (inflateInit2(&stream, -15) != Z_OK) return deflateAt;
  std::size_t fed = deflateAt;
  std::size_t wanted = rasterOffset + 1;
  char buffer[65536];
  while (wanted > 0) {
    if (stream.avail_in == 0 && fed < data.size()) {
      const std::size_t chunk = std::min<std::size_t>(data.size() - fed, std::size_t{1} << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      stream.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = static_cast<uInt>(std::min(wanted, sizeof buffer));
    const int status = inflate(&stream, Z_NO_FLUSH);
    wanted -= std::min(wanted, sizeof buffer) - stream.avail_out;
    if (status != Z_OK) break;
  }
  const std::size_t consumed = stream.total_in;
  inflateEnd(&stream);
  return deflateAt + (consumed > 0 ? consumed - 1 : 0);
}

struct ColorSpace {
  std::uint32_t number;
  const char* name;
  std::uint32_t colors;
};

constexpr ColorSpace kColorSpaces[] = {
    {1, "RGB", 3},    {3, "Black", 1}, {6, "CMYK", 4},
    {18, "sGray", 1}, {19, "sRGB", 3}, {20, "AdobeRGB", 3},
};

std::optional<std::uint32_t> ColorsOf(std::uint32_t colorSpace) {
  for (const ColorSpace& space : kColorSpaces) {
    if (space.number == colorSpace) return space.colors;
  }
  if (colorSpace >= 48 && colorSpace <= 62) return colorSpace - 47;  // Device1 to Device15
  return std::nullopt;
}

// The fields of a page header against each other; the offset of the first field in conflict.
std::optional<std::pair<std::size_t, std::string>> CheckPageHeader(
    const Page& page, const std::vector<std::pair<std::string, std::string>>& settings) {
  const std::string_view header = page.header;
  if (header.substr(0, kPwgRaster.size()) != kPwgRaster) {
    return std::pair{0, "the header does not start with \"PwgRaster\" but " + Shown(header)};
  }
  const std::uint32_t bitsPerColor = BigEndian32(header, 384);
  const std::uint32_t colorOrder = BigEndian32(header, 396);
  const std::uint32_t numColors = BigEndian32(header, 420);
  const std::string space = ColorSpaceName(page.colorSpace);
  if (BigEndian32(header, 276) == 0 || BigEndian32(header, 280) == 0) {
    return std::pair{276, std::string("HWResolution is 0")};
  }
  if (bitsPerColor != 1 && bitsPerColor != 2 && bitsPerColor != 4 && bitsPerColor != 8 &&
      bitsPerColor != 16) {
    return std::pair{
        384, "BitsPerColor " + std::to_string(bitsPerColor) + " is none of 1, 2, 4, 8 and 16"};
  }
  if (colorOrder != 0) {
    return std::pair{
        396, "ColorOrder " + std::to_string(colorOrder) + ", but PWG raster pixels are chunky (0)"};
  }
  const std::optional<std::uint32_t> colors = ColorsOf(page.colorSpace);
  if (!colors) {
    return std::pair{
        400, "ColorSpace " + std::to_string(page.colorSpace) + " is not a PWG raster colour space"};
  }
  if (numColors != *colors) {
    return std::pair{420, "NumColors " + std::to_string(numColors) + " contradicts ColorSpace " +
                              std::to_string(page.colorSpace) + " (" + space + ", " +
                              std::to_string(*colors) + (*colors == 1 ? " colour)" : " colours)")};
  }
  if (page.bitsPerPixel != bitsPerColor * numColors) {
    return std::pair{388, "BitsPerPixel " + std::to_string(page.bitsPerPixel) +
                              " contradicts BitsPerColor " + std::to_string(bitsPerColor) +
                              " x NumColors " + std::to_string(numColors) + " = " +
                              std::to_string(bitsPerColor * numColors)};
  }
  if (page.bitsPerPixel > 8 && page.bitsPerPixel % 8 != 0) {
    return std::pair{388, "BitsPerPixel " + std::to_string(page.bitsPerPixel) +
                              " is not a whole number of bytes"};
  }
  const std::uint64_t lineBytes = (std::uint64_t{page.width} * page.bitsPerPixel + 7) / 8;
  if (page.bytesPerLine != lineBytes) {
    return std::pair{392, "BytesPerLine " + std::to_string(page.bytesPerLine) +
                              " contradicts Width " + std::to_string(page.width) +
                              " x BitsPerPixel " + std::to_string(page.bitsPerPixel) +
                              " / 8 = " + std::to_string(lineBytes)};
  }
  for (const auto& [name, value] : settings) {
    if (name != "RENDERMODE") continue;
    if ((value == "GRAYSCALE" && numColors != 1) || (value == "COLOR" && numColors == 1)) {
      return std::pair{400,
                       "ColorSpace " + space + " contradicts the PJL header's RENDERMODE=" + value};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ColorSpaceName(std::uint32_t colorSpace) {
  for (const ColorSpace& space : kColorSpaces) {
    if (space.number == colorSpace) return space.name;
  }
  if (colorSpace >= 48 && colorSpace <= 62) return "Device" + std::to_string(colorSpace - 47);
  return "";
}

CheckedJob CheckJob(std::string_view data, bool keepPixels) {
  CheckedJob checked;
  checked.size = data.size();
  const auto fail = [&](std::size_t offset, std::string message) {
    checked.problem = Problem{offset, std::move(message), std::nullopt};
    return std::move(checked);
  };

  // The PJL header: UEL, then "@PJL" lines up to the switch to PWG raster.
  if (data.substr(0, kUel.size()) != kUel) {
    return fail(0,
                "the job does not start with the universal exit language sequence "
                "<1b>%-12345X but " +
                    Shown(data));
  }
  std::size_t pos = kUel.size();
  for (;;) {
    if (pos >= data.size()) {
      return fail(pos, "the PJL header ends without the line \"" + std::string(kEnterLanguage) +
                           "\": the file ends at byte " + std::to_string(pos));
    }
    const std::size_t end = data.find('\n', pos);
    const std::string_view line =
        data.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.substr(0, 4) != "@PJL") {
      return fail(pos, "a line of the PJL header does not start with \"@PJL\": " + Shown(line));
    }
    if (end == std::string_view::npos) {
      return fail(data.size(),
                  "the PJL header's last line has no line feed: the file ends at "
                  "byte " +
                      std::to_string(data.size()));
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned c = Byte(line, i);
      if (c < 0x20 || c == 0x7f) {
        return fail(pos + i, "control byte " + Shown(line.substr(i, 1)) +
                                 " inside a line of the PJL header");
      }
    }
    if (line == kEnterLanguage) {
      pos = end + 1;
      break;
    }
    if (line.substr(0, 9) == "@PJL SET ") {
      const std::string_view setting = line.substr(9);
      const std::size_t equals = setting.find('=');
      checked.settings.emplace_back(setting.substr(0, equals), equals == std::string_view::npos
                                                                   ? std::string_view()
                                                                   : setting.substr(equals + 1));
    } else if (line.substr(0, 15) == "@PJL JOB NAME=\"" && line.size() >= 16 &&
               line.back() == '"') {
      checked.jobName = std::string(line.substr(15, line.size() - 16));
    }
    pos = end + 1;
  }
  checked.job.header = std::string(data.substr(0, pos));
  checked.gzipOffset = pos;

  // The gzip stream; a cancelled job has the zero bytes inside it.
  GzipResult gzip = CheckGzip(data, pos);
  std::string withoutPadding;
  if (gzip.problem) {
    std::optional<GzipResult> firstTry;
    for (const std::size_t at : PaddingCandidates(data, pos)) {
      std::string rest =
          std::string(data.substr(0, at)) + std::string(data.substr(at + kCancelPadding));
      GzipResult attempt = CheckGzip(rest, pos);
      if (!firstTry || !attempt.problem) {
        checked.cancelOffset = at;
        withoutPadding = std::move(rest);
        firstTry = std::move(attempt);
      }
      if (!firstTry->problem) break;
    }
    if (firstTry) gzip = std::move(*firstTry);
  }
  const std::string_view view = checked.cancelOffset ? std::string_view(withoutPadding) : data;
  const auto inFile = [&](std::size_t offset) {
    return checked.cancelOffset && offset >= *checked.cancelOffset ? offset + kCancelPadding
                                                                   : offset;
  };
  if (gzip.problem) {
    checked.problem = gzip.problem;
    checked.problem->offset = inFile(checked.problem->offset);
    if (checked.cancelOffset) {
      checked.problem->message += " (read with the " + std::to_string(kCancelPadding) +
                                  " zero bytes at byte " + std::to_string(*checked.cancelOffset) +
                                  " taken out, as in a cancelled job)";
    }
    return checked;
  }
  checked.gzipBytes = inFile(gzip.end) - pos;
  checked.trailerOffset = inFile(gzip.end);
  checked.job.trailer = std::string(view.substr(gzip.end));
  checked.job.gzip = std::string(view.substr(pos, gzip.end - pos));
  checked.job.raster = std::move(gzip.raster);
  const std::string& raster = checked.job.raster;
  const auto rasterFail = [&](std::size_t rasterOffset, std::string message) {
    checked.problem = Problem{inFile(CompressedOffset(view, gzip.deflateAt, rasterOffset)),
                              std::move(message), rasterOffset};
    return std::move(checked);
  };

  // The raster stream: "RaS2", then pages.
  if (!raster.empty()) {
    if (raster.substr(0, 4) != "RaS2") {
      return rasterFail(0, "the raster stream does not start with the sync word \"RaS2\" but " +
                               Shown(std::string_view(raster).substr(0, 4)));
    }
    std::size_t at = 4;
    while (at < raster.size()) {
      const std::string number = "page " + std::to_string(checked.job.pages.size() + 1);
      if (raster.size() - at < kPageHeaderSize) {
        return rasterFail(at, checked.job.pages.empty()
                                  ? number + ": its 1796-byte header is cut after " +
                                        std::to_string(raster.size() - at) + " bytes"
                                  : std::to_string(raster.size() - at) +
                                        " bytes follow the "
                                        "lines of page " +
                                        std::to_string(checked.job.pages.size()) +
                                        ", too few for a page header");
      }
      Page page;
      page.rasterOffset = at;
      page.header = raster.substr(at, kPageHeaderSize);
      page.width = BigEndian32(page.header, 372);
      page.height = BigEndian32(page.header, 376);
      page.bitsPerPixel = BigEndian32(page.header, 388);
      page.bytesPerLine = BigEndian32(page.header, 392);
      page.colorSpace = BigEndian32(page.header, 400);
      if (const auto conflict = CheckPageHeader(page, checked.settings)) {
        return rasterFail(at + conflict->first, number + " header: " + conflict->second);
      }
      // Runs count whole pixels, or bytes when a pixel is smaller than a byte.
      const std::uint32_t unit = page.bitsPerPixel >= 8 ? page.bitsPerPixel / 8 : 1;
      const std::size_t records = at + kPageHeaderSize;
      const std::string_view rest = std::string_view(raster).substr(records);
      std::size_t used = 0;
      std::string reason;
      std::vector<std::size_t> starts;
      const bool ok = DecodeLineRecords(rest, page.bytesPerLine / unit, unit, page.height,
                                        &page.pixels, &used, &page.records, &reason, &starts);
      if (!ok) {
        // A page short of lines runs into the next page's header: say so.
        for (const std::size_t start : starts) {
          if (rest.substr(start, kPwgRaster.size()) != kPwgRaster ||
              rest.size() - start < kPageHeaderSize) {
            continue;
          }
          std::string pixels;
          std::size_t upTo = 0;
          std::string shortBy;
          DecodeLineRecords(rest.substr(0, start), page.bytesPerLine / unit, unit, page.height,
                            &pixels, &upTo, nullptr, &shortBy);
          return rasterFail(records + start, number + ": " + shortBy +
                                                 "; a page header follows them at raster byte " +
                                                 std::to_string(records + start));
        }
        return rasterFail(records + used, number + ": " + reason);
      }
      page.encodedBytes = used;
      if (!keepPixels) page.pixels = std::string();
      checked.job.pages.push_back(std::move(page));
      at = records + used;
    }
  }

  // The PJL trailer: UEL, the end-of-job line when the job has a name, UEL, LF, nothing more.
  std::size_t t = gzip.end;
  if (t == view.size()) {
    return fail(inFile(t),
                "the PJL trailer is missing: the file ends right after the gzip "
                "stream, at byte " +
                    std::to_string(inFile(t)));
  }
  if (view.substr(t, kUel.size()) != kUel) {
    return fail(inFile(t), "the gzip stream is followed by " + Shown(view.substr(t)) +
                               " instead of the PJL trailer <1b>%-12345X");
  }
  t += kUel.size();
  if (view.substr(t, 4) == "@PJL") {
    const std::size_t end = view.find('\n', t);
    const std::string_view line = view.substr(t, end == std::string_view::npos ? end : end - t);
    if (end == std::string_view::npos || line.substr(0, 15) != "@PJL EOJ NAME=\"" ||
        line.size() < 16 || line.back() != '"') {
      return fail(inFile(t),
                  "the PJL trailer's line is not @PJL EOJ NAME=\"...\" ended by a line "
                  "feed: " +
                      Shown(line, 40));
    }
    checked.eojName = std::string(line.substr(15, line.size() - 16));
    t = end + 1;
  }
  if (view.substr(t, kUel.size()) != kUel) {
    return fail(inFile(t),
                "the PJL trailer lacks its second <1b>%-12345X; found " + Shown(view.substr(t)));
  }
  t += kUel.size();
  if (t >= view.size() || view[t] != '\n') {
    return fail(inFile(t), "the PJL trailer does not end with a line feed");
  }
  ++t;
  if (t != view.size()) {
    return fail(inFile(t), std::to_string(view.size() - t) +
                               (view.size() - t == 1 ? " byte follows" : " bytes follow") +
                               " the PJL trailer: " + Shown(view.substr(t)));
  }
  if (checked.jobName != checked.eojName) {
    return fail(checked.trailerOffset,
                "the trailer's end of job " +
                    (checked.eojName ? "NAME=\"" + *checked.eojName + "\"" : std::string("line")) +
                    " does not match the header's JOB " +
                    (checked.jobName ? "NAME=\"" + *checked.jobName + "\"" : std::string("line")) +
                    (checked.jobName ? "" : " (there is none)"));
  }
  return checked;
}

}  // namespace velmora::jobreader
