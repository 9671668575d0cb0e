// Job options: PPD marking through libcups, rc lines through the PPD's own mapping, every
// value checked, IPP attributes through the printer description.
#include "cups/job_options.h"

#include <cups/cups.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::cups {
namespace {

const char* AttrValue(ppd_file_t* ppd, const char* name, const char* keyword) {
  ppd_attr_t* attr = ppdFindAttr(ppd, name, keyword);
  return attr != nullptr && attr->value != nullptr ? attr->value : nullptr;
}

bool IsTrue(const char* value) {
  return value != nullptr && (strcasecmp(value, "true") == 0 || strcasecmp(value, "on") == 0 ||
                              strcasecmp(value, "yes") == 0);
}

bool IsCustom(std::string_view choice) {
  return choice.rfind("Custom.", 0) == 0 || choice.rfind('{', 0) == 0;
}

// The value of a custom choice as the job or the PPD wrote it: "Custom.250" and
// "Custom.{Value=250}" (or "{Value=250}") give "250".
std::string CustomText(std::string_view choice) {
  if (choice.rfind("Custom.", 0) == 0) choice.remove_prefix(7);
  if (!choice.empty() && choice.front() == '{' && choice.back() == '}') {
    choice = choice.substr(1, choice.size() - 2);
    if (const std::size_t equals = choice.find('='); equals != std::string_view::npos)
      choice.remove_prefix(equals + 1);
  }
  return std::string(choice);
}

// A decimal integer, an optional sign and 1 to 18 digits, nothing else.
bool ParseNumber(const std::string& text, long long* value) {
  std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size() || text.size() - i > 18) return false;
  long long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = text[0] == '-' ? -result : result;
  return true;
}

// The text behind the marked custom choice of `option`: the job's option, or the PPD default.
std::string CustomSource(ppd_option_t* option, int count, cups_option_t* parsed) {
  const char* given = cupsGetOption(option->keyword, count, parsed);
  return CustomText(given != nullptr ? given : option->defchoice);
}

// The custom value of a marked custom choice, checked against the PPD's declaration.
bool CheckedCustomValue(ppd_file_t* ppd, ppd_option_t* option, int count, cups_option_t* parsed,
                        std::string* value, std::string* error) {
  ppd_coption_t* coption = ppdFindCustomOption(ppd, option->keyword);
  ppd_cparam_t* param = coption != nullptr ? ppdFirstCustomParam(coption) : nullptr;
  if (param == nullptr) {
    *error = std::string(option->keyword) + ": the PPD declares no custom value";
    return false;
  }
  const std::string text = CustomSource(option, count, parsed);
  const std::string name = option->keyword;
  switch (param->type) {
    case PPD_CUSTOM_INT: {
      long long number = 0;
      const int minimum = param->minimum.custom_int;
      const int maximum = param->maximum.custom_int;
      if (!ParseNumber(text, &number) || number < minimum || number > maximum) {
        *error = name + "=" + text + ": not a whole number from " + std::to_string(minimum) +
                 " to " + std::to_string(maximum);
        return false;
      }
      *value = std::to_string(number);
      return true;
    }
    case PPD_CUSTOM_PASSCODE: {
      const auto minimum = static_cast<std::size_t>(param->minimum.custom_passcode);
      const auto maximum = static_cast<std::size_t>(param->maximum.custom_passcode);
      bool digits = text.size() >= minimum && text.size() <= maximum;
      for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
      if (!digits) {
        *error = name + ": the PIN must be " + std::to_string(minimum) + " to " +
                 std::to_string(maximum) + " digits (" + std::to_string(text.size()) +
                 " characters given)";
        return false;
      }
      *value = text;
      return true;
    }
    default:
      *error = name + ": the PPD declares a custom value of a kind the filter does not take";
      return false;
  }
}

// A choice the job names by a name the PPD does not have: the rc value name ("Thick" for
// MediaType's StationeryHeavyweight) or an earlier PPD's name ("Upper" for the output bin).
struct Alias {
  const OptionMeaning* option;
  int choice;
};

// Every PPD option the job names must be given a choice the option has, a custom value of an
// option that takes one, or an alias of a choice: libcups passes anything else over in silence.
bool CheckPpdChoices(ppd_file_t* ppd, int count, cups_option_t* parsed, std::vector<Alias>* aliases,
                     std::string* error) {
  for (int i = 0; i < count; ++i) {
    ppd_option_t* option = ppdFindOption(ppd, parsed[i].name);
    if (option == nullptr || ppdFindChoice(option, parsed[i].value) != nullptr) continue;
    if (IsCustom(parsed[i].value) && ppdFindCustomOption(ppd, parsed[i].name) != nullptr) continue;
    if (const OptionMeaning* meaning = OptionOfPpdKeyword(parsed[i].name); meaning != nullptr) {
      int choice = ChoiceOfValue(*meaning, parsed[i].value);
      if (meaning->kind == OptionKind::kEnvironment) {
        const std::string_view value = parsed[i].value;
        choice = value == "Upper"            ? ChoiceOfValue(*meaning, "OFF")
                 : value == "PrinterDefault" ? 0
                                             : -1;
      }
      if (choice >= 0) {
        aliases->push_back({meaning, choice});
        continue;
      }
    }
    std::string choices;
    for (int c = 0; c < option->num_choices; ++c)
      choices += std::string(c == 0 ? "" : ", ") + option->choices[c].choice;
    *error = std::string(parsed[i].name) + "=" + parsed[i].value +
             ": not a choice of this printer (" + choices + ")";
    return false;
  }
  return true;
}

// The page size that a value of IPP's "media" names: its PWG name, its PPD name or its value
// name, or a name libcups knows for the same size (a legacy name such as "iso-a4").
const PageSize* MediaSize(const PrinterDescription& description, const std::string& name) {
  const pwg_media_t* media = pwgMediaForPWG(name.c_str());
  if (media == nullptr) media = pwgMediaForLegacy(name.c_str());
  for (const PageSize& size : description.pageSizes) {
    if (!size.printable()) continue;
    if (name == size.pwgName || strcasecmp(name.c_str(), size.ppdName) == 0 || name == size.name ||
        (media != nullptr && media->pwg != nullptr && std::strcmp(media->pwg, size.pwgName) == 0)) {
      return &size;
    }
  }
  return nullptr;
}

// The rc lines of the job, by rc option, in the PPD's order.
class RcLines {
 public:
  void Set(const std::string& option, const std::string& value) {
    for (auto& [name, current] : lines_) {
      if (name == option) {
        current = value;
        return;
      }
    }
    lines_.emplace_back(option, value);
  }
  const std::string* Get(const std::string& option) const {
    for (const auto& [name, value] : lines_) {
      if (name == option) return &value;
    }
    return nullptr;
  }
  std::string Text(const std::string& printer) const {
    std::string rc = "[" + printer + "]\n";
    for (const auto& [name, value] : lines_)
      rc += name + "=" + value + "\n";
    return rc;
  }

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
};

// Applies the IPP attributes of the job that choose a choice of the description's options.
bool ApplyIppAttributes(const PrinterDescription& description, int count, cups_option_t* parsed,
                        RcLines* rc, JobSetup* setup, std::string* error) {
  for (const OptionMeaning& option : PrinterOptions()) {
    if (option.ipp == nullptr || option.choices.empty()) continue;
    const char* given = cupsGetOption(option.ipp, count, parsed);
    if (given == nullptr) continue;
    // The job's PPD option wins over its IPP attribute, as in libcups's marking.
    const bool named = option.ppd != nullptr && cupsGetOption(option.ppd, count, parsed) != nullptr;
    if (option.row == RowNumber(Row::kPageSize)) {
      // "media" may list a size, a source and a type ("iso_a4_210x297mm,tray-2").
      const std::string list = given;
      for (std::size_t begin = 0; begin <= list.size();) {
        std::size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(begin, end - begin);
        begin = end + 1;
        const PageSize* size = MediaSize(description, part);
        if (size != nullptr) {
          if (!named) rc->Set("PageSize", size->name);
          continue;
        }
        bool known = false;
        for (Row row : {Row::kInputSlot, Row::kMediaType}) {
          known = known || ChoiceOfIppKeyword(description, OptionOfRow(row), part) >= 0;
        }
        if (!known) {
          *error = "media=" + part + ": this printer has no such media";
          return false;
        }
      }
      continue;
    }
    std::string keyword = given;
    if (option.row == RowNumber(Row::kResolution)) {
      static constexpr std::pair<const char*, const char*> kQualities[] = {
          {"3", "draft"}, {"4", "normal"}, {"5", "high"}};
      for (const auto& [number, name] : kQualities) {
        if (keyword == number) keyword = name;
      }
    }
    const int choice = ChoiceOfIppKeyword(description, option, keyword);
    if (choice < 0) {
      *error = std::string(option.ipp) + "=" + given + ": not supported by this printer (" +
               IppChoiceKeywords(description, option) + ")";
      return false;
    }
    if (named) continue;
    const ChoiceMeaning& meaning = option.choices[static_cast<std::size_t>(choice)];
    if (option.kind == OptionKind::kList) {
      rc->Set(kDefaultRcInfo.pParams[option.row].pszName, meaning.value);
    } else if (option.kind == OptionKind::kEnvironment) {
      setup->environment[option.environment] =
          meaning.value != nullptr ? std::optional<std::string>(meaning.value) : std::nullopt;
    }
  }
  return true;
}

// The description with the queue's defaults where IPP keywords follow the defaults: CUPS
// advertises print-color-mode-default after the PPD's default ColorModel, which an
// administrator may have changed from the model's, and maps print-quality by the names of the
// PPD's choices (Normal is "normal").
void FollowQueueDefaults(ppd_file_t* ppd, PrinterDescription* queue) {
  for (const Row row : {Row::kMonoColor, Row::kResolution}) {
    const OptionMeaning& option = OptionOfRow(row);
    ppd_option_t* ppdOption = ppdFindOption(ppd, option.ppd);
    if (ppdOption == nullptr) continue;
    ppd_choice_t* choice =
        ppdFindChoice(ppdOption, row == Row::kResolution ? "Normal" : ppdOption->defchoice);
    if (choice == nullptr) continue;
    const std::string selector = std::string(option.ppd) + "." + choice->choice;
    const char* renamed = AttrValue(ppd, "VelmoraChoice", selector.c_str());
    const int index = ChoiceOfValue(option, renamed != nullptr ? renamed : choice->choice);
    if (index >= 0) queue->defaults.pParams[option.row].nIndex = static_cast<std::int16_t>(index);
  }
}

// The environment value of the marked output bin: the description's choice of that PPD name
// (PPDs of earlier versions call the bins Upper and Auto).
std::optional<std::string> OutputBinValue(const PrinterDescription& description,
                                          const char* choice) {
  const OptionMeaning* option = OptionOfPpdKeyword("OutputBin");
  for (std::size_t i = 0; option != nullptr && i < option->choices.size(); ++i) {
    const char* value = option->choices[i].value;
    if (PpdChoiceKeyword(description, *option, static_cast<int>(i)) == choice)
      return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  if (std::strcmp(choice, "Upper") == 0) return "OFF";
  if (std::strcmp(choice, "Auto") == 0) return "AUTO";
  return std::nullopt;
}

}  // namespace

bool BuildJobSetup(ppd_file_t* ppd, const PrinterDescription& description, const char* options,
                   int copies, JobSetup* setup, std::string* error) {
  if (const char* filter = AttrValue(ppd, "VelmoraFilter", nullptr); filter != nullptr)
    setup->filterPath = filter;

  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options != nullptr ? options : "", 0, &parsed);
  struct Free {
    int count;
    cups_option_t* options;
    ~Free() { cupsFreeOptions(count, options); }
  } freeOptions{count, parsed};
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, count, parsed);
  std::vector<Alias> aliases;
  if (!CheckPpdChoices(ppd, count, parsed, &aliases, error)) return false;

  // PPD option -> rc option, collected first: ppdFindAttr restarts the attribute walk.
  std::vector<std::pair<std::string, std::string>> mapped;
  for (ppd_attr_t* attr = ppdFindAttr(ppd, "VelmoraOption", nullptr); attr != nullptr;
       attr = ppdFindNextAttr(ppd, "VelmoraOption", nullptr)) {
    if (attr->value != nullptr) mapped.emplace_back(attr->spec, attr->value);
  }
  RcLines rc;
  for (const auto& [keyword, rcOption] : mapped) {
    ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
    ppd_choice_t* choice = option != nullptr ? ppdFindMarkedChoice(ppd, keyword.c_str()) : nullptr;
    if (choice == nullptr) continue;
    std::string value;
    if (std::strcmp(choice->choice, "Custom") == 0) {
      if (!CheckedCustomValue(ppd, option, count, parsed, &value, error)) return false;
    } else {
      const std::string selector = keyword + "." + choice->choice;
      const char* renamed = AttrValue(ppd, "VelmoraChoice", selector.c_str());
      value = renamed != nullptr ? renamed : choice->choice;
    }
    rc.Set(rcOption, value);
  }

  // Job attributes of the environment.
  setup->environment["OUTPUTTRAY"] = std::nullopt;
  if (ppd_choice_t* bin = ppdFindMarkedChoice(ppd, "OutputBin"); bin != nullptr)
    setup->environment["OUTPUTTRAY"] = OutputBinValue(description, bin->choice);
  setup->environment["PASSWORD"] = std::nullopt;
  if (ppd_choice_t* key = ppdFindMarkedChoice(ppd, "HoldKey");
      key != nullptr && std::strcmp(key->choice, "Custom") == 0) {
    std::string pin;
    if (!CheckedCustomValue(ppd, key->option, count, parsed, &pin, error)) return false;
    setup->environment["PASSWORD"] = pin;
  }

  auto queue = std::make_unique<PrinterDescription>(description);
  FollowQueueDefaults(ppd, queue.get());
  if (!ApplyIppAttributes(*queue, count, parsed, &rc, setup, error)) return false;
  for (const auto& [option, choice] : aliases) {
    const char* value = option->choices[static_cast<std::size_t>(choice)].value;
    if (option->kind == OptionKind::kEnvironment) {
      setup->environment[option->environment] =
          value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    } else {
      rc.Set(kDefaultRcInfo.pParams[option->row].pszName, value);
    }
  }
  const std::string* pageSize = rc.Get("PageSize");
  if (pageSize == nullptr) {
    *error = "No page size is chosen";
    return false;
  }
  setup->pageSize = *pageSize;

  // Copies: uncollated through the filter's own copies, collated by sending the document
  // again (the caller's part).
  setup->copies = copies > 0 ? copies : 1;
  const char* mdh = cupsGetOption("multiple-document-handling", count, parsed);
  ppd_choice_t* collate = ppdFindMarkedChoice(ppd, "Collate");
  setup->collate = (collate != nullptr && IsTrue(collate->choice)) ||
                   IsTrue(cupsGetOption("collate", count, parsed)) ||
                   (mdh != nullptr && std::strcmp(mdh, "separate-documents-collated-copies") == 0);
  const bool uncollated = setup->copies > 1 && !setup->collate;
  rc.Set("Copies", std::to_string(uncollated ? setup->copies : 1));
  rc.Set("Collate", "OFF");
  setup->rcText = rc.Text(description.name);
  return true;
}

}  // namespace velmora::cups
