// Paper geometry: the filter's two readers of the paper files for the page size that the option
// table holds, the raster size in pixels (paper-info file) and the paper size in points (the
// printer's PaperDimension, checked against its ImagingArea). Both read through the readers
// that every program shares (settings/paper_files.h) and report what they find as the filter
// reports it: one "Error: ... !!" line and an exit status.
#pragma once

namespace velmora {

struct JobSettings;
struct RcInfo;

/// ReadPaperInfo: sets pixelWidth and pixelHeight from the record of the current page size.
/// When settings->dotsPerInch is not 0, a header word "<n>dpi" must name that resolution.
///   path     - in: the paper-info file (first line: four words; then "name width height").
///   settings - in/out: dotsPerInch; out: pixelWidth and pixelHeight.
///   pRcInfo  - in: the option table whose PageSize choice is looked up.
///   returns: 0; 1 (cannot open), 6 (format, a header word naming another resolution, or a
///            raster size that cannot be printed: a negative width or height, one above 32767,
///            or a page of more than 2^31 - 1 bytes) or 7 (no record), after reporting it.
[[nodiscard]] int ReadPaperInfo(const char* path, JobSettings* settings, const RcInfo* pRcInfo);

/// ReadPaperGeometry: checks the page size's ImagingArea line and sets paperWidth and
/// paperHeight from its PaperDimension line, both files in the printer's model folder
/// (settings/printers_path.h; the first printers folder when none holds the printer).
///   returns: 0; 1 (a file cannot be opened), 7 (PaperDimension has no line for the page
///            size), 13 (malformed ImagingArea line, no message) or 14 (malformed
///            PaperDimension line, no message).
[[nodiscard]] int ReadPaperGeometry(JobSettings* settings, const RcInfo* pRcInfo);

}  // namespace velmora
