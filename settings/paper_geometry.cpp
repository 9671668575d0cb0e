// Paper geometry readers of the filter, on the shared paper file readers.
#include "settings/paper_geometry.h"

#include <cstdint>
#include <cstdio>

#include "settings/error_report.h"
#include "settings/job_settings.h"
#include "settings/paper_files.h"
#include "settings/printer_description.h"
#include "settings/printers_path.h"
#include "src_header/kxfiletool.h"

namespace velmora {
namespace {

// Reports `fault` of the page size `name` as the filter does and returns its status: the path
// for a file that cannot be opened, the page-size name otherwise, and nothing for the two
// malformed geometry lines (13 is not even passed to the reporter).
int Report(PageSizeFault fault, const char* name, const char* path) {
  // FilterStatusOf turns the fault into the filter's status. A cannot-open status is reported with
  // the file's path. Status 13 comes back with no report at all, and any other status goes to Fail
  // with the page-size name.
  const int code = FilterStatusOf(fault);
  if (code == static_cast<int>(ErrorCode::kCannotOpenFile)) {
    return Fail(ErrorCode::kCannotOpenFile, path);
  }
  if (code == static_cast<int>(ErrorCode::kImagingAreaFormat)) return code;
  return Fail(static_cast<ErrorCode>(code), name);
}

// Keeps only the low 16 bits, as the filter's 16-bit fields hold them: 40000 becomes -25536 and
// 70000 becomes 4464.
std::int16_t Low16(long value) {
  return static_cast<std::int16_t>(value);
}

}  // namespace

int ReadPaperInfo(const char* path, JobSettings* settings, const RcInfo* pRcInfo) {
  const char* name = GetParamValueName("PageSize", pRcInfo);
  const int index = pRcInfo->pParams[RowNumber(Row::kPageSize)].nIndex;
  PaperInfoFile file;
  // Passing the page size's index stops the reader at its record, so a record that fails to parse
  // after it cannot fault this page size.
  ReadPaperInfoFile(path, index, &file);
  // A dotsPerInch of 0 skips the resolution check.
  const PageSizeFault fault = PaperInfoFault(file, index, settings->dotsPerInch);
  if (fault != PageSizeFault::kNone) return Report(fault, name, path);
  // kNone means the record was found and passed IsPrintableRaster, so both numbers lie in 0..32767
  // and Low16 leaves them unchanged.
  settings->pixelWidth = Low16(file.width[static_cast<std::size_t>(index)]);
  settings->pixelHeight = Low16(file.height[static_cast<std::size_t>(index)]);
  return 0;
}

int ReadPaperGeometry(JobSettings* settings, const RcInfo* pRcInfo) {
  const char* name = GetParamValueName("PageSize", pRcInfo);
  const int index = pRcInfo->pParams[RowNumber(Row::kPageSize)].nIndex;
  char folder[kModelPathSize];
  [[maybe_unused]] const bool found =
      FindModelFolder(BuiltInPrintersPath(), pRcInfo->szPrinterName, folder, sizeof folder);
  char imagingAreaPath[kModelPathSize];
  char paperDimensionPath[kModelPathSize];
  const int areaLength =
      std::snprintf(imagingAreaPath, sizeof imagingAreaPath, "%s/inf/ImagingArea", folder);
  const int dimensionLength =
      std::snprintf(paperDimensionPath, sizeof paperDimensionPath, "%s/inf/PaperDimension", folder);
  // snprintf returns the length it would have written. A length at or beyond the buffer means the
  // path was cut, and the cut path is then reported as a file that cannot be opened.
  if (areaLength < 0 || static_cast<std::size_t>(areaLength) >= sizeof imagingAreaPath) {
    return Fail(ErrorCode::kCannotOpenFile, imagingAreaPath);
  }
  if (dimensionLength < 0 ||
      static_cast<std::size_t>(dimensionLength) >= sizeof paperDimensionPath) {
    return Fail(ErrorCode::kCannotOpenFile, paperDimensionPath);
  }

  GeometryFile imagingArea;
  GeometryFile paperDimension;
  ReadGeometryFile(imagingAreaPath, 4, index, &imagingArea);
  // paperDimension is still unread here (opened false), so only an ImagingArea fault is acted on.
  // Any other result, including the PaperDimension fault that the empty record gives, leads to
  // reading PaperDimension and asking again.
  PageSizeFault fault = GeometryFault(imagingArea, paperDimension, index);
  if (fault != PageSizeFault::kImagingAreaUnreadable &&
      fault != PageSizeFault::kImagingAreaLineMalformed) {
    ReadGeometryFile(paperDimensionPath, 2, index, &paperDimension);
    fault = GeometryFault(imagingArea, paperDimension, index);
  }
  if (fault != PageSizeFault::kNone) {
    // Only an unopenable ImagingArea is reported with its own path; its malformed line reports
    // nothing. Every other fault left here belongs to PaperDimension.
    const bool imagingAreaFault = fault == PageSizeFault::kImagingAreaUnreadable;
    return Report(fault, name, imagingAreaFault ? imagingAreaPath : paperDimensionPath);
  }
  const auto& size = paperDimension.values[static_cast<std::size_t>(index)];
  settings->paperWidth = Low16(size[0]);
  settings->paperHeight = Low16(size[1]);
  return 0;
}

}  // namespace velmora
