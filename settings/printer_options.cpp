// The meaning of every option and choice. Each table of choices is in the option table's
// choice order; CheckedAgainst proves it at compile time.
#include "settings/printer_options.h"

#include <array>
#include <cstring>

namespace velmora {
namespace {

using Meanings = std::span<const ChoiceMeaning>;

// True when `meanings` name exactly the value names of `choices`, in order.
template <std::size_t N, std::size_t M>
constexpr bool SameValues(const std::array<ChoiceMeaning, M>& meanings, const Choices<N>& choices) {
  // Both sizes are template arguments, so a length mismatch fails before the loop and the loop
  // never reads past either array.
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i) {
    // The comparison is by text, not by pointer, so a meaning must spell its value exactly as the
    // option table's choice name does; a renamed or reordered choice makes the static_assert that
    // uses this fail the build.
    if (std::string_view(meanings[i].value) != choices.names[i]) return false;
  }
  return true;
}

// The PJL lines of on/off options.
constexpr ChoiceMeaning OffOn(int which, const char* ipp, const char* pjl) {
  // Any `which` other than 0 gives the ON choice. The PPD keyword is left null, so a PPD takes the
  // rc value name (OFF or ON) as the choice keyword.
  return which == 0 ? ChoiceMeaning{"OFF", "Off", nullptr, ipp, pjl, false}
                    : ChoiceMeaning{"ON", "On", nullptr, ipp, pjl, false};
}

// Page sizes: PPD names and PWG media names come from libcups (cups/media_names.h), from the
// size itself; the labels are this table's.
constexpr std::array<ChoiceMeaning, 25> kPageSize = {{
    {"A4", "A4", nullptr, nullptr, "@PJL SET PAPER=A4\n", false},
    {"Letter", "US Letter", nullptr, nullptr, "@PJL SET PAPER=LETTER\n", false},
    {"Legal", "US Legal", nullptr, nullptr, "@PJL SET PAPER=LEGAL\n", false},
    {"Executive", "Executive", nullptr, nullptr, "@PJL SET PAPER=EXECUTIVE\n", false},
    {"A5", "A5", nullptr, nullptr, "@PJL SET PAPER=A5\n", false},
    {"PRA5Rotated", "A5 Landscape", nullptr, nullptr, "@PJL SET PAPER=A5L\n", false},
    {"A6", "A6", nullptr, nullptr, "@PJL SET PAPER=A6\n", false},
    {"ISOB5", "B5 (ISO)", nullptr, nullptr, "@PJL SET PAPER=B5\n", false},
    {"JISB5", "B5 (JIS)", nullptr, nullptr, "@PJL SET PAPER=JISB5\n", false},
    {"JISB6", "B6 (JIS)", nullptr, nullptr, "@PJL SET PAPER=JISB6\n", false},
    {"EnvDL", "Envelope DL", nullptr, nullptr, "@PJL SET PAPER=DL\n", false},
    {"EnvC5", "Envelope C5", nullptr, nullptr, "@PJL SET PAPER=C5\n", false},
    {"Env10", "Envelope #10", nullptr, nullptr, "@PJL SET PAPER=COM10\n", false},
    {"EnvMonarch", "Envelope Monarch", nullptr, nullptr, "@PJL SET PAPER=MONARCH\n", false},
    {"Kx3x5", "Index Card 3x5 in", nullptr, nullptr, "@PJL SET PAPER=P3X5\n", false},
    {"FanFoldGermanLegal", "German Legal Fanfold", nullptr, nullptr, "@PJL SET PAPER=FOLIO\n",
     false},
    {"Postcard", "Postcard", nullptr, nullptr, "@PJL SET PAPER=POSTCARD\n", false},
    {"EnvYou4", "Envelope You 4", nullptr, nullptr, "@PJL SET PAPER=ENVYOU4\n", false},
    {"EnvChou3", "Envelope Chou 3", nullptr, nullptr, "@PJL SET PAPER=JENVCHOU3\n", false},
    {"210x270mm", "210 x 270 mm", nullptr, nullptr, "@PJL SET PAPER=A4SHORT\n", false},
    {"195x270mm", "16K 195 x 270 mm", nullptr, nullptr, "@PJL SET PAPER=SIXTEENK195X270\n", false},
    {"184x260mm", "16K 184 x 260 mm", nullptr, nullptr, "@PJL SET PAPER=SIXTEENK184X260\n", false},
    {"197x273mm", "16K 197 x 273 mm", nullptr, nullptr, "@PJL SET PAPER=ROC16K\n", false},
    {"MexicanLegal", "Mexican Legal (Oficio)", nullptr, nullptr, "@PJL SET PAPER=MEXICANLEGAL\n",
     false},
    {"IndianLegal", "Indian Legal", nullptr, nullptr, "@PJL SET PAPER=INDIALEGAL\n", false},
}};
// kLetter below is the index of "Letter" in kPageSize and serves as the page size's pjlFallback,
// so an inner value that no page size has writes "@PJL SET PAPER=LETTER".
static_assert(SameValues(kPageSize, kPageSizeChoices));
constexpr int kLetter = 1;

// Media types. CUPS names the IPP keyword of a MediaType choice after the choice: names that
// begin with "Env" all become "envelope", "Plain" "stationery", "Gloss" "photographic-glossy",
// "Recycled" "stationery-recycled", and other names are turned into lower-case words joined by
// dashes; a leading underscore is dropped. So the envelope variants are "_Envelope..." and the
// vendor keywords are written as they stand.
constexpr std::array<ChoiceMeaning, 12> kMediaType = {{
    {"Plain", "Plain Paper", "Plain", "stationery", "@PJL SET MEDIATYPE=REGULAR\n", false},
    {"Thin", "Thin Paper", "StationeryLightweight", "stationery-lightweight",
     "@PJL SET MEDIATYPE=THIN\n", false},
    {"Thick", "Thick Paper", "StationeryHeavyweight", "stationery-heavyweight",
     "@PJL SET MEDIATYPE=THICK\n", false},
    {"Thicker", "Extra Thick Paper", "com.velmora-extra-heavyweight",
     "com.velmora-extra-heavyweight", "@PJL SET MEDIATYPE=THICK2\n", false},
    {"BOND", "Bond Paper", "com.velmora-bond", "com.velmora-bond", "@PJL SET MEDIATYPE=BOND\n",
     false},
    {"Recycled", "Recycled Paper", "Recycled", "stationery-recycled",
     "@PJL SET MEDIATYPE=RECYCLED\n", false},
    {"Env", "Envelope", "Envelope", "envelope", "@PJL SET MEDIATYPE=ENVELOPES\n", false},
    {"EnvThin", "Thin Envelope", "_EnvelopeLightweight", "envelope-lightweight",
     "@PJL SET MEDIATYPE=ENVTHIN\n", false},
    {"EnvThick", "Thick Envelope", "_EnvelopeHeavyweight", "envelope-heavyweight",
     "@PJL SET MEDIATYPE=ENVTHICK\n", false},
    {"PostCard", "Postcard", "com.velmora-postcard", "com.velmora-postcard",
     "@PJL SET MEDIATYPE=POSTCARD\n", false},
    {"Label", "Labels", "Labels", "labels", "@PJL SET MEDIATYPE=LABEL\n", false},
    {"Glossy", "Glossy Paper", "Glossy", "photographic-glossy", "@PJL SET MEDIATYPE=GLOSSY\n",
     false},
}};
// MediaType is given no fallback in kOptions, so its pjlFallback is 0 and unknown inner values
// write the "Plain" lines (MEDIATYPE=REGULAR).
static_assert(SameValues(kMediaType, kMediaTypeChoices));

// Every tray choice also writes MANUALFEED=OFF, so a manual feed left on by an earlier job is
// cleared. "Manual" writes only MANUALFEED=ON and no SOURCETRAY line. The fallback is index 0,
// AutoSelect.
constexpr std::array<ChoiceMeaning, 8> kInputSlot = {{
    {"AutoSelect", "Automatic", nullptr, "auto",
     "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n", false},
    {"Tray1", "Tray 1", nullptr, "tray-1", "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY1\n",
     false},
    {"Tray2", "Tray 2", nullptr, "tray-2", "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY2\n",
     false},
    {"Tray3", "Tray 3", nullptr, "tray-3", "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY3\n",
     false},
    {"Tray4", "Tray 4", nullptr, "tray-4", "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY4\n",
     false},
    {"Tray5", "Tray 5", nullptr, "tray-5", "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY5\n",
     false},
    {"MPTray", "Multi-Purpose Tray", nullptr, "by-pass-tray",
     "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=MPTRAY\n", false},
    {"Manual", "Manual Feed", nullptr, "manual", "@PJL SET MANUALFEED=ON\n", false},
}};
// Reordering kInputSlot against kInputSlotChoices would shift every index-based lookup, so this
// assert stops the build instead.
static_assert(SameValues(kInputSlot, kInputSlotChoices));

// Quality: the model's default is "normal"; the other choice is draft below it or high above.
constexpr std::array<ChoiceMeaning, 2> kResolution = {{
    {"Normal", "Normal", nullptr, "draft", "@PJL SET APTMODE=OFF\n", true},
    {"Fine", "Fine", nullptr, "high", "@PJL SET APTMODE=ON\n", true},
}};
// Both choices set ippDefault, so whichever one the model makes its default can answer to the
// "normal" keyword that kOptions attaches to print-quality.
static_assert(SameValues(kResolution, kResolutionChoices));

// Colour: CUPS knows a grayscale ColorModel by the name Gray and reports a colour default as
// print-color-mode "color", which is the model's default colour choice.
constexpr std::array<ChoiceMeaning, 3> kMonoColor = {{
    {"Auto", "Color", "RGB", "com.velmora-adaptive-color",
     "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=ON\n", true},
    {"FullColor", "Color Without Adaptation", nullptr, "com.velmora-unadapted-color",
     "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=OFF\n", true},
    {"Mono", "Grayscale", "Gray", "monochrome",
     "@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET COLORADAPT=OFF\n", false},
}};
static_assert(SameValues(kMonoColor, kMonoColorChoices));
// Index of "FullColor" in kMonoColor, used as the colour option's pjlFallback. An unknown inner
// value therefore writes RENDERMODE=COLOR with COLORADAPT=OFF.
constexpr int kFullColor = 1;

// Tumble is the short-edge binding and NoTumble the long-edge binding. Each two-sided choice
// writes DUPLEX=ON followed by its BINDING line.
constexpr std::array<ChoiceMeaning, 3> kDuplex = {{
    {"None", "Off", nullptr, "one-sided", "@PJL SET DUPLEX=OFF\n", false},
    {"DuplexTumble", "Short Edge (Landscape)", nullptr, "two-sided-short-edge",
     "@PJL SET DUPLEX=ON\n@PJL SET BINDING=SHORTEDGE\n", false},
    {"DuplexNoTumble", "Long Edge (Portrait)", nullptr, "two-sided-long-edge",
     "@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n", false},
}};
// Same-order check for kDuplex against kDuplexChoices.
static_assert(SameValues(kDuplex, kDuplexChoices));

// kOptions gives toner save the fallback kOn, so an inner value that matches neither choice writes
// the lines of index 1.
constexpr std::array<ChoiceMeaning, 2> kTonerSave = {
    {OffOn(0, "off", "@PJL SET ECONOPRINT=OFF\n"), OffOn(1, "on", "@PJL SET ECONOMODE=ON\n")}};
// Neither choice has PJL lines, so PjlLines returns an empty view for this row whatever the inner
// value.
constexpr std::array<ChoiceMeaning, 2> kSkipBlank = {
    {OffOn(0, "off", nullptr), OffOn(1, "on", nullptr)}};
constexpr std::array<ChoiceMeaning, 2> kGray = {
    {OffOn(0, "off", "@PJL SET IMPROVEGRAY=OFF\n"), OffOn(1, "on", "@PJL SET IMPROVEGRAY=ON\n")}};
constexpr std::array<ChoiceMeaning, 2> kEnhanceBlack = {
    {OffOn(0, "off", "@PJL SET UCRGCRFORIMAGE=OFF\n"),
     OffOn(1, "on", "@PJL SET UCRGCRFORIMAGE=ON\n")}};
// Neither IPP keywords nor PJL lines: kOffOnOnly serves the collate and reverse rows, which have
// no PPD keyword and no IPP attribute in kOptions.
constexpr std::array<ChoiceMeaning, 2> kOffOnOnly = {
    {OffOn(0, nullptr, nullptr), OffOn(1, nullptr, nullptr)}};
// A single assert checks all five on/off tables against the same kOffOnChoices, so every table
// must list OFF before ON.
static_assert(SameValues(kTonerSave, kOffOnChoices) && SameValues(kSkipBlank, kOffOnChoices) &&
              SameValues(kGray, kOffOnChoices) && SameValues(kEnhanceBlack, kOffOnChoices) &&
              SameValues(kOffOnOnly, kOffOnChoices));
// Index of "ON" in every on/off table; it is the fallback of toner save, improve gray and enhance
// black.
constexpr int kOn = 1;

// Each choice writes both LESSPAPERCURL and FIXINTENSITYUP, so both settings are stated in every
// job and at most one of them is ON.
constexpr std::array<ChoiceMeaning, 3> kImproveOutput = {{
    {"OFF", "Off", nullptr, "off", "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=OFF\n",
     false},
    {"KXLessPaperCurl", "Less Paper Curl", nullptr, "less-paper-curl",
     "@PJL SET LESSPAPERCURL=ON\n@PJL SET FIXINTENSITYUP=OFF\n", false},
    {"KXFixIntensity", "Higher Fixing", nullptr, "fix-intensity",
     "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=ON\n", false},
}};
static_assert(SameValues(kImproveOutput, kImproveOutputChoices));

// Automatic colour matching leaves gray, black and the colour adjustments to the printer; the
// PJL writer adds those lines only for the other choices.
constexpr std::array<ChoiceMeaning, 4> kColorMatching = {{
    {"Auto", "Automatic (printer's own adjustments)", nullptr, "auto", "@PJL SET COLORMODE=AUTO\n",
     false},
    {"Normal", "Normal", nullptr, "normal", "@PJL SET COLORMODE=NORMAL\n", false},
    {"Vivid", "Vivid", nullptr, "vivid", "@PJL SET COLORMODE=VIVID\n", false},
    {"None", "None", nullptr, "none", "@PJL SET COLORMODE=NONE\n", false},
}};
static_assert(SameValues(kColorMatching, kColorMatchingChoices));
// Index of "None" in kColorMatching, the fallback for unknown inner values, which write
// COLORMODE=NONE.
constexpr int kColorMatchingNone = 3;

// The language choices carry only rc names and labels: no PPD keyword, IPP keyword or PJL line.
constexpr std::array<ChoiceMeaning, 3> kLanguage = {{
    {"us", "US", nullptr, nullptr, nullptr, false},
    {"canada", "Canada", nullptr, nullptr, nullptr, false},
    {"other", "Other", nullptr, nullptr, nullptr, false},
}};
static_assert(SameValues(kLanguage, kLanguageChoices));

// Job attributes. The PJL lines of the output bin are the attribute block of the PJL writer.
constexpr std::array<ChoiceMeaning, 3> kOutputBin = {{
    {nullptr, "Printer Default", "com.velmora-printer-default", "com.velmora-printer-default",
     nullptr, false},
    {"AUTO", "Automatic", "Auto", "auto", nullptr, false},
    {"OFF", "Upper Bin, No Finishing", "Top", "top", nullptr, false},
}};

// The default range of a numerical option is the full int16_t range, matching the std::int16_t
// inner values.
constexpr int kInt16Min = -32768;
constexpr int kInt16Max = 32767;

constexpr OptionMeaning List(Row row, const char* ppd, const char* label, const char* ipp,
                             Meanings choices, int pjlFallback = 0) {
  return OptionMeaning{RowNumber(row), OptionKind::kList, ppd,   label,   ipp, choices,
                       pjlFallback,    nullptr,           false, nullptr, 0,   0,
                       nullptr};
}

// Builds a numerical option with no choices and fallback 0. An option with a null pjl gets no
// "@PJL SET" line; copies pass its own minimum of 1.
constexpr OptionMeaning Number(Row row, const char* ppd, const char* label, const char* ipp,
                               const char* pjl, int minimum = kInt16Min, int maximum = kInt16Max) {
  return OptionMeaning{RowNumber(row),
                       OptionKind::kNumber,
                       ppd,
                       label,
                       ipp,
                       {},
                       0,
                       nullptr,
                       false,
                       pjl,
                       minimum,
                       maximum,
                       nullptr};
}

// Takes the option by value and returns the changed copy, so it can wrap List inside the constexpr
// kOptions initializer.
constexpr OptionMeaning WithIppDefault(OptionMeaning option, const char* keyword, bool ppdFromIpp) {
  option.ippDefault = keyword;
  option.ppdFromIpp = ppdFromIpp;
  return option;
}

// Rows of the option table are checked by EveryRowOnce below. The last two entries have row -1, so
// no row lookup reaches them: the output bin is chosen by its environment variable, and for the
// PIN minimum and maximum are the digit count, 1 to kHoldKeyMaxDigits. The output bin's choices
// are not asserted against an option table because they have no rc row.
constexpr std::array<OptionMeaning, 24> kOptions = {{
    List(Row::kPageSize, "PageSize", "Media Size", "media", kPageSize, kLetter),
    List(Row::kMediaType, "MediaType", "Media Type", "media-type", kMediaType),
    List(Row::kInputSlot, "InputSlot", "Paper Source", "media-source", kInputSlot),
    WithIppDefault(List(Row::kMonoColor, "ColorModel", "Color Mode", "print-color-mode", kMonoColor,
                        kFullColor),
                   "color", false),
    List(Row::kDuplex, "Duplex", "2-Sided Printing", "sides", kDuplex),
    WithIppDefault(
        List(Row::kResolution, "cupsPrintQuality", "Print Quality", "print-quality", kResolution),
        "normal", true),
    List(Row::kTonerSaveMode, "TonerSaveMode", "Toner Save", "velmora-toner-save", kTonerSave, kOn),
    List(Row::kSkipBlank, "KXSkipBlank", "Skip Blank Pages", "velmora-skip-blank-pages",
         kSkipBlank),
    List(Row::kImproveOutput, "KXImproveOutput", "Improve Output", "velmora-improve-output",
         kImproveOutput),
    List(Row::kColorMatching, "KXColorMatching", "Color Matching", "velmora-color-matching",
         kColorMatching, kColorMatchingNone),
    List(Row::kGray, "KXGray", "Improve Gray (not with Automatic Color Matching)",
         "velmora-improve-gray", kGray, kOn),
    List(Row::kEnhanceBlackPrint, "KXEnhanceBlkPrt",
         "Enhance Black in Images (not with Automatic Color Matching)", "velmora-enhance-black",
         kEnhanceBlack, kOn),
    Number(Row::kBrightness, "Brightness", "Brightness", "velmora-brightness", "BRIGHTNESS"),
    Number(Row::kContrast, "Contrast", "Contrast", "velmora-contrast", "CONTRAST"),
    Number(Row::kRedKey, "RedKey", "Red Density", "velmora-red-density", "DENSITYRED"),
    Number(Row::kGreenKey, "GreenKey", "Green Density", "velmora-green-density", "DENSITYGREEN"),
    Number(Row::kBlueKey, "BlueKey", "Blue Density", "velmora-blue-density", "DENSITYBLUE"),
    // CUPS's own copies and collation; the rest changes nothing the printer gets.
    Number(Row::kCopies, nullptr, "Copies", "copies", nullptr, 1, kInt16Max),
    List(Row::kCollate, nullptr, "Collate Copies", nullptr, kOffOnOnly),
    List(Row::kReverse, nullptr, "Reverse Order", nullptr, kOffOnOnly),
    Number(Row::kSaturation, nullptr, "Saturation", nullptr, nullptr),
    List(Row::kLanguage, nullptr, "Language", nullptr, kLanguage),
    {-1, OptionKind::kEnvironment, "OutputBin", "Output Bin", "output-bin", kOutputBin, 0, nullptr,
     false, nullptr, 0, 0, "OUTPUTTRAY"},
    {-1,
     OptionKind::kPin,
     "HoldKey",
     "Private Job PIN",
     "velmora-hold-pin",
     {},
     0,
     nullptr,
     false,
     nullptr,
     1,
     kHoldKeyMaxDigits,
     "PASSWORD"},
}};

// Every row of the option table has exactly one option.
constexpr bool EveryRowOnce() {
  // Counts the options of each row 0..kParamCount-1. A missing row and a duplicated row both fail,
  // and rows of -1 are never counted. This is what lets OptionOfRow return the first match.
  for (int row = 0; row < kParamCount; ++row) {
    int count = 0;
    for (const OptionMeaning& option : kOptions)
      count += option.row == row ? 1 : 0;
    if (count != 1) return false;
  }
  return true;
}
// Evaluated at compile time, so a gap or a duplicate in kOptions fails the build.
static_assert(EveryRowOnce());

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const OptionMeaning> PrinterOptions() {
  return kOptions;
}

// Linear search over the 24 options. EveryRowOnce guarantees exactly one match for each row.
const OptionMeaning& OptionOfRow(Row row) {
  for (const OptionMeaning& option : kOptions) {
    if (option.row == RowNumber(row)) return option;
  }
  return kOptions[0];  // unreachable: every row has an option (EveryRowOnce)
}

// Options without a PPD keyword (copies, collate, reverse, saturation, language) are skipped, so a
// null keyword is never compared. The match is exact and case-sensitive.
const OptionMeaning* OptionOfPpdKeyword(std::string_view ppd) {
  for (const OptionMeaning& option : kOptions) {
    if (option.ppd != nullptr && ppd == option.ppd) return &option;
  }
  return nullptr;
}

// Searches the option table's own inner values for the row. Because every choice table is asserted
// to be in the option table's order, the index found is also the index into the option's
// `choices`.
int ChoiceOfInnerValue(Row row, std::int16_t inner) {
  const Param& param = kDefaultRcInfo.pParams[RowNumber(row)];
  for (int i = 0; i < param.nItemCount; ++i) {
    if (param.pnInnerValues[i] == inner) return i;
  }
  return -1;
}

// Precondition: the option has a table row, not -1, and `choice` is below that row's item count.
// Neither is checked here.
std::int16_t ChoiceInnerValue(const OptionMeaning& option, int choice) {
  return kDefaultRcInfo.pParams[option.row].pnInnerValues[choice];
}

// Choices with a null value are skipped. The output bin's "Printer Default" is therefore never
// returned for any text, and a search for it yields -1.
int ChoiceOfValue(const OptionMeaning& option, std::string_view value) {
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    const char* name = option.choices[i].value;
    if (name != nullptr && value == name) return static_cast<int>(i);
  }
  return -1;
}

// Example: an inner value on the page-size row that no choice has gives choice -1, so the fallback
// index kLetter (1) is used and the result is "@PJL SET PAPER=LETTER\n".
std::string_view PjlLines(Row row, std::int16_t inner) {
  const OptionMeaning& option = OptionOfRow(row);
  const int choice = ChoiceOfInnerValue(row, inner);
  const ChoiceMeaning& meaning =
      option.choices[static_cast<std::size_t>(choice >= 0 ? choice : option.pjlFallback)];
  // A choice without lines of its own, such as skip blank or language, yields an empty view rather
  // than null.
  return meaning.pjl != nullptr ? meaning.pjl : "";
}

}  // namespace velmora
