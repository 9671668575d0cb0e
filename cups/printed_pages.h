// Counts the pages of a printer job as it passes on to the printer: the PJL header up to its
// "@PJL ENTER LANGUAGE=PWGRASTER" line, then the gzip stream, inflated as it comes, whose PWG
// raster stream is walked record by record without decoding a pixel, then the trailer, which
// is passed over. A page counts once the last of its line records has passed, so the count
// is what the printer has received, whatever the job's copies, skipped blank pages, faults
// or cancellation made of the document.
//
// A cancelled job holds 5768 zero bytes after whole 1024-byte blocks of its gzip stream (or
// right before it). Zero bytes at a block boundary are held back until either that many have
// come, which are passed over once, or another byte shows them to be compressed data.
//
// Memory is bounded (the inflate window, one buffer of inflated bytes, one page header); no
// size read from the job is used to allocate anything.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "raster/page_header.h"

namespace velmora::cups {

class PrintedPageCounter {
 public:
  PrintedPageCounter();
  ~PrintedPageCounter();
  PrintedPageCounter(const PrintedPageCounter&) = delete;
  PrintedPageCounter& operator=(const PrintedPageCounter&) = delete;

  /// Feed: takes the next bytes of the job, as they were sent on.
  ///   returns: the number of pages completed by them, or -1 when the bytes are not a
  ///            printer job this counter can follow (error() says why, pages() counts the
  ///            pages completed before; every later call returns -1 too).
  int Feed(std::span<const std::uint8_t> bytes);

  int pages() const { return pages_; }
  /// True once the gzip stream has ended.
  bool streamEnded() const { return part_ == Part::kTrailer; }
  const std::string& error() const { return error_; }

 private:
  enum class Part { kPjlHeader, kGzip, kTrailer, kFailed };
  enum class Raster { kSync, kHeader, kLineRepeat, kRunControl, kRunData };

  int Fail(const std::string& why);
  void TakePjlHeader(std::span<const std::uint8_t>* bytes);
  bool TakeGzip(std::span<const std::uint8_t>* bytes, int* completed);
  bool Inflate(std::span<const std::uint8_t> bytes, int* completed);
  bool WalkRaster(std::span<const std::uint8_t> bytes, int* completed);
  bool BeginPage();

  Part part_ = Part::kPjlHeader;
  std::string headerTail_;  // the last bytes of the PJL header, to find its last line
  std::size_t headerBytes_ = 0;

  z_stream inflater_ = {};
  bool inflaterReady_ = false;
  std::uint64_t gzipOffset_ = 0;  // bytes of the gzip part taken so far, padding included
  bool paddingPassed_ = false;
  std::size_t zerosHeld_ = 0;  // zero bytes held back at a block boundary: possibly padding
  std::array<std::uint8_t, 64 * 1024> inflated_ = {};

  Raster raster_ = Raster::kSync;
  std::size_t partFill_ = 0;  // bytes of the sync word or page header taken so far
  std::array<std::uint8_t, kPageHeaderSize> header_ = {};
  std::uint32_t bytesPerPixel_ = 0;
  std::uint32_t width_ = 0;       // pixels per line
  std::uint32_t linesLeft_ = 0;   // lines of the page not yet covered by a record
  std::uint32_t lineCount_ = 0;   // lines the current record stands for
  std::uint32_t pixelsLeft_ = 0;  // pixels of the current record's line not yet covered
  std::uint64_t skip_ = 0;        // pixel bytes of the current run still to pass

  int pages_ = 0;
  std::string error_;
};

}  // namespace velmora::cups
