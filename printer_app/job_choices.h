// A job's choices, as PAPPL hands them over, turned into what the printer job core takes: the
// model's option table (its printer.rc defaults) with every choice of the job made through the
// option table's own setters, as the filter's rc reader makes them; the job settings built
// from that table as the filter builds them; and the job's attributes of the PJL header.
//
// Every value is asked of the model's description (its IPP keywords, ranges and PIN length)
// and checked there: a value the model does not offer is refused with the attribute named,
// never wrapped or ignored, so a job never prints with a setting the user did not ask for.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/job_settings.h"
#include "settings/printer_description.h"
#include "stream/pjl.h"

namespace velmora::app {

/// What a job asks for, in IPP's terms; an empty keyword leaves the model's default.
struct IppChoices {
  std::string media;      // PWG media name ("iso_a4_210x297mm")
  int mediaWidth = 0;     // its size in hundredths of millimetres, for a size without a
  int mediaLength = 0;    //   name of the model's (0: not given)
  std::string mediaType;  // media-type keyword
  std::string source;     // media-source keyword
  std::string sides;      // sides keyword
  std::string quality;    // print-quality: "draft", "normal" or "high"
  std::string colorMode;  // print-color-mode: "color" or "monochrome"
  std::string outputBin;  // output-bin keyword
  int copies = 1;         // each page this many times in a row
  std::vector<std::pair<std::string, std::string>> vendor;  // "velmora-..." attribute, value
  std::string owner;
  std::string title;
};

/// A job's settings and attributes.
struct JobChoices {
  JobSettings settings{};                 // as the filter builds them for the same rc file
  std::string password;                   // hold PIN (PASSWORD); empty: none
  std::string owner;                      // OWNER
  std::string title;                      // TITLE
  std::optional<std::string> outputTray;  // OUTPUTTRAY; nullopt: unset (no output bin line)

  /// The attributes for the PJL writer; they point into this record.
  [[nodiscard]] PjlAttributes Attributes() const;
};

/// MakeJobChoices: the model's defaults overridden by `choices`.
///   error - out: on failure one line naming the attribute and the value refused.
///   returns: false when a value is not one the model offers, or names a page size the
///            filter cannot print.
[[nodiscard]] bool MakeJobChoices(const PrinterDescription& description, const IppChoices& choices,
                                  JobChoices* job, std::string* error);

/// OptionOfIpp: the option whose IPP attribute is `attribute`, or nullptr.
[[nodiscard]] const OptionMeaning* OptionOfIpp(std::string_view attribute);

/// IsVendorOption: true for an option that IPP has no attribute for, offered as a vendor
/// attribute of its own ("velmora-toner-save").
[[nodiscard]] bool IsVendorOption(const OptionMeaning& option);

}  // namespace velmora::app
