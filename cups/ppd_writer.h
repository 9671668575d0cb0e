// The PPD of a printer, written from the filter's option table (with the printer's rc file
// choices as defaults) and the printer's paper files.
//
// Every PPD option that reaches the filter is declared with
//   *VelmoraOption <PPD option>: "<rc option>"
// and, where a PPD choice is not spelled like the rc value it stands for,
//   *VelmoraChoice <PPD option>.<PPD choice>: "<rc value>"
// so the CUPS filter turns the marked choices into rc lines without a table of its own.
#pragma once

#include <string>
#include <vector>

namespace velmora::ppd {

/// One page size of the printer, as its three paper files describe it.
struct PaperSize {
  std::string name;      // PageSize value name of the option table
  int pixelWidth = 0;    // paper-info file
  int pixelHeight = 0;   //
  int width = 0;         // points, PaperDimension
  int height = 0;        //
  bool hasArea = false;  // ImagingArea has a line
  int left = 0;          // points, ImagingArea (the whole paper when it has no line)
  int bottom = 0;        //
  int right = 0;         //
  int top = 0;           //
};

/// ReadPaperSizes: the page sizes of the option table that the paper-info file and
/// PaperDimension both describe, in the option table's order, with their ImagingArea lines.
///   returns: false with a one-line reason in `error` when a file cannot be read or a record
///            of a page size is malformed.
bool ReadPaperSizes(const std::string& paperInfoPath, const std::string& infDir,
                    std::vector<PaperSize>* sizes, std::string* error);

/// The PPD name and label of a PageSize value name ("PRA5Rotated" -> "A5Rotated").
struct SizeName {
  const char* value;  // PageSize value name
  const char* ppd;    // PPD size name (Adobe standard where one exists)
  const char* text;   // label
};
const SizeName* FindSizeName(const std::string& value);

struct PpdInput {
  std::string printerName;    // the rc file's section name
  std::string paperInfoPath;  // written as *VelmoraPaperInfo
  std::string version;        // *FileVersion
  std::string filterPath;     // *VelmoraFilter when not empty: ppmtovelmora to run
  std::vector<PaperSize> sizes;
};

/// WritePpd: the whole PPD text; defaults come from the process's option table, which the
/// caller has loaded from the printer's rc file.
///   returns: false with a reason in `error` when the rc file's PageSize has no paper records.
bool WritePpd(const PpdInput& input, std::string* ppd, std::string* error);

}  // namespace velmora::ppd
