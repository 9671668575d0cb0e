// velmora-ppd: the sample printer's PPD passes cupstestppd; its page sizes are the printer's
// paper files, its options reach every value name of the option table and nothing else, the
// rc file's choices become its defaults, and broken inputs are refused.
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cups/ppd_writer.h"
#include "src_header/kxfiletool.h"
#include "tests/cups/cups_support.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::cupstest {
namespace {

TEST(VelmoraPpd, SamplePpdPassesCupstestppd) {
  test::ProcessOptions options;
  options.args = {"-W", "all", SamplePpd()};
  const test::ProcessResult result = test::RunProcess(Program("cupstestppd"), options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(": PASS"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("FAIL"), std::string::npos) << result.out;
  // The one warning that remains: the filter is not installed yet.
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WARN") == std::string::npos) continue;
    EXPECT_NE(line.find("Missing cupsFilter2 file"), std::string::npos) << line;
  }
}

// Reads the "Name:<TAB>n..." lines of a paper file.
std::map<std::string, std::vector<int>> PaperLines(const std::string& path) {
  std::map<std::string, std::vector<int>> lines;
  std::istringstream in(test::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    name.pop_back();
    for (int value; words >> value;)
      lines[name].push_back(value);
  }
  return lines;
}

TEST(VelmoraPpd, PageSizesAreThePrinterPaperFiles) {
  ppd_file_t* ppd = ppdOpenFile(SamplePpd().c_str());
  ASSERT_NE(ppd, nullptr);
  const std::string model = SourceDir() + "/examples/printer/VelmoraSample";
  const auto dimensions = PaperLines(model + "/inf/PaperDimension");
  const auto areas = PaperLines(model + "/inf/ImagingArea");
  ASSERT_EQ(ppd->num_sizes, 25);
  std::set<std::string> sizeNames;
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t& size = ppd->sizes[i];
    SCOPED_TRACE(size.name);
    std::string value = size.name;
    if (ppd_attr_t* renamed = ppdFindAttr(ppd, "VelmoraChoice", ("PageSize." + value).c_str()))
      value = renamed->value;
    sizeNames.insert(value);
    ASSERT_EQ(dimensions.count(value), 1u);
    EXPECT_EQ(size.width, static_cast<float>(dimensions.at(value)[0]));
    EXPECT_EQ(size.length, static_cast<float>(dimensions.at(value)[1]));
    EXPECT_EQ(size.left, static_cast<float>(areas.at(value)[0]));
    EXPECT_EQ(size.bottom, static_cast<float>(areas.at(value)[1]));
    EXPECT_EQ(size.right, static_cast<float>(areas.at(value)[2]));
    EXPECT_EQ(size.top, static_cast<float>(areas.at(value)[3]));
  }
  EXPECT_EQ(sizeNames.size(), 25u);
  EXPECT_EQ(std::string(ppdFindAttr(ppd, "VelmoraPrinterName", nullptr)->value), "VelmoraSample");
  ppdClose(ppd);
}

TEST(VelmoraPpd, OptionsReachEveryValueNameOfTheOptionTable) {
  ppd_file_t* ppd = ppdOpenFile(SamplePpd().c_str());
  ASSERT_NE(ppd, nullptr);
  std::set<std::string> rcOptions;
  for (ppd_attr_t* attr = ppdFindAttr(ppd, "VelmoraOption", nullptr); attr != nullptr;
       attr = ppdFindNextAttr(ppd, "VelmoraOption", nullptr)) {
    rcOptions.insert(std::string(attr->spec) + "=" + attr->value);
  }
  // The rc options the user chooses; copies and collation are CUPS's, and KXReverse,
  // Saturation and Language change nothing the printer gets.
  std::set<std::string> expectedRows;
  for (int row = 0; row < kParamCount; ++row) {
    const std::string name = kDefaultRcInfo.pParams[row].pszName;
    if (name != "Copies" && name != "Collate" && name != "KXReverse" && name != "Saturation" &&
        name != "Language")
      expectedRows.insert(name);
  }
  std::set<std::string> mappedRows;
  for (const std::string& entry : rcOptions) {
    const std::string keyword = entry.substr(0, entry.find('='));
    const std::string rcName = entry.substr(entry.find('=') + 1);
    SCOPED_TRACE(entry);
    mappedRows.insert(rcName);
    int row = 0;
    while (row < kParamCount && rcName != kDefaultRcInfo.pParams[row].pszName)
      ++row;
    ASSERT_LT(row, kParamCount);
    const Param& param = kDefaultRcInfo.pParams[row];
    ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
    ASSERT_NE(option, nullptr);
    std::set<std::string> values;
    for (int i = 0; i < option->num_choices; ++i) {
      std::string value = option->choices[i].choice;
      if (ppd_attr_t* renamed = ppdFindAttr(ppd, "VelmoraChoice", (keyword + "." + value).c_str()))
        value = renamed->value;
      values.insert(value);
    }
    if (IsNumericalRow(row)) {
      EXPECT_EQ(values.count("-10") + values.count("0") + values.count("10"), 3u);
      EXPECT_NE(ppdFindCustomOption(ppd, keyword.c_str()), nullptr);
    } else {
      std::set<std::string> names(param.ppszValueNames, param.ppszValueNames + param.nItemCount);
      EXPECT_EQ(values, names);
    }
  }
  EXPECT_EQ(mappedRows, expectedRows);
  // The colour default is a colour CUPS knows, never "Auto".
  EXPECT_STREQ(ppdFindOption(ppd, "ColorModel")->defchoice, "RGB");
  ppdClose(ppd);
}

TEST(VelmoraPpd, RcChoicesBecomeDefaultsAndBrokenInputsAreRefused) {
  test::TestPrinter printer(
      {"PageSize=Letter", "KXMonoColor=Mono", "KXDuplex=DuplexTumble", "KXResolution=Normal",
       "Brightness=-3", "Contrast=250"},
      {test::PaperSize{"A4", 8, 4, 595, 842}, test::PaperSize{"Letter", 8, 4, 612, 792}});
  test::ProcessOptions options;
  options.args = {"-printers", test::TestPrintersPath(), "-rc", printer.rcPath(), printer.name()};
  test::ProcessResult result = test::RunProcess(VelmoraPpd(), options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* line :
       {"*DefaultPageSize: Letter", "*DefaultColorModel: Gray", "*DefaultDuplex: DuplexTumble",
        "*DefaultcupsPrintQuality: Normal", "*DefaultBrightness: -3",
        "*DefaultContrast: Custom.250", "*VelmoraPrinterName: \"", "*PageSize Letter/"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(result.out.find("*PageSize A5/"), std::string::npos) << "a size without paper files";

  struct Case {
    const char* name;
    std::vector<std::string> rcLines;
    std::string imagingArea;  // empty: keep
    const char* message;
  };
  const std::vector<Case> cases = {
      {"page size without paper records",
       {"PageSize=A5"},
       "",
       "the model's page size A5 cannot be printed: the paper-info file has no record for it"},
      {"malformed ImagingArea line",
       {},
       "A4:\t12\t12\n",
       "the model's page size A4 cannot be printed: its inf/ImagingArea line is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.SetRc(c.rcLines);
    if (!c.imagingArea.empty()) test::WriteFile(printer.inf() + "/ImagingArea", c.imagingArea);
    result = test::RunProcess(VelmoraPpd(), options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  test::WriteFile(printer.rcPath(), "PageSize=A4\n");  // no header
  result = test::RunProcess(VelmoraPpd(), options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Error: invalid printer name at rc-file !!"), std::string::npos);
}

}  // namespace
}  // namespace velmora::cupstest
