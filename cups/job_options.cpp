// Job options: PPD marking through libcups, rc lines through the PPD's own mapping.
#include "cups/job_options.h"

#include <cups/cups.h>

#include <strings.h>
#include <cstdlib>
#include <cstring>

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

// The marked value of a custom choice's first parameter, as text.
bool MarkedCustomValue(ppd_file_t* ppd, ppd_option_t* option, std::string* value) {
  ppd_coption_t* coption = ppdFindCustomOption(ppd, option->keyword);
  if (coption == nullptr) return false;
  ppd_cparam_t* param = ppdFirstCustomParam(coption);
  if (param == nullptr) return false;
  switch (param->type) {
    case PPD_CUSTOM_INT:
      *value = std::to_string(param->current.custom_int);
      return true;
    case PPD_CUSTOM_PASSCODE:
    case PPD_CUSTOM_PASSWORD:
    case PPD_CUSTOM_STRING:
      *value = param->current.custom_string != nullptr ? param->current.custom_string : "";
      return true;
    default:
      return false;
  }
}

}  // namespace

bool BuildJobSetup(ppd_file_t* ppd, const char* options, int copies, JobSetup* setup,
                   std::string* error) {
  const char* printer = AttrValue(ppd, "VelmoraPrinterName", nullptr);
  const char* paperInfo = AttrValue(ppd, "VelmoraPaperInfo", nullptr);
  if (printer == nullptr || paperInfo == nullptr) {
    *error = "The PPD has no *VelmoraPrinterName or *VelmoraPaperInfo: it is not a Velmora PPD";
    return false;
  }
  setup->printerName = printer;
  setup->paperInfoPath = paperInfo;
  if (const char* filter = AttrValue(ppd, "VelmoraFilter", nullptr); filter != nullptr)
    setup->filterPath = filter;

  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options != nullptr ? options : "", 0, &parsed);
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, count, parsed);

  std::string rc = "[" + setup->printerName + "]\n";
  // PPD option -> rc option, collected first: ppdFindAttr restarts the attribute walk.
  std::vector<std::pair<std::string, std::string>> mapped;
  for (ppd_attr_t* attr = ppdFindAttr(ppd, "VelmoraOption", nullptr); attr != nullptr;
       attr = ppdFindNextAttr(ppd, "VelmoraOption", nullptr)) {
    if (attr->value != nullptr) mapped.emplace_back(attr->spec, attr->value);
  }
  for (const auto& [keyword, rcOption] : mapped) {
    ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
    ppd_choice_t* choice = option != nullptr ? ppdFindMarkedChoice(ppd, keyword.c_str()) : nullptr;
    if (choice == nullptr) continue;
    std::string value;
    if (std::strcmp(choice->choice, "Custom") == 0) {
      if (!MarkedCustomValue(ppd, option, &value)) continue;
    } else {
      const std::string selector = keyword + "." + choice->choice;
      const char* renamed = AttrValue(ppd, "VelmoraChoice", selector.c_str());
      value = renamed != nullptr ? renamed : choice->choice;
    }
    if (rcOption == "PageSize") setup->pageSize = value;
    rc += rcOption + "=" + value + "\n";
  }
  if (setup->pageSize.empty()) {
    cupsFreeOptions(count, parsed);
    *error = "No page size is chosen";
    return false;
  }

  // Copies: uncollated through the filter's own copies, collated by sending the document
  // again (the caller's part).
  setup->copies = copies > 0 ? copies : 1;
  const char* mdh = cupsGetOption("multiple-document-handling", count, parsed);
  ppd_choice_t* collate = ppdFindMarkedChoice(ppd, "Collate");
  setup->collate = (collate != nullptr && IsTrue(collate->choice)) ||
                   IsTrue(cupsGetOption("collate", count, parsed)) ||
                   (mdh != nullptr && std::strcmp(mdh, "separate-documents-collated-copies") == 0);
  const bool uncollated = setup->copies > 1 && !setup->collate;
  rc += "Copies=" + std::to_string(uncollated ? setup->copies : 1) + "\n";
  rc += "Collate=OFF\n";
  setup->rcText = rc;

  // Job attributes of the environment.
  setup->environment["OUTPUTTRAY"] = std::nullopt;
  if (ppd_choice_t* bin = ppdFindMarkedChoice(ppd, "OutputBin"); bin != nullptr) {
    if (std::strcmp(bin->choice, "Upper") == 0) setup->environment["OUTPUTTRAY"] = "OFF";
    if (std::strcmp(bin->choice, "Auto") == 0) setup->environment["OUTPUTTRAY"] = "AUTO";
  }
  setup->environment["PASSWORD"] = std::nullopt;
  if (ppd_choice_t* key = ppdFindMarkedChoice(ppd, "HoldKey");
      key != nullptr && std::strcmp(key->choice, "Custom") == 0) {
    std::string pin;
    if (MarkedCustomValue(ppd, key->option, &pin) && !pin.empty())
      setup->environment["PASSWORD"] = pin;
  }
  cupsFreeOptions(count, parsed);
  return true;
}

}  // namespace velmora::cups
