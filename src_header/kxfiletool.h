// The option table: the filter's 22 printer options, their value names, inner values and
// defaults.
//
// One table exists per process (`gRcInfo`), statically initialised from `kDefaultRcInfo`, so
// every option holds its default before any file is read. Rows are addressed by their fixed
// row number 0 to 21. A row is a list row (a choice among value names) or a numerical row (a
// number); the type is fixed by the row number, not stored. In every list row
// 0 <= nIndex < nItemCount holds at all times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

inline constexpr int kParamCount = 22;
inline constexpr int kPrinterNameSize = 32;

/// One option row. Field order and prefixes follow the module's conventions
/// (p pointer, psz text, n number, sz character array).
struct Param {
  const char* pszName;                // option name, as written as a key in the rc file
  std::int16_t nItemCount;            // number of choices; 0 for a numerical row
  const char* const* ppszValueNames;  // value names in choice order; nullptr if numerical
  const std::int16_t* pnInnerValues;  // inner value of each choice; nullptr if numerical
  std::int16_t nValue;                // current number of a numerical row; 0 in a list row
  std::int16_t nIndex;                // current choice of a list row; -1 in a numerical row
};

/// The option table.
struct RcInfo {
  char szPrinterName[kPrinterNameSize];  // rc file section name; empty until read
  std::int32_t nParamCount;              // always kParamCount
  Param pParams[kParamCount];
};

/// Row numbers.
enum class Row : int {
  kMediaType = 0,
  kPageSize = 1,
  kInputSlot = 2,
  kResolution = 3,
  kCopies = 4,
  kCollate = 5,
  kReverse = 6,
  kMonoColor = 7,
  kColorMatching = 8,
  kGray = 9,
  kEnhanceBlackPrint = 10,
  kTonerSaveMode = 11,
  kImproveOutput = 12,
  kBrightness = 13,
  kContrast = 14,
  kRedKey = 15,
  kGreenKey = 16,
  kBlueKey = 17,
  kSaturation = 18,
  kDuplex = 19,
  kSkipBlank = 20,
  kLanguage = 21,
};

constexpr int RowNumber(Row row) {
  return static_cast<int>(row);
}

/// IsNumericalRow: true for rows 4 and 13 to 18, whose values are numbers.
constexpr bool IsNumericalRow(int nIndex) {
  return nIndex == RowNumber(Row::kCopies) ||
         (nIndex >= RowNumber(Row::kBrightness) && nIndex <= RowNumber(Row::kSaturation));
}

/// The choices of one list row: value names and inner values, in choice order.
template <std::size_t N>
struct Choices {
  std::array<const char*, N> names;
  std::array<std::int16_t, N> values;
};

// The value names and inner values of the list rows, as the table holds them.
inline constexpr Choices<12> kMediaTypeChoices = {
    {"Plain", "Thin", "Thick", "Thicker", "BOND", "Recycled", "Env", "EnvThin", "EnvThick",
     "PostCard", "Label", "Glossy"},
    {0, 1, 2, 3, 6, 5, 7, 8, 9, 10, 11, 12}};
inline constexpr Choices<25> kPageSizeChoices = {
    {"A4",         "Letter",      "Legal",     "Executive",
     "A5",         "PRA5Rotated", "A6",        "ISOB5",
     "JISB5",      "JISB6",       "EnvDL",     "EnvC5",
     "Env10",      "EnvMonarch",  "Kx3x5",     "FanFoldGermanLegal",
     "Postcard",   "EnvYou4",     "EnvChou3",  "210x270mm",
     "195x270mm",  "184x260mm",   "197x273mm", "MexicanLegal",
     "IndianLegal"},
    {9,  1,   5,  7,  11, 61, 70, 13, 34, 69, 27, 28, 20,
     37, 261, 14, 43, 91, 73, 74, 77, 76, 75, 78, 79}};
inline constexpr Choices<8> kInputSlotChoices = {
    {"AutoSelect", "Tray1", "Tray2", "Tray3", "Tray4", "Tray5", "MPTray", "Manual"},
    {0, 1, 2, 3, 4, 5, 6, 7}};
inline constexpr Choices<2> kResolutionChoices = {{"Normal", "Fine"}, {1, 2}};
inline constexpr Choices<2> kOffOnChoices = {{"OFF", "ON"}, {0, 1}};
inline constexpr Choices<3> kMonoColorChoices = {{"Auto", "FullColor", "Mono"}, {2, 1, 0}};
inline constexpr Choices<4> kColorMatchingChoices = {{"Auto", "Normal", "Vivid", "None"},
                                                     {3, 1, 2, 0}};
inline constexpr Choices<3> kImproveOutputChoices = {{"OFF", "KXLessPaperCurl", "KXFixIntensity"},
                                                     {0, 1, 2}};
inline constexpr Choices<3> kDuplexChoices = {{"None", "DuplexTumble", "DuplexNoTumble"},
                                              {0, 1, 2}};
inline constexpr Choices<3> kLanguageChoices = {{"us", "canada", "other"}, {1, 2, 0}};

/// The number of page sizes the filter knows (the choices of PageSize).
inline constexpr int kPageSizeCount = static_cast<int>(kPageSizeChoices.names.size());
static_assert(kPageSizeCount == 25, "25 page sizes");

// Not constexpr: a constant that names a choice the row does not have fails to compile.
void NoSuchChoice();

/// InnerValueOf: the inner value of the choice `name` among `choices`, at compile time.
template <std::size_t N>
consteval std::int16_t InnerValueOf(const Choices<N>& choices, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::string_view(choices.names[i]) == name) return choices.values[i];
  }
  NoSuchChoice();
  return -1;
}

/// The table as it stands at program start.
extern const RcInfo kDefaultRcInfo;

/// The process's one option table.
extern RcInfo gRcInfo;

/// GetParamValueName: the value name of the current choice of the option `pszName`.
///   pszName  - in: option name, compared case-sensitively with rows 0 to 21 in order.
///   pRcInfo  - in: the table.
///   returns: the value name (owned by the table, valid for the process's life), or nullptr
///            when no row has that name. Defined for list rows only.
[[nodiscard]] const char* GetParamValueName(const char* pszName, const RcInfo* pRcInfo);

/// SetListParam: makes the choice whose value name equals `pszBuf` current in list row
/// `nIndex`.
///   returns: 0 when a value name matched exactly; -1 otherwise (the choice is unchanged).
[[nodiscard]] int SetListParam(int nIndex, const char* pszBuf, RcInfo* pRcInfo);

/// SetNumericalParam: stores the decimal number in `pszBuf` (leading white space, one
/// optional sign, digits up to the first non-digit; no digits gives 0) as the low 16 bits
/// in `nValue` of row `nIndex`. No range check. Returns 0.
[[nodiscard]] int SetNumericalParam(int nIndex, const char* pszBuf, RcInfo* pRcInfo);

/// GetPjpInnerValue: the inner value of the current choice of list row `nIndex`. Stops the
/// program with the failed assertion "pParam->nIndex >= 0" when the row's choice is negative
/// (a programming error; no input can cause it).
[[nodiscard]] std::int16_t GetPjpInnerValue(int nIndex, const RcInfo* pRcInfo);

}  // namespace velmora
