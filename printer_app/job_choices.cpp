// A job's IPP choices through the model's description into the option table and the job's
// settings.
#include "printer_app/job_choices.h"

#include <cstdlib>
#include <cstring>

#include "src_header/kxfiletool.h"

namespace velmora::app {
namespace {

// A size given by its dimensions answers to a page size within this many hundredths of a
// millimetre in both directions.
constexpr int kSizeTolerance = 100;

int HundredthsOfMillimetre(int points) {
  return (points * 2540 + 36) / 72;
}

// The page size of `choices`: its PWG name, or its dimensions; -1 when the model has none.
int PageSizeChoice(const PrinterDescription& description, const IppChoices& choices) {
  for (std::size_t i = 0; i < description.pageSizes.size(); ++i) {
    const PageSize& size = description.pageSizes[i];
    if (size.printable() && choices.media == size.pwgName) return static_cast<int>(i);
  }
  if (choices.mediaWidth <= 0 || choices.mediaLength <= 0) return -1;
  for (std::size_t i = 0; i < description.pageSizes.size(); ++i) {
    const PageSize& size = description.pageSizes[i];
    if (size.printable() &&
        std::abs(HundredthsOfMillimetre(size.width) - choices.mediaWidth) <= kSizeTolerance &&
        std::abs(HundredthsOfMillimetre(size.height) - choices.mediaLength) <= kSizeTolerance) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string Refused(const OptionMeaning& option, const std::string& value,
                    const std::string& offered) {
  return std::string(option.ipp) + "=" + value + ": not supported by this printer (" + offered +
         ")";
}

// The choice of `option` that `keyword` names: the keyword the description gives the choice
// for this model or, for print-quality, whose three values PAPPL always offers, the choice's
// own keyword (the quality below or above the model's "normal" default).
int KeywordChoice(const PrinterDescription& description, const OptionMeaning& option,
                  const std::string& keyword) {
  const int choice = ChoiceOfIppKeyword(description, option, keyword);
  if (choice >= 0 || option.row != RowNumber(Row::kResolution)) return choice;
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    if (option.choices[i].ipp != nullptr && keyword == option.choices[i].ipp)
      return static_cast<int>(i);
  }
  return -1;
}

// A decimal integer: an optional sign and 1 to 9 digits, nothing else.
bool ParseNumber(const std::string& text, long* value) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = text[0] == '-' ? -result : result;
  return true;
}

// Makes choice `choice` of the list option `option` current in `table`, as the rc reader
// does for a line "Option=Value".
void Choose(const OptionMeaning& option, int choice, RcInfo* table) {
  const int status =
      SetListParam(option.row, option.choices[static_cast<std::size_t>(choice)].value, table);
  (void)status;  // every choice of the description is a value name of its row
}

// One keyword attribute of a list option: the choice it names made, or a refusal.
bool ApplyKeyword(const PrinterDescription& description, const OptionMeaning& option,
                  const std::string& keyword, RcInfo* table, std::string* error) {
  if (keyword.empty()) return true;
  const int choice = KeywordChoice(description, option, keyword);
  if (choice < 0) {
    *error = Refused(option, keyword, IppChoiceKeywords(description, option));
    return false;
  }
  Choose(option, choice, table);
  return true;
}

bool ApplyVendor(const PrinterDescription& description, const std::string& attribute,
                 const std::string& value, RcInfo* table, JobChoices* job, std::string* error) {
  const OptionMeaning* option = OptionOfIpp(attribute);
  if (option == nullptr || !IsVendorOption(*option)) {
    *error = attribute + ": not an attribute of this printer";
    return false;
  }
  switch (option->kind) {
    case OptionKind::kList:
      return ApplyKeyword(description, *option, value, table, error);
    case OptionKind::kNumber: {
      long number = 0;
      if (!ParseNumber(value, &number) || number < option->minimum || number > option->maximum) {
        *error = attribute + "=" + value + ": not a whole number from " +
                 std::to_string(option->minimum) + " to " + std::to_string(option->maximum);
        return false;
      }
      const int status = SetNumericalParam(option->row, std::to_string(number).c_str(), table);
      (void)status;  // always 0
      return true;
    }
    case OptionKind::kPin: {
      // No PIN: no hold. A PIN is digits only, so nothing of it can end its PJL line.
      bool digits = value.empty() || (value.size() >= static_cast<std::size_t>(option->minimum) &&
                                      value.size() <= static_cast<std::size_t>(option->maximum));
      for (const char c : value)
        digits = digits && c >= '0' && c <= '9';
      if (!digits) {
        *error = attribute + ": the PIN must be " + std::to_string(option->minimum) + " to " +
                 std::to_string(option->maximum) + " digits";
        return false;
      }
      job->password = value;
      return true;
    }
    case OptionKind::kEnvironment:
      break;
  }
  *error = attribute + ": not an attribute of this printer";
  return false;
}

}  // namespace

PjlAttributes JobChoices::Attributes() const {
  return PjlAttributes{password.c_str(), owner.c_str(), title.c_str(),
                       outputTray.has_value() ? outputTray->c_str() : nullptr};
}

const OptionMeaning* OptionOfIpp(std::string_view attribute) {
  for (const OptionMeaning& option : PrinterOptions()) {
    if (option.ipp != nullptr && attribute == option.ipp) return &option;
  }
  return nullptr;
}

bool IsVendorOption(const OptionMeaning& option) {
  return option.ipp != nullptr && std::strncmp(option.ipp, "velmora-", 8) == 0;
}

bool MakeJobChoices(const PrinterDescription& description, const IppChoices& choices,
                    JobChoices* job, std::string* error) {
  RcInfo table = description.defaults;
  *job = JobChoices{};

  const OptionMeaning& pageSize = OptionOfRow(Row::kPageSize);
  if (!choices.media.empty() || choices.mediaWidth > 0) {
    const int size = PageSizeChoice(description, choices);
    if (size < 0) {
      *error = Refused(pageSize, choices.media, IppChoiceKeywords(description, pageSize));
      return false;
    }
    Choose(pageSize, size, &table);
  }
  const struct {
    Row row;
    const std::string& keyword;
  } lists[] = {{Row::kMediaType, choices.mediaType},
               {Row::kInputSlot, choices.source},
               {Row::kDuplex, choices.sides},
               {Row::kResolution, choices.quality},
               {Row::kMonoColor, choices.colorMode}};
  for (const auto& [row, keyword] : lists) {
    if (!ApplyKeyword(description, OptionOfRow(row), keyword, &table, error)) return false;
  }

  const OptionMeaning& copies = OptionOfRow(Row::kCopies);
  if (choices.copies < copies.minimum || choices.copies > copies.maximum) {
    *error = "copies=" + std::to_string(choices.copies) + ": not from " +
             std::to_string(copies.minimum) + " to " + std::to_string(copies.maximum);
    return false;
  }
  // Uncollated copies, the filter's own: each page `copies` times in a row.
  (void)SetNumericalParam(copies.row, std::to_string(choices.copies).c_str(), &table);
  Choose(OptionOfRow(Row::kCollate), ChoiceOfValue(OptionOfRow(Row::kCollate), "OFF"), &table);

  if (!choices.outputBin.empty()) {
    // The output bin is a job attribute of the option meanings (OUTPUTTRAY), never absent.
    const OptionMeaning& bin = *OptionOfIpp("output-bin");
    const int choice = ChoiceOfIppKeyword(description, bin, choices.outputBin);
    if (choice < 0) {
      *error = Refused(bin, choices.outputBin, IppChoiceKeywords(description, bin));
      return false;
    }
    const char* value = bin.choices[static_cast<std::size_t>(choice)].value;
    if (value != nullptr) job->outputTray = value;
  }
  for (const auto& [attribute, value] : choices.vendor) {
    if (!ApplyVendor(description, attribute, value, &table, job, error)) return false;
  }

  if (!JobSettingsFor(description, table, &job->settings)) {
    const PageSize& size =
        description.pageSizes[static_cast<std::size_t>(table.pParams[pageSize.row].nIndex)];
    *error = std::string("The page size ") + size.name +
             " cannot be printed: " + PageSizeFaultText(size.fault);
    return false;
  }
  job->owner = choices.owner;
  job->title = choices.title;
  return true;
}

}  // namespace velmora::app
