// The PPD of a printer model, written from its description (settings/printer_description.h):
// its page sizes, its options with their choices, and its defaults.
//
// Every PPD option that reaches the filter is declared with
//   *VelmoraOption <PPD option>: "<rc option>"
// and, where a PPD choice is not spelled like the rc value it stands for,
//   *VelmoraChoice <PPD option>.<PPD choice>: "<rc value>"
// so the CUPS filter turns the marked choices into rc lines without a table of its own. The
// model is named by *VelmoraPrinterName and found, as the filter finds it, in the printers
// folders of *VelmoraPrinters.
//
// Every text that goes into a PPD line is checked first: a value that would break the line
// (a quote, a control character, a byte outside printable ASCII, a PPD keyword too long) is
// refused, never written.
#pragma once

#include <string>
#include <vector>

#include "settings/printer_description.h"

namespace velmora::ppd {

struct PpdInput {
  const PrinterDescription* description = nullptr;  // with NamePageSizes done
  std::string printersPath;  // *VelmoraPrinters: where the CUPS filter finds the model
  std::string version;       // *FileVersion
  std::string filterPath;    // *VelmoraFilter when not empty: the ppmtovelmora to run
};

/// WritePpd: the whole PPD text.
///   leftOut - out: a line per page size that the PPD does not offer because the filter cannot
///             print it ("A5: the paper-info file has no record for it").
///   returns: false with a one-line reason in `error` when the model's default page size
///            cannot be printed, no page size can, or a text would break a PPD line.
bool WritePpd(const PpdInput& input, std::string* ppd, std::vector<std::string>* leftOut,
              std::string* error);

/// PpdText: true when `text` can stand between the quotes of a PPD value: printable ASCII
/// without '"'.
bool PpdText(const std::string& text);

}  // namespace velmora::ppd
