// Job settings: the option table and the paper files turned into the JobSettings record.
// Option fields are set before any paper file is opened; bytesPerLine only once both paper
// readers have succeeded.
#include "settings/job_settings.h"

#include <cstdio>

#include "settings/error_report.h"
#include "settings/model_file.h"
#include "settings/paper_geometry.h"
#include "settings/printer_description.h"
#include "settings/printers_path.h"
#include "settings/rc_reader.h"
#include "src_header/kxfiletool.h"

namespace velmora {
namespace {

std::int16_t Inner(Row row, const RcInfo* pRcInfo) {
  return GetPjpInnerValue(RowNumber(row), pRcInfo);
}

// Reads the row's raw nValue, unlike Inner, for the numeric options (copies, brightness, contrast,
// the colour keys).
std::int16_t Number(Row row, const RcInfo* pRcInfo) {
  return pRcInfo->pParams[RowNumber(row)].nValue;
}

}  // namespace

void SetOptionFields(const RcInfo* pRcInfo, JobSettings* settings) {
  settings->mediaType = Inner(Row::kMediaType, pRcInfo);
  settings->paperSize = Inner(Row::kPageSize, pRcInfo);
  settings->inputSlot = Inner(Row::kInputSlot, pRcInfo);
  settings->resolution = Inner(Row::kResolution, pRcInfo);
  settings->collate = Inner(Row::kCollate, pRcInfo);
  settings->colorMode = Inner(Row::kMonoColor, pRcInfo);
  settings->colorMatching = Inner(Row::kColorMatching, pRcInfo);
  settings->gray = Inner(Row::kGray, pRcInfo);
  settings->enhanceBlackPrint = Inner(Row::kEnhanceBlackPrint, pRcInfo);
  settings->tonerSave = Inner(Row::kTonerSaveMode, pRcInfo);
  settings->improveOutput = Inner(Row::kImproveOutput, pRcInfo);
  settings->duplex = Inner(Row::kDuplex, pRcInfo);
  settings->skipBlank = Inner(Row::kSkipBlank, pRcInfo);
  settings->copies = Number(Row::kCopies, pRcInfo);
  settings->brightness = Number(Row::kBrightness, pRcInfo);
  settings->contrast = Number(Row::kContrast, pRcInfo);
  settings->redKey = Number(Row::kRedKey, pRcInfo);
  settings->greenKey = Number(Row::kGreenKey, pRcInfo);
  settings->blueKey = Number(Row::kBlueKey, pRcInfo);
}

// Order matters: option fields come first, then the model's resolution, then the paper readers,
// and bytesPerLine only after every reader has succeeded, so a failing step returns before
// bytesPerLine is set.
int BuildJobSettings(const RcInfo* pRcInfo, JobSettings* settings) {
  SetOptionFields(pRcInfo, settings);
  if (int code = ReadPrinterModel(pRcInfo, settings); code != 0) return code;
  if (int code = ReadPaperInfo(settings->paperInfoPath, settings, pRcInfo); code != 0) return code;
  if (int code = ReadPaperGeometry(settings, pRcInfo); code != 0) return code;
  // ReadPrinterModel leaves 0 when no printers folder holds the printer, so the paper readers run
  // with no resolution to check against; the default is applied only here.
  if (settings->dotsPerInch == 0) settings->dotsPerInch = kDefaultResolution;
  // Always three bytes per pixel, mono jobs included; a pixelWidth of 4960 gives 14880.
  settings->bytesPerLine = 3 * static_cast<std::int32_t>(settings->pixelWidth);
  return 0;
}

int ReadPrinterModel(const RcInfo* pRcInfo, JobSettings* settings) {
  settings->dotsPerInch = 0;
  char folder[kModelPathSize];
  // A printer that no printers folder holds is not an error: the function returns 0 with
  // dotsPerInch still 0.
  if (!FindModelFolder(BuiltInPrintersPath(), pRcInfo->szPrinterName, folder, sizeof folder)) {
    return 0;
  }
  char path[kModelPathSize];
  const int length = std::snprintf(path, sizeof path, "%s/model.conf", folder);
  // A negative length, or one at least the buffer size, means the path was cut; it is reported as
  // unopenable, with the cut path.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return Fail(ErrorCode::kCannotOpenFile, path);
  }
  ModelFile model;
  char problem[256];
  switch (ReadModelFile(path, &model, problem, sizeof problem)) {
    // A model folder without model.conf falls through to the default resolution below.
    case ModelFileStatus::kAbsent:
      break;
    case ModelFileStatus::kUnreadable:
      return Fail(ErrorCode::kCannotOpenFile, path);
    case ModelFileStatus::kMalformed:
      return Fail(ErrorCode::kModelNotSupported, pRcInfo->szPrinterName);
    case ModelFileStatus::kRead:
      settings->dotsPerInch = model.resolution;
      break;
  }
  // Covers the absent file and a file without a Resolution line, both of which leave 0; a
  // Resolution line always gives 72 to 9600.
  if (settings->dotsPerInch == 0) settings->dotsPerInch = kDefaultResolution;
  return 0;
}

int LoadJobSettings(JobSettings* settings) {
  // The rc file fills the process-wide gRcInfo first; BuildJobSettings then reads the options only
  // from it.
  if (int code = ReadRcFile(settings->rcPath, &gRcInfo); code != 0) return code;
  return BuildJobSettings(&gRcInfo, settings);
}

}  // namespace velmora
