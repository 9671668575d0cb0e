// PDF and PostScript documents: Ghostscript renders each page at the printer's resolution,
// exactly at the page raster of the job's page size (as the CUPS driver renders them), and the
// pages go straight into the raster callbacks. A document Ghostscript cannot read aborts the
// job with Ghostscript's own reason.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string>

namespace velmora::app {

/// Registers the filter for application/pdf and application/postscript.
void AddDocumentFilters(pappl_system_t* system);

/// Reads a stream of PPM pages (P6, 8 bits, comments allowed in the header), as Ghostscript
/// writes them, from a descriptor. While it waits for data it asks `stop` (when given) every
/// 100 ms whether to give up; a read given up on ends as an error, stopped() true.
class PpmReader {
 public:
  explicit PpmReader(int fd, bool (*stop)(void*) = nullptr, void* context = nullptr)
      : fd_(fd), stop_(stop), context_(context) {}
  enum class Result { kPage, kEnd, kError };
  /// Reads the next page header; `width` and `height` receive its size.
  Result NextPage(int* width, int* height);
  /// Reads exactly `size` bytes of the page's raster. False at an early end or a read error.
  bool Read(unsigned char* buffer, std::size_t size);
  const std::string& error() const { return error_; }
  bool stopped() const { return stopped_; }

 private:
  int Get();  // the next byte, or -1 at the end
  bool Token(std::string* token);
  int fd_;
  bool (*stop_)(void*);
  void* context_;
  bool stopped_ = false;
  unsigned char buffer_[65536];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string error_;
};

}  // namespace velmora::app
