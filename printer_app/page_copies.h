// Uncollated copies of the page being printed: its lines are kept, as they are sent, in an
// unnamed file of the temporary folder (stream/unnamed_file.h), and sent again from there for
// every further copy, so each page is read from the client once however many copies are made.
// The file holds one page at a time and vanishes however the application ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::app {

class PageCopies {
 public:
  PageCopies() = default;
  PageCopies(const PageCopies&) = delete;
  PageCopies& operator=(const PageCopies&) = delete;
  ~PageCopies();

  /// Begin: starts keeping a new page: the file made on first use in `directory`, emptied.
  ///   returns: false with errno set when the file cannot be made or emptied.
  [[nodiscard]] bool Begin(const char* directory);
  /// Keep: appends whole lines of the page.
  ///   returns: false with errno set when they cannot be written.
  [[nodiscard]] bool Keep(std::span<const std::uint8_t> lines);
  /// Rewind: the next ReadBack starts at the page's first byte.
  [[nodiscard]] bool Rewind();
  /// ReadBack: fills `into` with the page's next bytes.
  ///   returns: false with errno set (EIO when the file ends early) when it cannot.
  [[nodiscard]] bool ReadBack(std::span<std::uint8_t> into);

 private:
  int fd_ = -1;
};

}  // namespace velmora::app
