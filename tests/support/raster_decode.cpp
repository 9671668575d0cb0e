// Test-side readers of the printer stream.
#include "tests/support/raster_decode.h"

#include <cups/raster.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace velmora::test {

// Forwards to the job reader with nullptr for the output that sits between `consumed` and `error`,
// so only the decoded pixels, the bytes used and any error message come back to the caller.
bool DecodeLineRecords(std::string_view records, std::uint32_t width, std::uint32_t bpp,
                       std::uint32_t lines, std::string* pixels, std::size_t* consumed,
                       std::string* error) {
  return jobreader::DecodeLineRecords(records, width, bpp, lines, pixels, consumed, nullptr, error);
}

// Forwards to jobreader::ReadRasterStream, which fills one Page per page with its header fields
// and decoded pixels and names the problem in `error` when it stops.
bool DecodeRasterStream(std::string_view raw, std::vector<RasterPage>* pages, std::string* error) {
  return jobreader::ReadRasterStream(raw, pages, error);
}

namespace {

// A read cursor over an in-memory stream, moved on by ReadMemory; the viewed bytes must outlive
// the cups_raster_t that reads through it.
struct MemoryReader {
  std::string_view data;
  std::size_t pos = 0;
};

// The read callback given to cupsRasterOpenIO: it copies at most `length` bytes from the cursor
// and returns the count. It returns 0 once the data are used up, and libcups takes that as the end
// of the stream. Example: with 10 bytes left and length 4096 it returns 10, and the next call
// returns 0.
ssize_t ReadMemory(void* context, unsigned char* buffer, size_t length) {
  auto* reader = static_cast<MemoryReader*>(context);
  const std::size_t count = std::min(length, reader->data.size() - reader->pos);
  std::memcpy(buffer, reader->data.data() + reader->pos, count);
  reader->pos += count;
  return static_cast<ssize_t>(count);
}

}  // namespace

// Opens the stream, reads a single header and closes it again. A stream holding only "RaS2", or a
// header libcups refuses, makes cupsRasterReadHeader2 return 0, and this function then returns
// false.
bool CupsReadHeader(std::string_view raw, cups_page_header2_t* header) {
  MemoryReader reader{raw};
  cups_raster_t* raster = cupsRasterOpenIO(ReadMemory, &reader, CUPS_RASTER_READ);
  if (raster == nullptr) return false;
  const bool read = cupsRasterReadHeader2(raster, header) != 0;
  cupsRasterClose(raster);
  return read;
}

bool CupsDecodeRasterStream(std::string_view raw, std::vector<RasterPage>* pages,
                            std::string* error) {
  MemoryReader reader{raw};
  cups_raster_t* stream = cupsRasterOpenIO(ReadMemory, &reader, CUPS_RASTER_READ);
  if (stream == nullptr) {
    *error = "cupsRasterOpenIO refused the stream";
    return false;
  }
  cups_page_header2_t header;
  // The loop stops at the first header libcups cannot read, and the clean end of the stream is
  // such a point. A stream that ends between pages therefore gives true, with the pages read so
  // far.
  while (cupsRasterReadHeader2(stream, &header) != 0) {
    RasterPage page;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.bitsPerPixel = header.cupsBitsPerPixel;
    page.bytesPerLine = header.cupsBytesPerLine;
    page.colorSpace = static_cast<std::uint32_t>(header.cupsColorSpace);
    // One buffer of BytesPerLine bytes is reused for every line and appended each time, so a
    // page's pixels come to Height x BytesPerLine bytes. Example: a 6 x 3 page at 24 bits gives 3
    // x 18 = 54.
    std::string line(header.cupsBytesPerLine, '\0');
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      // The page number in the message counts from 1 (the pages already stored plus one); the line
      // index counts from 0.
      if (cupsRasterReadPixels(stream, reinterpret_cast<unsigned char*>(line.data()),
                               header.cupsBytesPerLine) != header.cupsBytesPerLine) {
        *error = "cupsRasterReadPixels failed on page " + std::to_string(pages->size() + 1) +
                 " line " + std::to_string(y);
        cupsRasterClose(stream);
        return false;
      }
      page.pixels += line;
    }
    pages->push_back(std::move(page));
  }
  cupsRasterClose(stream);
  return true;
}

bool Gunzip(std::string_view data, std::string* out, std::size_t* consumed, std::string* error) {
  if (jobreader::Inflate(data, out, consumed)) return true;
  *error = "the gzip stream is damaged or incomplete";
  return false;
}

std::string Gzip(std::string_view data) {
  z_stream stream = {};
  // Window bits 31 (15 plus 16) ask zlib for a gzip wrapper, with its header and CRC-32 trailer,
  // instead of a zlib wrapper.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the most deflate can emit for this input. The 64 extra bytes give room, so
  // that one Z_FINISH call writes the whole stream and total_out is its full length.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

bool SplitPrinterJob(std::string_view out, PrinterJob* job, std::string* error) {
  jobreader::Job parts;
  const bool ok = jobreader::SplitJob(out, &parts, error);
  // The parts are moved out even when SplitJob fails, so a caller can still look at what was found
  // before the problem.
  job->header = std::move(parts.header);
  job->gzip = std::move(parts.gzip);
  job->trailer = std::move(parts.trailer);
  job->raster = std::move(parts.raster);
  return ok;
}

std::string Hex(std::string_view bytes, std::size_t limit) {
  std::string text;
  // Each item "%02X " takes three characters plus the terminating NUL.
  char item[4];
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    std::snprintf(item, sizeof item, "%02X ", static_cast<unsigned char>(bytes[i]));
    text += item;
  }
  // Example: 100 bytes with the default limit of 64 give 64 hex items followed by "...".
  if (bytes.size() > limit) text += "...";
  return text;
}

}  // namespace velmora::test
