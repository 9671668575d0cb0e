// A job's rc file from the model's defaults and the job's IPP choices.
#include "printer_app/job_rc.h"

#include <cctype>
#include <charconv>

namespace velmora::app {
namespace {

// An existing option keeps its place and takes the new value; a new one is added at the end, so
// the rc text follows the order of the model's defaults.
void Set(std::vector<std::pair<std::string, std::string>>* rc, const std::string& option,
         const std::string& value) {
  for (auto& [name, current] : *rc) {
    if (name == option) {
      current = value;
      return;
    }
  }
  rc->emplace_back(option, value);
}

// A keyword choice: the rc value of `ipp`, or the default when `ipp` is empty.
bool Pick(const std::vector<Choice>& choices, const std::string& ipp, const char* what,
          std::string* rc, std::string* error) {
  // An empty choice leaves `*rc` as the default the caller put there.
  if (ipp.empty()) return true;
  const Choice* choice = FindByIpp(choices, ipp);
  if (choice == nullptr) {
    *error = std::string("Unsupported ") + what + " \"" + ipp + "\"";
    return false;
  }
  *rc = choice->rc;
  return true;
}

bool ParseNumber(const std::string& text, int* value) {
  const char* end = text.data() + text.size();
  // The whole text must be read: "12" passes, while "", " 12", "+12", "12x" and numbers too large
  // for int fail.
  const auto result = std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

// Letters, digits and punctuation only: no control bytes, blanks or quotes reach the PJL line.
bool PrintableToken(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Blanks and control bytes (up to 0x20), DEL and non-ASCII bytes (0x7f and above), and double
    // quotes are refused.
    if (byte <= 0x20 || byte >= 0x7f || c == '"') return false;
  }
  return true;
}

}  // namespace

bool MakeJobSettings(const PrinterModel& model, const IppChoices& choices,
                     JobSettingsText* settings, std::string* error) {
  // The job starts from a copy of the model's defaults, and each choice below overrides one entry.
  std::vector<std::pair<std::string, std::string>> rc = model.rcDefaults;

  const PageSize* size = model.FindSizeByRc(model.defaultSize);
  if (!choices.media.empty()) {
    size = model.FindSize(choices.media);
    if (size == nullptr) {
      *error = "Unsupported media \"" + choices.media + "\"";
      return false;
    }
  }
  Set(&rc, "PageSize", size->rc);

  // Each keyword option follows the same pattern: the model's default is put in `value`, and Pick
  // replaces it only when the client named a choice.
  std::string value = model.defaultMediaType;
  if (!Pick(model.mediaTypes, choices.mediaType, "media type", &value, error)) return false;
  Set(&rc, "MediaType", value);
  value = model.defaultSource;
  if (!Pick(model.sources, choices.source, "media source", &value, error)) return false;
  Set(&rc, "InputSlot", value);
  value = model.defaultSides;
  if (!Pick(model.sides, choices.sides, "sides", &value, error)) return false;
  Set(&rc, "KXDuplex", value);
  value = model.defaultQuality;
  // Draft prints as normal: the printer has no quality below it.
  if (!Pick(model.qualities, choices.quality == "draft" ? "normal" : choices.quality,
            "print quality", &value, error)) {
    return false;
  }
  Set(&rc, "KXResolution", value);
  Set(&rc, "KXMonoColor", choices.monochrome ? "Mono" : model.colorChoice);
  // Copies must be between 1 and 999.
  if (choices.copies < 1 || choices.copies > 999) {
    *error = "Unsupported copies " + std::to_string(choices.copies);
    return false;
  }
  Set(&rc, "Copies", std::to_string(choices.copies));
  Set(&rc, "Collate", "OFF");

  JobAttributes attributes;
  attributes.owner = choices.owner;
  attributes.title = choices.title;
  // With no output bin, outputTray stays nullopt and no output-bin line is written.
  if (!choices.outputBin.empty()) {
    const Choice* bin = FindByIpp(model.outputBins, choices.outputBin);
    if (bin == nullptr) {
      *error = "Unsupported output bin \"" + choices.outputBin + "\"";
      return false;
    }
    attributes.outputTray = bin->rc;
  }

  // Attributes come in the map's sorted order; the first unknown or invalid one fails the whole
  // job.
  for (const auto& [attribute, text] : choices.vendor) {
    const VendorOption* option = model.FindVendor(attribute);
    if (option == nullptr) {
      *error = "Unsupported attribute \"" + attribute + "\"";
      return false;
    }
    switch (option->kind) {
      case VendorOption::Kind::kKeyword: {
        const Choice* choice = FindByIpp(option->choices, text);
        if (choice == nullptr) {
          *error = "Unsupported " + attribute + " \"" + text + "\"";
          return false;
        }
        Set(&rc, option->rcOption, choice->rc);
        break;
      }
      case VendorOption::Kind::kRange: {
        int number = 0;
        // The range includes both ends: with 1 to 10, "10" passes while "0", "11" and "5a" fail.
        if (!ParseNumber(text, &number) || number < option->lower || number > option->upper) {
          *error = "Unsupported " + attribute + " \"" + text + "\" (" +
                   std::to_string(option->lower) + " to " + std::to_string(option->upper) + ")";
          return false;
        }
        Set(&rc, option->rcOption, std::to_string(number));
        break;
      }
      case VendorOption::Kind::kText:
        // A text attribute is checked for length and characters; only "hold-pin" is kept, as the
        // hold PIN, and none of them goes into the rc file.
        if (text.size() > option->maxLength || !PrintableToken(text)) {
          *error = "Unsupported " + attribute + ": at most " + std::to_string(option->maxLength) +
                   " letters, digits or signs";
          return false;
        }
        if (attribute == "hold-pin") attributes.holdPin = text;
        break;
    }
  }

  // The rc text is a section named after the model, then one name=value line per option, for
  // example "[M]\nPageSize=A4\n".
  std::string text = "[" + model.name + "]\n";
  for (const auto& [name, current] : rc)
    text += name + "=" + current + "\n";
  // The settings are filled only on success; after a failure `*settings` is left unchanged.
  settings->rcText = text;
  settings->size = size;
  settings->attributes = attributes;
  return true;
}

}  // namespace velmora::app
