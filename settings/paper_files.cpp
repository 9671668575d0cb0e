// Paper file readers. Numbers are decimal integers written as scanf's "%d" reads them: an
// optional sign, then digits up to the first non-digit; a number too long for a long saturates
// and stays out of every range.
#include "settings/paper_files.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "settings/scoped_file.h"

namespace velmora {
namespace {

// The raster sizes of a page that the filter can hold and print.
constexpr long kMaxRasterSide = INT16_MAX;
constexpr long long kMaxPageBytes = INT32_MAX;

bool IsSpace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

void SkipSpace(std::FILE* file) {
  int c;
  while ((c = std::getc(file)) != EOF && IsSpace(c)) {
  }
  if (c != EOF) std::ungetc(c, file);
}

// Reads one word of at most `maxLength` characters into `word` (which holds maxLength + 1).
// Fails at the end of input before a word and for a longer word; the character that ends
// the word is left in the stream.
bool ReadWord(std::FILE* file, char* word, int maxLength) {
  SkipSpace(file);
  int length = 0;
  int c;
  while ((c = std::getc(file)) != EOF && !IsSpace(c)) {
    if (length == maxLength) return false;
    word[length++] = static_cast<char>(c);
  }
  if (c != EOF) std::ungetc(c, file);
  word[length] = '\0';
  return length > 0;
}

// magnitude x 10 + digit, saturating at LONG_MAX.
long AppendDigit(long magnitude, int digit) {
  return magnitude > (LONG_MAX - digit) / 10 ? LONG_MAX : magnitude * 10 + digit;
}

// Reads one decimal integer from `file`.
bool ReadInteger(std::FILE* file, long* value) {
  SkipSpace(file);
  int c = std::getc(file);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(file);
  }
  if (!IsDigit(c)) {
    if (c != EOF) std::ungetc(c, file);
    return false;
  }
  long magnitude = 0;
  for (; IsDigit(c); c = std::getc(file))
    magnitude = AppendDigit(magnitude, c - '0');
  if (c != EOF) std::ungetc(c, file);
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The same integer syntax on a line in memory; advances `cursor` past the number.
bool ParseInteger(const char** cursor, long* value) {
  const char* p = *cursor;
  while (IsSpace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p)) return false;
  long magnitude = 0;
  for (; IsDigit(*p); ++p)
    magnitude = AppendDigit(magnitude, *p - '0');
  *value = negative ? -magnitude : magnitude;
  *cursor = p;
  return true;
}

// The resolution a header word names: "600dpi" (any case of "dpi") gives 600; 0 when the word
// is not of that form.
long ResolutionWord(const char* word) {
  const std::size_t length = std::strlen(word);
  if (length < 4 || strcasecmp(word + length - 3, "dpi") != 0) return 0;
  long value = 0;
  for (const char* p = word; p < word + length - 3; ++p) {
    if (!IsDigit(*p)) return 0;
    value = AppendDigit(value, *p - '0');
  }
  return value;
}

// Parses a geometry line that belongs to a page size: its name word, then `count` integers
// into `values`. False when the name word is too long or a number is missing.
bool ParseGeometryLine(const char* line, int count, long* values) {
  std::size_t nameLength = 0;
  while (line[nameLength] != '\0' && !IsSpace(static_cast<unsigned char>(line[nameLength]))) {
    ++nameLength;
  }
  if (nameLength > static_cast<std::size_t>(kGeometryNameWordMax)) return false;
  const char* cursor = line + nameLength;
  for (int i = 0; i < count; ++i) {
    if (!ParseInteger(&cursor, &values[i])) return false;
  }
  return true;
}

}  // namespace

int PageSizeIndex(const char* word) {
  const char* colon = std::strchr(word, ':');
  if (colon == nullptr) return -1;
  const std::string_view name(word, static_cast<std::size_t>(colon - word));
  for (int i = 0; i < kPageSizeCount; ++i) {
    if (name == kPageSizeChoices.names[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

bool IsPrintableRaster(long width, long height) {
  return width >= 0 && width <= kMaxRasterSide && height >= 0 && height <= kMaxRasterSide &&
         3LL * width * height <= kMaxPageBytes;
}

namespace {

// Reads the four header words; notes the resolution that they name.
bool ReadHeader(std::FILE* file, PaperInfoFile* out) {
  char word[kPaperInfoHeaderWordMax + 1];
  for (int i = 0; i < 4; ++i) {
    if (!ReadWord(file, word, kPaperInfoHeaderWordMax)) return false;
    const long resolution = ResolutionWord(word);
    if (resolution == 0) continue;
    const int named = resolution > INT32_MAX ? INT32_MAX : static_cast<int>(resolution);
    out->resolution = out->resolution == 0 || out->resolution == named ? named : -1;
  }
  SkipSpace(file);
  return true;
}

// Reads the records up to the end of the file (true), up to the record of `only` (true), or
// up to the first record that does not parse (false).
bool ReadRecords(std::FILE* file, int only, PaperInfoFile* out) {
  char word[kPaperInfoNameWordMax + 1];
  while (!std::feof(file)) {
    long width = 0;
    long height = 0;
    if (!ReadWord(file, word, kPaperInfoNameWordMax) || !ReadInteger(file, &width) ||
        !ReadInteger(file, &height)) {
      return false;
    }
    SkipSpace(file);
    const int index = PageSizeIndex(word);
    if (index < 0) continue;
    const auto at = static_cast<std::size_t>(index);
    if (out->state[at] == RecordState::kFound) continue;
    out->state[at] = RecordState::kFound;
    out->width[at] = width;
    out->height[at] = height;
    if (index == only) return true;
  }
  return true;
}

}  // namespace

void ReadPaperInfoFile(const char* path, int only, PaperInfoFile* out) {
  *out = PaperInfoFile{};
  ScopedFile file(path);
  if (file.get() == nullptr) return;
  out->opened = true;
  // The end of the file is tested before the header too, but nothing has been read then.
  out->headerRead = ReadHeader(file.get(), out);
  const bool complete = out->headerRead && ReadRecords(file.get(), only, out);
  // A page size without a record is missing, or malformed when the usable part ended early.
  const RecordState notFound = complete ? RecordState::kAbsent : RecordState::kMalformed;
  for (RecordState& state : out->state) {
    if (state != RecordState::kFound) state = notFound;
  }
}

void ReadGeometryFile(const char* path, int numbers, int only, GeometryFile* out) {
  *out = GeometryFile{};
  ScopedFile file(path);
  if (file.get() == nullptr) return;
  out->opened = true;
  char line[kGeometryLineSize];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    if (char* newline = std::strchr(line, '\n'); newline != nullptr) *newline = '\0';
    const int index = PageSizeIndex(line);
    if (index < 0 || out->state[static_cast<std::size_t>(index)] != RecordState::kAbsent) continue;
    long values[4] = {};
    const bool parsed = ParseGeometryLine(line, numbers, values);
    out->state[static_cast<std::size_t>(index)] =
        parsed ? RecordState::kFound : RecordState::kMalformed;
    for (int i = 0; i < numbers; ++i)
      out->values[static_cast<std::size_t>(index)][static_cast<std::size_t>(i)] = values[i];
    if (index == only) return;
  }
}

PageSizeFault PaperInfoFault(const PaperInfoFile& file, int index, int resolution) {
  if (!file.opened) return PageSizeFault::kPaperInfoUnreadable;
  if (!file.headerRead) return PageSizeFault::kPaperInfoMalformed;
  if (resolution != 0 && file.resolution != 0 && file.resolution != resolution) {
    return PageSizeFault::kResolutionMismatch;
  }
  const auto at = static_cast<std::size_t>(index);
  switch (file.state[at]) {
    case RecordState::kAbsent:
      return PageSizeFault::kNoPaperInfoRecord;
    case RecordState::kMalformed:
      return PageSizeFault::kPaperInfoMalformed;
    case RecordState::kFound:
      break;
  }
  return IsPrintableRaster(file.width[at], file.height[at]) ? PageSizeFault::kNone
                                                            : PageSizeFault::kRasterNotPrintable;
}

PageSizeFault GeometryFault(const GeometryFile& imagingArea, const GeometryFile& paperDimension,
                            int index) {
  const auto at = static_cast<std::size_t>(index);
  if (!imagingArea.opened) return PageSizeFault::kImagingAreaUnreadable;
  if (imagingArea.state[at] == RecordState::kMalformed) {
    return PageSizeFault::kImagingAreaLineMalformed;
  }
  if (!paperDimension.opened) return PageSizeFault::kPaperDimensionUnreadable;
  switch (paperDimension.state[at]) {
    case RecordState::kAbsent:
      // Without its paper size a page header would announce a 0 x 0 point page, so a missing
      // PaperDimension line is refused whatever ImagingArea holds.
      return PageSizeFault::kNoPaperDimensionLine;
    case RecordState::kMalformed:
      return PageSizeFault::kPaperDimensionLineMalformed;
    case RecordState::kFound:
      break;
  }
  return PageSizeFault::kNone;
}

int FilterStatusOf(PageSizeFault fault) {
  switch (fault) {
    case PageSizeFault::kNone:
      return 0;
    case PageSizeFault::kPaperInfoUnreadable:
    case PageSizeFault::kImagingAreaUnreadable:
    case PageSizeFault::kPaperDimensionUnreadable:
      return 1;
    case PageSizeFault::kPaperInfoMalformed:
    case PageSizeFault::kResolutionMismatch:
    case PageSizeFault::kRasterNotPrintable:
      return 6;
    case PageSizeFault::kNoPaperInfoRecord:
    case PageSizeFault::kNoPaperDimensionLine:
      return 7;
    case PageSizeFault::kImagingAreaLineMalformed:
      return 13;
    case PageSizeFault::kPaperDimensionLineMalformed:
      return 14;
  }
  return 1;
}

const char* PageSizeFaultText(PageSizeFault fault) {
  switch (fault) {
    case PageSizeFault::kNone:
      return "can be printed";
    case PageSizeFault::kPaperInfoUnreadable:
      return "the paper-info file cannot be opened";
    case PageSizeFault::kPaperInfoMalformed:
      return "the paper-info file is malformed before its record";
    case PageSizeFault::kResolutionMismatch:
      return "the paper-info file names another resolution than the model's";
    case PageSizeFault::kNoPaperInfoRecord:
      return "the paper-info file has no record for it";
    case PageSizeFault::kRasterNotPrintable:
      return "its raster in the paper-info file cannot be printed (negative, over 32767 "
             "pixels, or over 2^31 - 1 bytes)";
    case PageSizeFault::kImagingAreaUnreadable:
      return "inf/ImagingArea cannot be opened";
    case PageSizeFault::kImagingAreaLineMalformed:
      return "its inf/ImagingArea line is malformed";
    case PageSizeFault::kPaperDimensionUnreadable:
      return "inf/PaperDimension cannot be opened";
    case PageSizeFault::kNoPaperDimensionLine:
      return "inf/PaperDimension has no line for it";
    case PageSizeFault::kPaperDimensionLineMalformed:
      return "its inf/PaperDimension line is malformed";
  }
  return "unknown fault";
}

}  // namespace velmora
