// A job's IPP choices turned into the filter's settings: the rc file and the job attributes
// that the PJL header carries. Values a client may send are checked here, against the model.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "printer_app/job_output.h"
#include "printer_app/printer_models.h"

namespace velmora::app {

/// What a job asks for, in IPP's terms (empty strings: the printer's default).
struct IppChoices {
  std::string media;        // PWG media name
  std::string mediaType;    // media-type keyword
  std::string source;       // media-source keyword
  std::string sides;        // sides keyword
  std::string quality;      // "draft", "normal" or "high"
  bool monochrome = false;  // print-color-mode is not colour
  int copies = 1;
  std::string outputBin;                      // output-bin keyword
  std::map<std::string, std::string> vendor;  // vendor attribute -> value
  std::string owner;
  std::string title;
};

struct JobSettingsText {
  std::string rcText;
  const PageSize* size = nullptr;  // the page size of the job
  JobAttributes attributes;
};

/// MakeJobSettings: the model's rc defaults overridden by `choices`.
///   returns: false with a one-line reason in `error` when a value is not one the model offers
///            (a job must not print with a setting the user did not ask for).
bool MakeJobSettings(const PrinterModel& model, const IppChoices& choices,
                     JobSettingsText* settings, std::string* error);

}  // namespace velmora::app
