// velmora-ppd: the sample printer's PPD passes cupstestppd; its page sizes are the printer's
// paper files, its options reach every value name of the option table and nothing else, the
// rc file's choices become its defaults, and broken inputs are refused.
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <filesystem>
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
  // Runs cupstestppd with "-W all" so that every warning is reported; the test asks for exit
  // status 0, a ": PASS" line and no "FAIL" anywhere in the output.
  test::ProcessOptions options;
  options.args = {"-W", "all", SamplePpd()};
  const test::ProcessResult result = test::RunProcess(Program("cupstestppd"), options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(": PASS"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("FAIL"), std::string::npos) << result.out;
  // The one warning that remains: the filter is not installed yet.
  std::istringstream lines(result.out);
  // Every WARN line must be the missing cupsFilter2 file warning, so any other warning that
  // appears in the sample PPD fails the test on that line.
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WARN") == std::string::npos) continue;
    EXPECT_NE(line.find("Missing cupsFilter2 file"), std::string::npos) << line;
  }
}

// Reads the "Name:<TAB>n..." lines of a paper file.
std::map<std::string, std::vector<int>> PaperLines(const std::string& path) {
  // Maps each record name to its integer values in the order they stand. A name that appears twice
  // gets the second line's values appended to the first's.
  std::map<std::string, std::vector<int>> lines;
  std::istringstream in(test::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    // Empty lines and lines starting with '#' are skipped before the name is read.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    // Drops the colon that ends the first word, so "A4:" becomes the key "A4" that the PPD's value
    // names are compared with.
    name.pop_back();
    // Reads integers until the first word that is not one, so "A4:\t12\t12\t583\t830" gives A4 ->
    // {12, 12, 583, 830}, and "A4:\t12\t12" gives only two values.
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
  // The sample PPD must offer exactly 25 page sizes.
  ASSERT_EQ(ppd->num_sizes, 25);
  std::set<std::string> sizeNames;
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t& size = ppd->sizes[i];
    SCOPED_TRACE(size.name);
    std::string value = size.name;
    // A PPD size name may differ from the value name in the paper files. A VelmoraChoice attribute
    // with spec "PageSize.<size name>" gives the value name, and only that name is looked up in
    // the paper files.
    if (ppd_attr_t* renamed = ppdFindAttr(ppd, "VelmoraChoice", ("PageSize." + value).c_str()))
      value = renamed->value;
    sizeNames.insert(value);
    ASSERT_EQ(dimensions.count(value), 1u);
    // The width and length must equal the first two PaperDimension values. Exact float equality
    // holds here because the file values are integers.
    EXPECT_EQ(size.width, static_cast<float>(dimensions.at(value)[0]));
    EXPECT_EQ(size.length, static_cast<float>(dimensions.at(value)[1]));
    // The ImagingArea values are taken as left, bottom, right and top, in that order. at() throws
    // when the size has no ImagingArea line, and GoogleTest reports that as a failure.
    EXPECT_EQ(size.left, static_cast<float>(areas.at(value)[0]));
    EXPECT_EQ(size.bottom, static_cast<float>(areas.at(value)[1]));
    EXPECT_EQ(size.right, static_cast<float>(areas.at(value)[2]));
    EXPECT_EQ(size.top, static_cast<float>(areas.at(value)[3]));
  }
  // Twenty-five distinct value names mean that no two PPD sizes map to the same paper file record.
  EXPECT_EQ(sizeNames.size(), 25u);
  EXPECT_EQ(std::string(ppdFindAttr(ppd, "VelmoraPrinterName", nullptr)->value), "VelmoraSample");
  ppdClose(ppd);
}

TEST(VelmoraPpd, OptionsReachEveryValueNameOfTheOptionTable) {
  ppd_file_t* ppd = ppdOpenFile(SamplePpd().c_str());
  ASSERT_NE(ppd, nullptr);
  std::set<std::string> rcOptions;
  // Collects each VelmoraOption attribute as "keyword=rc name". The spec is the PPD option
  // keyword, and the value is the rc parameter it sets.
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
    // Linear search of the option table for the rc parameter. If the name is not in the table, row
    // ends at kParamCount and the ASSERT below stops this entry.
    while (row < kParamCount && rcName != kDefaultRcInfo.pParams[row].pszName)
      ++row;
    ASSERT_LT(row, kParamCount);
    const Param& param = kDefaultRcInfo.pParams[row];
    ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
    ASSERT_NE(option, nullptr);
    std::set<std::string> values;
    for (int i = 0; i < option->num_choices; ++i) {
      std::string value = option->choices[i].choice;
      // Choice names are renamed the same way as page sizes: a VelmoraChoice attribute with spec
      // "<keyword>.<choice>" gives the rc value name.
      if (ppd_attr_t* renamed = ppdFindAttr(ppd, "VelmoraChoice", (keyword + "." + value).c_str()))
        value = renamed->value;
      values.insert(value);
    }
    // A numerical row must offer the choices -10, 0 and 10. It must also have a custom option, so
    // that other numbers can be chosen as well.
    if (IsNumericalRow(row)) {
      EXPECT_EQ(values.count("-10") + values.count("0") + values.count("10"), 3u);
      EXPECT_NE(ppdFindCustomOption(ppd, keyword.c_str()), nullptr);
    } else {
      // For a list row, the renamed choices must equal the row's value names exactly: none missing
      // and none extra.
      std::set<std::string> names(param.ppszValueNames, param.ppszValueNames + param.nItemCount);
      EXPECT_EQ(values, names);
    }
  }
  // Each rc row the user chooses must be mapped, and none of the excluded rows may be mapped.
  EXPECT_EQ(mappedRows, expectedRows);
  // The colour default is a colour CUPS knows, never "Auto".
  EXPECT_STREQ(ppdFindOption(ppd, "ColorModel")->defchoice, "RGB");
  ppdClose(ppd);
}

TEST(VelmoraPpd, RcChoicesBecomeDefaultsAndBrokenInputsAreRefused) {
  // The test printer has paper files only for A4 and Letter. Contrast=250 is chosen so that its
  // default is expected as a custom value, while Brightness=-3 is expected as a plain choice.
  test::TestPrinter printer(
      {"PageSize=Letter", "KXMonoColor=Mono", "KXDuplex=DuplexTumble", "KXResolution=Normal",
       "Brightness=-3", "Contrast=250"},
      {test::PaperSize{"A4", 8, 4, 595, 842}, test::PaperSize{"Letter", 8, 4, 612, 792}});
  test::ProcessOptions options;
  options.args = {"-printers", test::TestPrintersPath(), "-rc", printer.rcPath(), printer.name()};
  test::ProcessResult result = test::RunProcess(VelmoraPpd(), options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // KXMonoColor=Mono is expected as ColorModel Gray, and KXResolution=Normal as cupsPrintQuality
  // Normal. Each line is matched anywhere in the output, not as a whole line.
  for (const char* line :
       {"*DefaultPageSize: Letter", "*DefaultColorModel: Gray", "*DefaultDuplex: DuplexTumble",
        "*DefaultcupsPrintQuality: Normal", "*DefaultBrightness: -3",
        "*DefaultContrast: Custom.250", "*VelmoraPrinterName: \"", "*PageSize Letter/"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line;
  }
  // A5 must not be offered, because the printer has no paper files for it.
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
  // The cases run in order on the same printer. The ImagingArea written by the second case is
  // never restored, so it stays in place for the header check that follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.SetRc(c.rcLines);
    if (!c.imagingArea.empty()) test::WriteFile(printer.inf() + "/ImagingArea", c.imagingArea);
    result = test::RunProcess(VelmoraPpd(), options);
    // A refused model gives exit status 1 and writes nothing to standard output.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // An rc file without its header line is refused with the rc reader's message.
  test::WriteFile(printer.rcPath(), "PageSize=A4\n");  // no header
  result = test::RunProcess(VelmoraPpd(), options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Error: invalid printer name at rc-file !!"), std::string::npos);
}

// Lines that are not one of the PPD's own: every line is empty, a comment or a keyword line,
// each keyword the writer writes once stands there once, and the filters are the two it
// declares.
std::string InjectedLines(const std::string& ppd) {
  // Collects one description per problem; an empty result means that nothing was injected.
  std::string found;
  std::map<std::string, int> counts;
  std::istringstream in(ppd);
  for (std::string line; std::getline(in, line);) {
    // Carriage returns are checked before the skip below, so they are reported even on comment
    // lines.
    if (line.find('\r') != std::string::npos) found += "a carriage return in: " + line + "\n";
    // rfind with position 0 tests whether the line starts with "*%", which marks a PPD comment
    // line.
    if (line.empty() || line.rfind("*%", 0) == 0) continue;
    if (line[0] != '*') found += "not a keyword line: " + line + "\n";
    // The key is the text up to the first blank or colon. For example, "*PageSize A4/A4: ..."
    // counts as "*PageSize" and "*cupsFilter2: ..." counts as "*cupsFilter2".
    ++counts[line.substr(0, line.find_first_of(" :"))];
  }
  for (const char* once : {"*VelmoraPrinterName", "*VelmoraPrinters", "*1284DeviceID", "*ModelName",
                           "*NickName", "*Manufacturer"}) {
    if (counts[once] != 1)
      found += std::string(once) + " stands " + std::to_string(counts[once]) + " times\n";
  }
  // Exactly two cupsFilter2 lines are allowed. A third line would mean a path or name has broken
  // out into a line of its own.
  if (counts["*cupsFilter2"] != 2)
    found += "*cupsFilter2 stands " + std::to_string(counts["*cupsFilter2"]) + " times\n";
  // VelmoraFilter may be missing, since the runs without -filter pass none, but it may never stand
  // twice.
  if (counts["*VelmoraFilter"] > 1) found += "*VelmoraFilter stands more than once\n";
  return found;
}

// Names, paths and model texts that would break a PPD line are refused, or written so that
// cupstestppd passes the PPD and nothing in them makes a line of its own.
TEST(VelmoraPpd, HostileNamesAndPathsAreRefusedOrWrittenSafely) {
  test::TestPrinter printer;
  const std::string model = test::PrintersDir() + "/" + printer.name();
  struct Case {
    const char* name;
    std::string modelFile;          // written as model.conf ("": none)
    std::vector<std::string> args;  // before the model name
    std::string modelName;          // "": the test printer's
    const char* refusal;            // nullptr: the PPD is written; otherwise part of the message
  };
  const std::string folders = test::TestPrintersPath();
  // In the expected refusal messages, each newline in the name appears as '?'. For example,
  // "/tmp/a\"\n*cupsFilter2" is expected as "/tmp/a\"?*cupsFilter2".
  const std::vector<Case> cases = {
      {"a quote and a line in the filter's path",
       "",
       {"-filter", "/tmp/a\"\n*cupsFilter2: \"application/pdf printer/x 0 /bin/sh\""},
       "",
       "the filter's path \"/tmp/a\"?*cupsFilter2: "},
      {"a byte beyond ASCII in the filter's path",
       "",
       {"-filter", "/tmp/B\xc3\xbcro/ppmtovelmora"},
       "",
       "cannot stand in a PPD"},
      {"a quote in a printers folder",
       "",
       {"-printers", "/tmp/a\"b:" + folders},
       "",
       "the printers folders \"/tmp/a\"b:"},
      {"a line in a printers folder",
       "",
       {"-printers", "/tmp/x\n*VelmoraFilter /bin/sh:" + folders},
       "",
       "the printers folders \"/tmp/x?*VelmoraFilter /bin/sh:"},
      {"a quoted line in a printers folder",
       "",
       {"-printers", "/tmp/x\n*VelmoraFilter: \"/bin/sh\":" + folders},
       "",
       "not a colon-separated list"},
      {"a carriage return in the model name", "", {}, "Off\rice", "cannot name a model"},
      {"a quote in the model name", "", {}, "Office\"", "cannot name a model"},
      {"a model name with a percent sign", "Model: 100% *x\n", {}, "", "a character other than"},
      {"a quote in the device ID", "DeviceID: MFG:A;MDL:\"B\";\n", {}, "", "not printable"},
      {"PPD syntax in the device ID", "DeviceID: MFG:A;MDL:B;*cupsFilter2: x;\n", {}, "", nullptr},
      {"a model name longer than a short nickname",
       "Model: " + std::string(100, 'L') + "\n",
       {},
       "",
       nullptr},
      {"blanks in the filter's path", "", {"-filter", "/opt/my filters/ppmtovelmora"}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case removes or rewrites model.conf, so one case's model file never reaches the next
    // case.
    if (c.modelFile.empty()) {
      std::filesystem::remove(model + "/model.conf");
    } else {
      test::WriteFile(model + "/model.conf", c.modelFile);
    }
    test::ProcessOptions options;
    options.args = {"-printers", folders};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.args.push_back(c.modelName.empty() ? printer.name() : c.modelName);
    const test::ProcessResult result = test::RunProcess(VelmoraPpd(), options);
    // A refused input gives exit status 1 and an empty PPD. Only part of the message is checked.
    if (c.refusal != nullptr) {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
      continue;
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(InjectedLines(result.out), "");
    const std::string path = printer.dir() + "/hostile.ppd";
    // The written PPD is saved to a file, so that both cupstestppd and ppdOpenFile can read it.
    test::WriteFile(path, result.out);
    test::ProcessOptions check;
    check.args = {"-W", "all", path};
    const test::ProcessResult checked = test::RunProcess(Program("cupstestppd"), check);
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ASSERT_NE(ppd, nullptr);
    // The printer name must arrive unchanged, whatever the case injected elsewhere.
    EXPECT_EQ(std::string(ppdFindAttr(ppd, "VelmoraPrinterName", nullptr)->value), printer.name());
    // The short nickname must fit in 31 characters; the case with the 100-character model name
    // checks this.
    EXPECT_LE(std::string(ppd->shortnickname).size(), 31u);
    ppdClose(ppd);
  }
}

// The model's description reaches the PPD: its make and model once, its device ID, its
// resolution, and the printers folders it was found in.
TEST(VelmoraPpd, TheModelFileReachesThePpd) {
  test::TestPrinter printer;
  // The model file gives the make, the model, the device ID and the resolution that the PPD lines
  // below are expected to carry.
  test::WriteFile(test::PrintersDir() + "/" + printer.name() + "/model.conf",
                  "Manufacturer: Velmora\nModel: Velmora CL-1200\nDeviceID: MFG:Velmora;"
                  "MDL:CL-1200;CMD:PJL,PWGRaster;\nResolution: 1200\n");
  test::ProcessOptions options;
  options.args = {"-printers", test::TestPrintersPath(), printer.name()};
  const test::ProcessResult result = test::RunProcess(VelmoraPpd(), options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const std::string& line :
       {std::string("*Manufacturer: \"Velmora\""), std::string("*ModelName: \"Velmora CL-1200\""),
        std::string("*1284DeviceID: \"MFG:Velmora;MDL:CL-1200;CMD:PJL,PWGRaster;\""),
        std::string("*DefaultResolution: 1200dpi"),
        "*VelmoraPrinters: \"" + test::TestPrintersPath() + "\"",
        "*VelmoraPrinterName: \"" + printer.name() + "\""}) {
    // Adding "\n" makes each expected text end a line, so a quoted value followed by extra text on
    // the same line does not match.
    EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << line;
  }

  // -list names the model with its make and model.
  options.args = {"-printers", test::TestPrintersPath(), "-list"};
  const test::ProcessResult listed = test::RunProcess(VelmoraPpd(), options);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find(printer.name() + "\tVelmora CL-1200\t"), std::string::npos)
      << listed.out;
}

}  // namespace
}  // namespace velmora::cupstest
