// The settings of one CUPS job for ppmtovelmora: the PPD's defaults overridden by the job's
// options, turned into an rc file through the PPD's *VelmoraOption and *VelmoraChoice
// keywords, and the job attributes that the filter takes from its environment.
//
// Every value is checked here, before anything is printed: a PPD choice the option does not
// have, a number outside the PPD's range, a PIN longer than it allows or not made of digits,
// and an IPP value that no choice of the printer answers to are refused, so a job never prints
// with a setting the user did not ask for. IPP attributes (media-type, print-color-mode,
// print-quality, sides, ...) choose the choice whose IPP keyword the printer description gives
// them, unless the job names the PPD option itself.
#pragma once

#include <cups/ppd.h>

#include <map>
#include <optional>
#include <string>

#include "settings/printer_description.h"

namespace velmora::cups {

struct JobSetup {
  std::string filterPath;  // *VelmoraFilter, or empty
  std::string pageSize;    // the PageSize value name of the filter
  std::string rcText;      // the whole rc file
  int copies = 1;          // of the whole document
  bool collate = false;    // collated copies (whole sets)
  // OUTPUTTRAY and PASSWORD: a value to set, or nullopt to leave the variable out.
  std::map<std::string, std::optional<std::string>> environment;
};

/// BuildJobSetup: marks the PPD's defaults, then `options` (the job's option string, as CUPS
/// passes it), checks every value and derives the job's settings for the printer
/// `description`. `copies` is CUPS's copies argument.
///   returns: false with a one-line reason in `error` when the PPD lacks the printer's
///            keywords or a value is refused.
bool BuildJobSetup(ppd_file_t* ppd, const PrinterDescription& description, const char* options,
                   int copies, JobSetup* setup, std::string* error);

}  // namespace velmora::cups
