// The names of a printer model's page sizes that libcups knows: the PWG media name (what IPP
// clients and CUPS call the size) and the PPD page size name, both from the size itself.
#pragma once

#include "settings/printer_description.h"

namespace velmora::cups {

/// NamePageSizes: fills pwgName and ppdName of every printable page size of `description`, as
/// CUPS names the size: the PWG name of libcups's table where the size is in it
/// ("iso_a4_210x297mm"), otherwise the name libcups makes from the size
/// ("custom_209.9x148.17mm_209.9x148.17mm"); the Adobe standard PPD name of the upright size
/// ("A4", "A5Rotated") or the dimensions ("7.75x10.75"). A size whose names an earlier size has
/// already taken gets names after its value name, so every size has names of its own.
void NamePageSizes(PrinterDescription* description);

}  // namespace velmora::cups
