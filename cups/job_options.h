// The settings of one CUPS job for ppmtovelmora: the PPD's defaults overridden by the job's
// options, turned into an rc file through the PPD's *VelmoraOption and *VelmoraChoice
// keywords, and the job attributes that the filter takes from its environment.
#pragma once

#include <cups/ppd.h>

#include <map>
#include <optional>
#include <string>

namespace velmora::cups {

struct JobSetup {
  std::string printerName;    // *VelmoraPrinterName
  std::string paperInfoPath;  // *VelmoraPaperInfo
  std::string filterPath;     // *VelmoraFilter, or empty
  std::string pageSize;       // the PageSize value name of the filter
  std::string rcText;         // the whole rc file
  int copies = 1;             // of the whole document
  bool collate = false;       // collated copies (whole sets)
  // OUTPUTTRAY and PASSWORD: a value to set, or nullopt to leave the variable out.
  std::map<std::string, std::optional<std::string>> environment;
};

/// BuildJobSetup: marks the PPD's defaults, then `options` (the job's option string, as CUPS
/// passes it), and derives the job's settings. `copies` is CUPS's copies argument.
///   returns: false with a one-line reason in `error` when the PPD lacks the printer's
///            keywords or a choice has no rc value.
bool BuildJobSetup(ppd_file_t* ppd, const char* options, int copies, JobSetup* setup,
                   std::string* error);

}  // namespace velmora::cups
