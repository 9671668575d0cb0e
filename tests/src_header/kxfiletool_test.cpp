// Option table, keyed on what the options mean: for each of the 22 options, its default and
// every value name an rc file may give go in through a test printer's rc file, and the inner
// value (or number) comes out through GetParamValueName, GetPjpInnerValue and the job record
// that LoadJobSettings builds, with only the option's own field changed. Also the table's
// fixed row order and types, looking up a value name by option name, setting list choices
// (exact matching only) and numbers (low 16 bits), and the stop on a negative choice in
// GetPjpInnerValue.
//
// The operation tests work on their own copy of the default table; the rc tests use the
// process's table and put its defaults back.
#include "src_header/kxfiletool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/job_settings.h"
#include "tests/support/printer_settings.h"
#include "tests/support/test_printer.h"

namespace velmora {
namespace {

using test::PaperSize;
using test::TestPrinter;

using Field = test::SettingsField;

// A value as the rc file writes it, and the inner value or number it stands for.
struct Choice {
  const char* text;
  std::int16_t inner;
};

// An option as the printer's rc files use it.
struct Option {
  const char* name;
  int row;                      // its fixed row number
  Field field;                  // the job record field it fills; nullptr when it has none
  bool numerical;               // a number rather than a choice among value names
  const char* deflt;            // the default value name; nullptr for a numerical option
  std::int16_t inner;           // the default's inner value, or the default number
  std::vector<Choice> choices;  // every value name, or number texts of a numerical option
};

void PrintTo(const Option& option, std::ostream* os) {
  *os << option.name;
}

const std::vector<Choice> kOffOn = {{"OFF", 0}, {"ON", 1}};
// Numbers are read as decimal and kept as their low 16 bits.
const std::vector<Choice> kNumbers = {{"0", 0},         {"3", 3},          {"-5", -5},
                                      {"32767", 32767}, {"40000", -25536}, {"70000", 4464}};

const std::vector<Option> kOptions = {
    {"MediaType",
     0,
     &JobSettings::mediaType,
     false,
     "Plain",
     0,
     {{"Plain", 0},
      {"Thin", 1},
      {"Thick", 2},
      {"Thicker", 3},
      {"BOND", 6},
      {"Recycled", 5},
      {"Env", 7},
      {"EnvThin", 8},
      {"EnvThick", 9},
      {"PostCard", 10},
      {"Label", 11},
      {"Glossy", 12}}},
    {"PageSize",
     1,
     &JobSettings::paperSize,
     false,
     "A4",
     9,
     {{"A4", 9},          {"Letter", 1},       {"Legal", 5},      {"Executive", 7},
      {"A5", 11},         {"PRA5Rotated", 61}, {"A6", 70},        {"ISOB5", 13},
      {"JISB5", 34},      {"JISB6", 69},       {"EnvDL", 27},     {"EnvC5", 28},
      {"Env10", 20},      {"EnvMonarch", 37},  {"Kx3x5", 261},    {"FanFoldGermanLegal", 14},
      {"Postcard", 43},   {"EnvYou4", 91},     {"EnvChou3", 73},  {"210x270mm", 74},
      {"195x270mm", 77},  {"184x260mm", 76},   {"197x273mm", 75}, {"MexicanLegal", 78},
      {"IndianLegal", 79}}},
    {"InputSlot",
     2,
     &JobSettings::inputSlot,
     false,
     "AutoSelect",
     0,
     {{"AutoSelect", 0},
      {"Tray1", 1},
      {"Tray2", 2},
      {"Tray3", 3},
      {"Tray4", 4},
      {"Tray5", 5},
      {"MPTray", 6},
      {"Manual", 7}}},
    // The one option whose default is not its first choice.
    {"KXResolution", 3, &JobSettings::resolution, false, "Fine", 2, {{"Normal", 1}, {"Fine", 2}}},
    {"Copies", 4, &JobSettings::copies, true, nullptr, 1, kNumbers},
    {"Collate", 5, &JobSettings::collate, false, "OFF", 0, kOffOn},
    {"KXReverse", 6, nullptr, false, "OFF", 0, kOffOn},
    {"KXMonoColor",
     7,
     &JobSettings::colorMode,
     false,
     "Auto",
     2,
     {{"Auto", 2}, {"FullColor", 1}, {"Mono", 0}}},
    {"KXColorMatching",
     8,
     &JobSettings::colorMatching,
     false,
     "Auto",
     3,
     {{"Auto", 3}, {"Normal", 1}, {"Vivid", 2}, {"None", 0}}},
    {"KXGray", 9, &JobSettings::gray, false, "OFF", 0, kOffOn},
    {"KXEnhanceBlkPrt", 10, &JobSettings::enhanceBlackPrint, false, "OFF", 0, kOffOn},
    {"TonerSaveMode", 11, &JobSettings::tonerSave, false, "OFF", 0, kOffOn},
    {"KXImproveOutput",
     12,
     &JobSettings::improveOutput,
     false,
     "OFF",
     0,
     {{"OFF", 0}, {"KXLessPaperCurl", 1}, {"KXFixIntensity", 2}}},
    {"Brightness", 13, &JobSettings::brightness, true, nullptr, 0, kNumbers},
    {"Contrast", 14, &JobSettings::contrast, true, nullptr, 0, kNumbers},
    {"RedKey", 15, &JobSettings::redKey, true, nullptr, 0, kNumbers},
    {"GreenKey", 16, &JobSettings::greenKey, true, nullptr, 0, kNumbers},
    {"BlueKey", 17, &JobSettings::blueKey, true, nullptr, 0, kNumbers},
    {"Saturation", 18, nullptr, true, nullptr, 0, kNumbers},
    {"KXDuplex",
     19,
     &JobSettings::duplex,
     false,
     "None",
     0,
     {{"None", 0}, {"DuplexTumble", 1}, {"DuplexNoTumble", 2}}},
    {"KXSkipBlank", 20, &JobSettings::skipBlank, false, "OFF", 0, kOffOn},
    {"Language", 21, nullptr, false, "us", 1, {{"us", 1}, {"canada", 2}, {"other", 0}}},
};

// A paper record for every PageSize value, each with sizes of its own, so that the record
// shows which paper a value selected.
std::vector<PaperSize> EveryPaper() {
  std::vector<PaperSize> papers;
  for (const Option& option : kOptions) {
    if (std::strcmp(option.name, "PageSize") != 0) continue;
    int n = 0;
    for (const Choice& choice : option.choices) {
      papers.push_back({choice.text, 10 + n, 20 + n, 300 + n, 400 + n});
      ++n;
    }
  }
  return papers;
}

// True when every row of `a` holds the same choice and number as in `b`.
bool SameState(const RcInfo& a, const RcInfo& b) {
  if (std::strcmp(a.szPrinterName, b.szPrinterName) != 0) return false;
  for (int row = 0; row < kParamCount; ++row) {
    if (a.pParams[row].nIndex != b.pParams[row].nIndex) return false;
    if (a.pParams[row].nValue != b.pParams[row].nValue) return false;
  }
  return true;
}

TEST(OptionTable, ProcessTableStartsAtTheDefaults) {
  EXPECT_TRUE(SameState(gRcInfo, kDefaultRcInfo));
}

TEST(OptionTable, HoldsTheTwentyTwoOptionsInTheirFixedRows) {
  const RcInfo& table = kDefaultRcInfo;
  EXPECT_EQ(table.nParamCount, 22);
  EXPECT_EQ(table.szPrinterName[0], '\0');
  ASSERT_EQ(kOptions.size(), 22u);
  for (const Option& option : kOptions) {
    SCOPED_TRACE(option.name);
    ASSERT_GE(option.row, 0);
    ASSERT_LT(option.row, kParamCount);
    const Param& param = table.pParams[option.row];
    EXPECT_STREQ(param.pszName, option.name);
    EXPECT_EQ(IsNumericalRow(option.row), option.numerical);
    if (option.numerical) {
      EXPECT_EQ(param.nItemCount, 0);
      EXPECT_EQ(param.nIndex, -1);
    } else {
      // No choice beyond the value names an rc file may give.
      EXPECT_EQ(param.nItemCount, static_cast<int>(option.choices.size()));
      EXPECT_EQ(param.nValue, 0);
    }
  }
}

// Each option through a test printer's rc file.
class OptionTest : public testing::TestWithParam<Option> {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<TestPrinter>(std::vector<std::string>{}, EveryPaper());
    ASSERT_EQ(test::LoadPrinterSettings(*printer_, &defaults_), 0);
  }
  void TearDown() override { gRcInfo = kDefaultRcInfo; }

  // The job record of the printer once its rc file holds `rcLine` alone.
  JobSettings Load(const std::string& rcLine) {
    printer_->SetRc({rcLine});
    JobSettings settings{};
    EXPECT_EQ(test::LoadPrinterSettings(*printer_, &settings), 0) << rcLine;
    return settings;
  }

  // Expects `settings` to differ from the defaults' record in `changed` only.
  void ExpectOnlyChanged(const JobSettings& settings, const std::vector<Field>& changed) {
    EXPECT_EQ(settings.bytesPerLine, 3 * settings.pixelWidth);
    for (const auto& [name, field] : test::kSettingsFields) {
      bool expectChange = false;
      for (const Field& c : changed)
        expectChange = expectChange || c == field;
      if (!expectChange) {
        EXPECT_EQ(settings.*field, defaults_.*field) << name;
      }
    }
  }

  std::unique_ptr<TestPrinter> printer_;
  JobSettings defaults_{};
};

TEST_P(OptionTest, AnRcFileWithoutTheOptionGivesItsDefault) {
  const Option& option = GetParam();
  const Param& param = gRcInfo.pParams[option.row];
  if (option.numerical) {
    EXPECT_EQ(param.nValue, option.inner);
  } else {
    EXPECT_STREQ(GetParamValueName(option.name, &gRcInfo), option.deflt);
    EXPECT_EQ(GetPjpInnerValue(option.row, &gRcInfo), option.inner);
  }
  if (option.field != nullptr) {
    EXPECT_EQ(defaults_.*option.field, option.inner);
  }
}

TEST_P(OptionTest, EveryValueReachesTheJobRecordAsItsInnerValue) {
  const Option& option = GetParam();
  const std::vector<PaperSize> papers = EveryPaper();
  for (const Choice& choice : option.choices) {
    const std::string line = std::string(option.name) + "=" + choice.text;
    SCOPED_TRACE(line);
    const JobSettings settings = Load(line);
    if (option.numerical) {
      EXPECT_EQ(gRcInfo.pParams[option.row].nValue, choice.inner);
    } else {
      EXPECT_STREQ(GetParamValueName(option.name, &gRcInfo), choice.text);
      EXPECT_EQ(GetPjpInnerValue(option.row, &gRcInfo), choice.inner);
    }
    std::vector<Field> changed;
    if (option.field != nullptr) {
      EXPECT_EQ(settings.*option.field, choice.inner);
      changed.push_back(option.field);
    }
    if (option.field == &JobSettings::paperSize) {
      // The value name also selects its paper's records in the paper files.
      for (const PaperSize& paper : papers) {
        if (paper.name != choice.text) continue;
        EXPECT_EQ(settings.pixelWidth, paper.pixelWidth);
        EXPECT_EQ(settings.pixelHeight, paper.pixelHeight);
        EXPECT_EQ(settings.paperWidth, paper.paperWidth);
        EXPECT_EQ(settings.paperHeight, paper.paperHeight);
      }
      changed.insert(changed.end(), {&JobSettings::pixelWidth, &JobSettings::pixelHeight,
                                     &JobSettings::paperWidth, &JobSettings::paperHeight});
    }
    ExpectOnlyChanged(settings, changed);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, testing::ValuesIn(kOptions),
                         [](const testing::TestParamInfo<Option>& param) {
                           return std::string(param.param.name);
                         });

// --- The operations ----------------------------------------------------------------------

TEST(OptionTable, GetParamValueNameMatchesTheWholeNameCaseSensitively) {
  RcInfo table = kDefaultRcInfo;
  EXPECT_EQ(GetParamValueName("collate", &table), nullptr);
  EXPECT_EQ(GetParamValueName("COLLATE", &table), nullptr);
  EXPECT_EQ(GetParamValueName("Collat", &table), nullptr);
  EXPECT_EQ(GetParamValueName("CollateX", &table), nullptr);
  EXPECT_EQ(GetParamValueName("", &table), nullptr);
  EXPECT_EQ(GetParamValueName("Copies", &table), nullptr);  // numerical: no value name
  ASSERT_EQ(SetListParam(1, "Letter", &table), 0);
  const char* name = GetParamValueName("PageSize", &table);
  EXPECT_STREQ(name, "Letter");
  EXPECT_EQ(name, table.pParams[1].ppszValueNames[1]);  // the table's own text
}

struct ListCase {
  int row;
  const char* text;
  int result;          // 0: matched; -1: refused, the row keeps its choice
  std::int16_t inner;  // inner value after a match
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << "row " << c.row << " text \"" << c.text << "\"";
}

class SetListParamTest : public testing::TestWithParam<ListCase> {};

// The row starts at its last choice, so a refused text that resets the row would show.
TEST_P(SetListParamTest, MatchesExactlyOrChangesNothing) {
  const ListCase& c = GetParam();
  RcInfo table = kDefaultRcInfo;
  Param& param = table.pParams[c.row];
  if (param.nItemCount > 0) param.nIndex = static_cast<std::int16_t>(param.nItemCount - 1);
  const RcInfo before = table;
  EXPECT_EQ(SetListParam(c.row, c.text, &table), c.result);
  if (c.result != 0) {
    EXPECT_TRUE(SameState(table, before));
    return;
  }
  EXPECT_STREQ(param.ppszValueNames[param.nIndex], c.text);
  EXPECT_EQ(GetPjpInnerValue(c.row, &table), c.inner);
  param.nIndex = before.pParams[c.row].nIndex;
  EXPECT_TRUE(SameState(table, before)) << "another row changed";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SetListParamTest,
    testing::Values(ListCase{5, "ON", 0, 1}, ListCase{5, "OFF", 0, 0}, ListCase{5, "on", -1, 0},
                    ListCase{5, "ON ", -1, 0}, ListCase{5, "ONx", -1, 0}, ListCase{5, "O", -1, 0},
                    ListCase{5, "", -1, 0}, ListCase{0, "BOND", 0, 6}, ListCase{0, "Bond", -1, 0},
                    ListCase{0, "Recycled", 0, 5}, ListCase{0, "PostCard", 0, 10},
                    ListCase{0, "Postcard", -1, 0}, ListCase{1, "Postcard", 0, 43},
                    ListCase{1, "PostCard", -1, 0}, ListCase{1, "Kx3x5", 0, 261},
                    ListCase{1, "A4", 0, 9}, ListCase{1, "A4:", -1, 0}, ListCase{3, "Normal", 0, 1},
                    ListCase{7, "Mono", 0, 0}, ListCase{7, "FullColor", 0, 1},
                    ListCase{7, "Auto", 0, 2}, ListCase{8, "None", 0, 0},
                    ListCase{21, "other", 0, 0}, ListCase{21, "canada", 0, 2},
                    // Numerical rows have no value names.
                    ListCase{4, "1", -1, 0}, ListCase{4, "", -1, 0}, ListCase{18, "OFF", -1, 0}));

struct NumberCase {
  const char* text;
  std::int16_t value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << "text \"" << c.text << "\"";
}

class SetNumericalParamTest : public testing::TestWithParam<NumberCase> {};

TEST_P(SetNumericalParamTest, StoresTheLowSixteenBits) {
  const NumberCase& c = GetParam();
  RcInfo table = kDefaultRcInfo;
  table.pParams[4].nValue = 123;  // a value that no case produces
  RcInfo before = table;
  EXPECT_EQ(SetNumericalParam(4, c.text, &table), 0);
  EXPECT_EQ(table.pParams[4].nValue, c.value);
  before.pParams[4].nValue = c.value;
  EXPECT_TRUE(SameState(table, before)) << "another row changed";
}

INSTANTIATE_TEST_SUITE_P(Texts, SetNumericalParamTest,
                         testing::Values(NumberCase{"3", 3}, NumberCase{"3abc", 3},
                                         NumberCase{"abc", 0}, NumberCase{"", 0},
                                         NumberCase{"-2", -2}, NumberCase{"+7", 7},
                                         NumberCase{"-", 0}, NumberCase{"- 5", 0},
                                         NumberCase{"+-5", 0}, NumberCase{" \t5", 5},
                                         NumberCase{"1e3", 1}, NumberCase{"007", 7},
                                         NumberCase{"32767", 32767}, NumberCase{"32768", -32768},
                                         NumberCase{"-32768", -32768}, NumberCase{"40000", -25536},
                                         NumberCase{"65536", 0}, NumberCase{"70000", 4464},
                                         NumberCase{"-70000", -4464}));

TEST(SetNumericalParam, SetsTheRowItIsGiven) {
  RcInfo table = kDefaultRcInfo;
  EXPECT_EQ(SetNumericalParam(17, "-9", &table), 0);
  EXPECT_EQ(table.pParams[17].nValue, -9);
  EXPECT_EQ(table.pParams[4].nValue, 1);
}

TEST(GetPjpInnerValueDeathTest, StopsOnANegativeChoice) {
  RcInfo table = kDefaultRcInfo;
  table.pParams[5].nIndex = -1;
  EXPECT_DEATH(static_cast<void>(GetPjpInnerValue(5, &table)),
               "src_header/kxfiletool.*pParam->nIndex >= 0");
}

}  // namespace
}  // namespace velmora
