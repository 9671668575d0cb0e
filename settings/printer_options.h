// What every printer option and every one of its choices means to each program: the value the
// rc file writes, the inner value the filter works with, the lines the PJL job header carries,
// the PPD keyword and label, and the IPP attribute and keyword. One table, asked by the PJL
// writer, the PPD writer, the CUPS filter and the Printer Application, so that no program keeps
// a list of its own.
//
// The rc value names and inner values are the option table's (src_header/kxfiletool.h); this
// table is checked against it at compile time, choice by choice, in the same order.
//
// IPP keywords are PWG's where PWG names the choice (media-type "envelope-lightweight"), and
// vendor keywords "com.velmora-<name>" where it does not. Options that IPP has no attribute for
// have vendor attributes "velmora-<name>" with keywords of their own. Two attributes depend on
// the model's defaults (IppChoiceKeyword in settings/printer_description.h): CUPS advertises
// print-quality-default "normal" and print-color-mode-default "color" whatever a PPD says, so
// the model's default choice is the one that answers to them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "src_header/kxfiletool.h"

namespace velmora {

/// How an option reaches the filter.
enum class OptionKind : std::uint8_t {
  kList,         // a list row of the option table: one choice among its value names
  kNumber,       // a numerical row of the option table
  kEnvironment,  // no rc option: a job attribute in the filter's environment, one of `choices`
  kPin,          // no rc option: a job attribute in the environment, a text of digits
};

/// One choice of an option, as each program names it.
struct ChoiceMeaning {
  const char* value;  // rc value name; for kEnvironment the variable's value (nullptr: unset)
  const char* label;  // what a user reads
  const char* ppd;    // PPD choice keyword; nullptr: the rc value name, or the rule of the option
  const char* ipp;    // IPP keyword; nullptr: the option has no IPP attribute
  const char* pjl;    // the complete lines of the PJL job header; nullptr: none of its own
  bool ippDefault;    // may answer to the option's `ippDefault` keyword instead of `ipp`
};

/// One option.
struct OptionMeaning {
  int row;                                 // option-table row; -1 for job attributes
  OptionKind kind;                         //
  const char* ppd;                         // PPD main keyword; nullptr: not offered in a PPD
  const char* label;                       //
  const char* ipp;                         // IPP attribute; nullptr: none
  std::span<const ChoiceMeaning> choices;  // kList and kEnvironment, in the table's order
  int pjlFallback;                         // choice whose lines stand for values outside the table
  const char* ippDefault;                  // the keyword CUPS takes for the default, or nullptr
  bool ppdFromIpp;                         // PPD choice = IPP keyword, capitalised (Draft, Normal)
  const char* pjlNumber;                   // kNumber: "@PJL SET <pjlNumber>=<n>"; nullptr: none
  int minimum;                             // kNumber: the range; kPin: the length in digits
  int maximum;                             //
  const char* environment;                 // kEnvironment, kPin: the variable
};

/// Every option, in the order a PPD offers them: the rc options with a PPD keyword first (page
/// size, then the list options, then the numbers), then those without, then job attributes.
[[nodiscard]] std::span<const OptionMeaning> PrinterOptions();

/// The option of an option-table row.
[[nodiscard]] const OptionMeaning& OptionOfRow(Row row);

/// The option whose PPD main keyword is `ppd`, or nullptr.
[[nodiscard]] const OptionMeaning* OptionOfPpdKeyword(std::string_view ppd);

/// ChoiceOfInnerValue: the index of the choice of list row `row` whose inner value is
/// `inner`, or -1.
[[nodiscard]] int ChoiceOfInnerValue(Row row, std::int16_t inner);

/// ChoiceInnerValue: the inner value of choice `choice` of the list option `option` (the
/// JobSettings field's value that the rc value name stands for).
[[nodiscard]] std::int16_t ChoiceInnerValue(const OptionMeaning& option, int choice);

/// ChoiceOfValue: the index of the choice whose rc (or environment) value is `value`, or -1.
[[nodiscard]] int ChoiceOfValue(const OptionMeaning& option, std::string_view value);

/// PjlLines: the PJL header lines of list row `row` for the inner value `inner`; values that no
/// choice has write the lines of the option's fallback choice (PAPER=LETTER, MEDIATYPE=REGULAR,
/// SOURCETRAY=AUTO, and "any other value" of each on/off line).
[[nodiscard]] std::string_view PjlLines(Row row, std::int16_t inner);

/// Inner values the PJL writer tests by name.
inline constexpr std::int16_t kColorMatchingAuto = InnerValueOf(kColorMatchingChoices, "Auto");

/// The largest hold PIN, in digits.
inline constexpr int kHoldKeyMaxDigits = 16;

}  // namespace velmora
