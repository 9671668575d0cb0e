// The printer's three paper files, read with one set of rules by every program: the
// paper-info file (the page raster of each page size, in pixels), ImagingArea (the imageable
// area, in points) and PaperDimension (the paper size, in points).
//
// A record or line belongs to a page size when its first word starts with exactly the
// page-size name followed by a colon ("A4:" and "A4:x" belong to A4; "A4" and "A4Rotated:" do
// not); the first one of a page size counts. The paper-info file is a stream of white-space
// separated words: four header words, then records of a name word and two decimal integers; a
// record that does not parse ends the file's usable part, so the page sizes after it are
// malformed. ImagingArea and PaperDimension are read line by line and nothing in a line is
// normalised. Every read is bounded: a word longer than its limit is a format error of its file,
// and memory does not grow with the file.
#pragma once

#include <array>
#include <cstdint>

#include "src_header/kxfiletool.h"

namespace velmora {

inline constexpr int kPaperInfoHeaderWordMax = 63;  // characters of a header word
inline constexpr int kPaperInfoNameWordMax = 1024;  // characters of a record's name word
inline constexpr int kGeometryNameWordMax = 255;    // characters of a geometry line's name
inline constexpr int kGeometryLineSize = 1024;      // one read takes at most 1023 characters

/// What a paper file says about one page size.
enum class RecordState : std::uint8_t {
  kAbsent,     // no record or line for it
  kFound,      // its record or line, with all its numbers
  kMalformed,  // its line lacks a number, or (paper-info) the file stops parsing before it
};

/// The paper-info file.
struct PaperInfoFile {
  bool opened = false;      // false: the file cannot be opened (nothing else is set)
  bool headerRead = false;  // its four header words were read
  int resolution = 0;       // dots per inch named by a header word "<n>dpi"; 0: none; -1: two
                            // such words disagree
  std::array<RecordState, kPageSizeCount> state{};
  std::array<long, kPageSizeCount> width{};  // pixels, where kFound (saturated to long)
  std::array<long, kPageSizeCount> height{};
};

/// ReadPaperInfoFile: reads the paper-info file `path` into `out`, in the option table's page
/// size order. With `only` a page-size index, reading stops at that page size's record (the
/// records after it are never read); with -1 the whole usable part is read.
void ReadPaperInfoFile(const char* path, int only, PaperInfoFile* out);

/// IsPrintableRaster: true when a page of `width` x `height` pixels fits the filter: both at
/// least 0, at most 32767, and 3 x width x height at most 2^31 - 1 bytes.
[[nodiscard]] bool IsPrintableRaster(long width, long height);

/// ImagingArea (4 numbers a line: left, bottom, right, top) or PaperDimension (2 numbers:
/// width, height).
struct GeometryFile {
  bool opened = false;
  std::array<RecordState, kPageSizeCount> state{};
  std::array<std::array<long, 4>, kPageSizeCount> values{};
};

/// ReadGeometryFile: reads `path`, whose lines carry `numbers` integers (4 or 2), into `out`.
/// With `only` a page-size index, reading stops at that page size's first line.
void ReadGeometryFile(const char* path, int numbers, int only, GeometryFile* out);

/// PageSizeIndex: the page-size index that `word` belongs to ("A4:" -> 0), or -1.
[[nodiscard]] int PageSizeIndex(const char* word);

/// Why a page size cannot be printed, in the order the filter meets the causes.
enum class PageSizeFault : std::uint8_t {
  kNone,
  kPaperInfoUnreadable,          // the paper-info file cannot be opened
  kPaperInfoMalformed,           // fewer than four header words, or a record before the page
                                 // size's that is not a name and two numbers
  kResolutionMismatch,           // a header word "<n>dpi" names another resolution
  kNoPaperInfoRecord,            // no record for the page size
  kRasterNotPrintable,           // its raster is negative, over 32767 or over 2^31 - 1 bytes
  kImagingAreaUnreadable,        // ImagingArea cannot be opened
  kImagingAreaLineMalformed,     // its line lacks a number
  kPaperDimensionUnreadable,     // PaperDimension cannot be opened
  kNoPaperDimensionLine,         // no line for the page size (whatever ImagingArea says)
  kPaperDimensionLineMalformed,  // its line lacks the width or the height
};

/// PaperInfoFault: what keeps page size `index` from being printed by the paper-info file
/// `file`, read for a model printing at `resolution` dpi (0: the resolution is not checked).
[[nodiscard]] PageSizeFault PaperInfoFault(const PaperInfoFile& file, int index, int resolution);

/// GeometryFault: the same for the two geometry files (`paperDimension` is not looked at when
/// `imagingArea` already fails, as the filter never opens it then).
[[nodiscard]] PageSizeFault GeometryFault(const GeometryFile& imagingArea,
                                          const GeometryFile& paperDimension, int index);

/// FilterStatusOf: the filter's exit status for `fault` (1, 6, 7, 13 or 14; 0 for kNone).
[[nodiscard]] int FilterStatusOf(PageSizeFault fault);

/// PageSizeFaultText: one line that says what is wrong, for the programs around the filter.
[[nodiscard]] const char* PageSizeFaultText(PageSizeFault fault);

}  // namespace velmora
