// The job record: where the pages come from, the printer options as inner values and
// numbers, and the paper and raster sizes. The entry point zero-fills it, the command line
// sets its first three fields, LoadJobSettings fills the rest; afterwards it is only read.
#pragma once

#include <cstdint>
#include <cstdio>

namespace velmora {

struct RcInfo;

struct JobSettings {
  std::FILE* input;           // stream of PPM pages: standard input or the named file
  const char* paperInfoPath;  // argument after "-pi" (not copied)
  const char* rcPath;         // argument after "-rc" (not copied)
  std::int16_t mediaType;     // MediaType inner value
  std::int16_t resolution;    // KXResolution: 1 Normal, 2 Fine
  std::int16_t paperSize;     // PageSize inner value, the paper code
  std::int16_t paperWidth;    // points, from PaperDimension
  std::int16_t paperHeight;   // points, from PaperDimension
  std::int16_t pixelWidth;    // raster pixels per line, from the paper-info file
  std::int16_t pixelHeight;   // raster lines, from the paper-info file
  std::int32_t bytesPerLine;  // 3 x pixelWidth
  std::int16_t inputSlot;
  std::int16_t copies;
  std::int16_t colorMode;  // KXMonoColor: 2 Auto, 1 FullColor, 0 Mono
  std::int16_t collate;    // 0 off, 1 on
  std::int16_t colorMatching;
  std::int16_t enhanceBlackPrint;
  std::int16_t improveOutput;
  std::int16_t brightness;
  std::int16_t contrast;
  std::int16_t redKey;
  std::int16_t greenKey;
  std::int16_t blueKey;
  std::int16_t duplex;  // 0 none, 1 tumble, 2 no tumble
  std::int16_t tonerSave;
  std::int16_t gray;
  std::int16_t skipBlank;    // KXSkipBlank: 1 leaves white pages out, 0 prints them
  std::int32_t dotsPerInch;  // the printer model's resolution, both directions
};

/// True for a mono job (KXMonoColor "Mono"); every other value prints colour.
inline bool IsMonoJob(const JobSettings& settings) {
  return settings.colorMode == 0;
}

/// LoadJobSettings: reads the rc file into the process's option table, then builds the rest
/// of `settings` from it and the paper files.
///   returns: 0, or the already reported code of the first step that failed
///            (1, 5, 6, 7, 13 or 14).
[[nodiscard]] int LoadJobSettings(JobSettings* settings);

/// SetOptionFields: copies the option table's inner values and numbers into `settings`:
/// every field but input, the two paths, the paper and raster sizes and the resolution.
void SetOptionFields(const RcInfo* pRcInfo, JobSettings* settings);

/// BuildJobSettings: copies the option table's inner values and numbers into `settings`
/// (SetOptionFields), then reads the printer's model file (its resolution), the paper-info file and
/// the paper geometry files and sets bytesPerLine.
///   returns: 0, or the already reported code of the reader that failed (1 or 8 for the model
///            file, see ReadPrinterModel).
[[nodiscard]] int BuildJobSettings(const RcInfo* pRcInfo, JobSettings* settings);

/// ReadPrinterModel: takes the resolution of the printer's model from model.conf in its model
/// folder into dotsPerInch (0 when no printers folder holds the printer: the paper files then
/// fail, and are not checked against a resolution).
///   returns: 0; 1 when model.conf exists but cannot be read ("Error: <path> :cannot open
///            file !!"); 8 when it is malformed ("Error: <printer>: this model is not
///            supported !!").
[[nodiscard]] int ReadPrinterModel(const RcInfo* pRcInfo, JobSettings* settings);

}  // namespace velmora
