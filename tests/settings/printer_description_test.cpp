// The printer description: a model folder read whole. Covers model.conf (its values, the
// defaults without it, every way it is malformed), printer.rc as the model's defaults, the
// order of the printers folders (the first that holds a model holds all of it), the models a
// list of folders holds, and the IPP and PPD keywords of the choices, which must tell every
// choice apart and follow the model's defaults where CUPS fixes the IPP default.
#include "settings/printer_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_printer.h"

namespace velmora {
namespace {

using test::PaperSize;
using test::TestPrinter;
using test::WriteFile;

// Parses the test list of printers folders. A failed Parse is reported but still returns the path,
// which is then empty.
PrintersPath TestPath() {
  PrintersPath path;
  EXPECT_TRUE(path.Parse(test::TestPrintersPath()));
  return path;
}

// The package's folder for the printer's model. It is the one that
// TheFirstFolderHoldingAModelHoldsAllOfIt expects once the administrator's copy is gone.
std::string ModelFolder(const TestPrinter& printer) {
  return test::PrintersDir() + "/" + printer.name();
}

struct ModelFileCase {
  const char* name;
  std::string content;
  const char* error;  // nullptr: read; otherwise a part of the message
  // nullptr leaves makeAndModel or deviceId unchecked. The resolution is checked for every case
  // that loads, against kDefaultResolution unless the case says otherwise.
  const char* makeAndModel = nullptr;
  const char* deviceId = nullptr;
  int resolution = kDefaultResolution;
};

TEST(PrinterDescription, ModelFileGivesMakeModelDeviceIdAndResolution) {
  TestPrinter printer;
  const std::string name = printer.name();
  // Traced from the cases: the default maker is put before the model only when the model does not
  // already start with it ("CL-600" stays single). A trailing carriage return is dropped. Without
  // a DeviceID line, MDL carries the model. Resolutions 71 and 9601 are refused while 1200 is
  // kept, and errors are reported by line number.
  const std::vector<ModelFileCase> cases = {
      {"every line",
       "# A comment\n\nManufacturer: Acme\n  Model :  Laser 12  \nDeviceID: MFG:ACME;MDL:L12;\n"
       "Resolution: 1200\n",
       nullptr, "Acme Laser 12", "MFG:ACME;MDL:L12;", 1200},
      {"the maker once", "Model: Velmora CL-600\n", nullptr, "Velmora CL-600",
       "MFG:Velmora;MDL:Velmora CL-600;CMD:PJL,PWGRaster;"},
      {"line ends with a carriage return", "Model: Office\r\n", nullptr, "Velmora Office"},
      {"unknown key", "Modell: x\n", "line 1: unknown key Modell"},
      {"a key twice", "Model: a\nModel: b\n", "line 2: a second line for Model"},
      {"no colon", "Model Office\n", "line 1: not \"Key: value\""},
      {"empty value", "Model:\n", "line 1: empty"},
      {"a quote", "Model: 12\" wide\n", "line 1: empty, too long, or not printable"},
      {"a control character", "Model: a\tb\n", "line 1: empty, too long, or not printable"},
      {"a byte beyond ASCII", "Model: B\xc3\xbcro\n", "line 1: empty, too long, or not printable"},
      {"a character a PPD's model name cannot hold", "Model: a;b\n",
       "line 1: a character other than a letter, a digit, a blank or ./-+ in Model"},
      {"an underscore in the maker", "Manufacturer: A_B\n", "a character other than"},
      {"a device ID without MDL", "DeviceID: MFG:Acme;\n", "the device ID lacks MFG: or MDL:"},
      {"a device ID without the last ';'", "DeviceID: MFG:A;MDL:B\n", "the device ID lacks"},
      {"resolution not a number", "Resolution: 600dpi\n", "line 1: the resolution is not"},
      {"resolution too small", "Resolution: 71\n", "the resolution is not"},
      {"resolution too large", "Resolution: 9601\n", "the resolution is not"},
      {"a value too long", "Model: " + std::string(kModelTextSize, 'x') + "\n",
       "line 1: empty, too long"},
      {"a line too long", "# " + std::string(kModelLineSize, 'x') + "\n",
       "line 1: longer than 1023 characters"},
  };
  for (const ModelFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One printer serves every case, and each write replaces model.conf whole, so a case sees only
    // its own lines.
    WriteFile(ModelFolder(printer) + "/model.conf", c.content);
    PrinterDescription description;
    char error[kDescriptionErrorSize] = {};
    const bool loaded = LoadPrinterDescription(TestPath(), name, &description, error);
    if (c.error != nullptr) {
      EXPECT_FALSE(loaded);
      // Each error names the file and a colon before the reason, so a user can tell which file
      // failed.
      EXPECT_NE(std::string(error).find(ModelFolder(printer) + "/model.conf: "), std::string::npos)
          << error;
      EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
      // A refused file has no description to check.
      continue;
    }
    ASSERT_TRUE(loaded) << error;
    if (c.makeAndModel != nullptr) {
      EXPECT_STREQ(description.makeAndModel, c.makeAndModel);
    }
    if (c.deviceId != nullptr) {
      EXPECT_STREQ(description.deviceId, c.deviceId);
    }
    EXPECT_EQ(description.resolution, c.resolution);
  }
}

// With paper files only and neither model.conf nor printer.rc, every value comes from the
// defaults.
TEST(PrinterDescription, AFolderWithPaperFilesOnlyHasTheDefaults) {
  // The PaperSize numbers are the pixel width and height, then the paper width and height, as the
  // Letter checks below show.
  TestPrinter printer({}, {PaperSize{"A4", 8, 4, 595, 842}, PaperSize{"Letter", 9, 5, 612, 792}});
  PrinterDescription description;
  char error[kDescriptionErrorSize] = {};
  ASSERT_TRUE(LoadPrinterDescription(TestPath(), printer.name(), &description, error)) << error;
  EXPECT_EQ(std::string(description.folder), ModelFolder(printer));
  EXPECT_STREQ(description.manufacturer, kDefaultManufacturer);
  EXPECT_EQ(std::string(description.model), printer.name());
  EXPECT_EQ(std::string(description.makeAndModel), "Velmora " + printer.name());
  EXPECT_EQ(std::string(description.deviceId),
            "MFG:Velmora;MDL:" + printer.name() + ";CMD:PJL,PWGRaster;");
  EXPECT_EQ(description.resolution, kDefaultResolution);
  // A4 is the default table's page size, since no printer.rc overrides it.
  EXPECT_STREQ(description.DefaultPageSize().name, "A4");
  const PageSize* letter = description.FindPageSize("Letter");
  ASSERT_NE(letter, nullptr);
  EXPECT_TRUE(letter->printable());
  EXPECT_EQ(letter->pixelWidth, 9);
  EXPECT_EQ(letter->width, 612);
  EXPECT_TRUE(letter->hasImagingArea);
  EXPECT_EQ(letter->right, 600);
  // A size without a paper-info record is still listed, with a fault instead of as printable.
  EXPECT_EQ(description.FindPageSize("A5")->fault, PageSizeFault::kNoPaperInfoRecord);
  // Without printer.rc, every row's choice and number equals the default table's.
  for (int row = 0; row < kParamCount; ++row) {
    EXPECT_EQ(description.defaults.pParams[row].nIndex, kDefaultRcInfo.pParams[row].nIndex);
    EXPECT_EQ(description.defaults.pParams[row].nValue, kDefaultRcInfo.pParams[row].nValue);
  }
}

TEST(PrinterDescription, PrinterRcGivesTheDefaultsAndMustNameTheModel) {
  TestPrinter printer({}, {PaperSize{"A4", 8, 4, 595, 842}, PaperSize{"Letter", 9, 5, 612, 792}});
  const std::string rc = ModelFolder(printer) + "/printer.rc";
  PrinterDescription description;
  char error[kDescriptionErrorSize] = {};
  // The header must be the printer's name in brackets. KXMonoColor=Mono is the third value name,
  // so it becomes choice 2, and Contrast is kept as the number 250.
  WriteFile(rc, "[" + printer.name() + "]\nPageSize=Letter\nKXMonoColor=Mono\nContrast=250\n");
  ASSERT_TRUE(LoadPrinterDescription(TestPath(), printer.name(), &description, error)) << error;
  EXPECT_STREQ(description.DefaultPageSize().name, "Letter");
  EXPECT_EQ(DefaultChoice(description, OptionOfRow(Row::kMonoColor)), 2);
  EXPECT_EQ(DefaultNumber(description, OptionOfRow(Row::kContrast)), 250);

  // A header naming another printer makes the whole load fail, and the error names both printers.
  WriteFile(rc, "[Other]\nPageSize=Letter\n");
  EXPECT_FALSE(LoadPrinterDescription(TestPath(), printer.name(), &description, error));
  EXPECT_EQ(std::string(error),
            rc + ": its header names the printer [Other], not [" + printer.name() + "]");
  WriteFile(rc, "PageSize=Letter\n");  // no header
  // Without a header, the rc reader prints its own stderr line, while the error buffer gets the
  // file's path.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadPrinterDescription(TestPath(), printer.name(), &description, error));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: invalid printer name at rc-file !!\n");
  EXPECT_EQ(std::string(error), rc + ": not a valid rc file");
}

// The first folder that holds a model holds all of it: the administrator's folder replaces
// the package's model, paper files and all, and lists it once.
TEST(PrinterDescription, TheFirstFolderHoldingAModelHoldsAllOfIt) {
  // The package's folder holds a complete A4 model.
  TestPrinter printer({}, {PaperSize{"A4", 8, 4, 595, 842}});
  // The administrator's folder comes first in the test list, so its model wins even though it
  // lacks the paper-info file.
  const std::string admin = test::AdminPrintersDir() + "/" + printer.name();
  std::filesystem::create_directories(admin + "/inf");
  WriteFile(admin + "/model.conf", "Model: Office\n");
  WriteFile(admin + "/inf/PaperDimension", "A4:\t600\t800\n");
  PrinterDescription description;
  char error[kDescriptionErrorSize] = {};
  ASSERT_TRUE(LoadPrinterDescription(TestPath(), printer.name(), &description, error)) << error;
  EXPECT_EQ(std::string(description.folder), admin);
  EXPECT_STREQ(description.model, "Office");
  // A4 is unreadable because the package's paper-info file is not consulted once the
  // administrator's folder holds the model.
  EXPECT_EQ(description.FindPageSize("A4")->fault, PageSizeFault::kPaperInfoUnreadable);

  // The model is found in two folders but listed once, and the list comes back sorted.
  const std::vector<std::string> models = ListPrinterModels(TestPath());
  EXPECT_EQ(std::count(models.begin(), models.end(), printer.name()), 1);
  EXPECT_TRUE(std::is_sorted(models.begin(), models.end()));
  // With the administrator's copy gone, the same description object reloads from the package's
  // folder.
  test::RemoveTree(admin);

  ASSERT_TRUE(LoadPrinterDescription(TestPath(), printer.name(), &description, error)) << error;
  EXPECT_EQ(std::string(description.folder), ModelFolder(printer));
  EXPECT_TRUE(description.FindPageSize("A4")->printable());
}

TEST(PrinterDescription, NamesThatCannotBeAModelAreRefused) {
  // The refused names are: empty, a leading dot, a blank, a slash, a quote, an underscore, a
  // carriage return, and a name as long as the whole kPrinterNameSize buffer, which leaves no room
  // for the terminator.
  const std::vector<std::string> names = {
      "", ".hidden", "a b", "a/b", "x\"y", "a_b", "Off\rice", std::string(kPrinterNameSize, 'x')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsModelName(name));
    PrinterDescription description;
    char error[kDescriptionErrorSize] = {};
    EXPECT_FALSE(LoadPrinterDescription(TestPath(), name, &description, error));
    EXPECT_NE(std::string(error).find("cannot name a model"), std::string::npos) << error;
  }
  PrinterDescription description;
  char error[kDescriptionErrorSize] = {};
  // A valid name that no folder holds; the error lists every folder searched.
  EXPECT_FALSE(LoadPrinterDescription(TestPath(), "NoSuchModel", &description, error));
  EXPECT_EQ(std::string(error), "no printers folder holds the model NoSuchModel (looked in " +
                                    test::TestPrintersPath() + ")");
}

// path is reused: each failed Parse must empty it, even after the earlier success of two folders.
TEST(PrintersPath, ParsesAbsoluteFoldersOnly) {
  PrintersPath path;
  ASSERT_TRUE(path.Parse("/etc/a:/usr/b"));
  ASSERT_EQ(path.size(), 2);
  EXPECT_EQ(path[0], "/etc/a");
  EXPECT_EQ(path[1], "/usr/b");
  // Refused: an empty list, a relative folder, an empty entry, a leading or trailing colon, and a
  // list of nine folders.
  for (const char* list : {"", "relative", "/a::/b", "/a:", ":/a", "/1:/2:/3:/4:/5:/6:/7:/8:/9"}) {
    EXPECT_FALSE(path.Parse(list)) << list;
    EXPECT_EQ(path.size(), 0) << list;
  }
}

// The IPP keywords of every option tell its choices apart, as do its PPD keywords, whatever
// the defaults; print-quality and print-color-mode follow the model's defaults.
TEST(PrinterDescription, IppAndPpdKeywordsTellEveryChoiceApart) {
  struct Defaults {
    std::vector<std::string> rcLines;
    std::vector<std::pair<Row, std::vector<std::string>>> ipp;  // keywords in choice order
  };
  // Traced from the cases: the default quality choice takes "normal", so the Fine default gives
  // "draft, normal" and the Normal default gives "normal, high". The default color choice takes
  // "color", so a FullColor default renames Auto to the adaptive keyword. A Mono default leaves
  // the keywords as they are with the table defaults.
  const std::vector<Defaults> cases = {
      {{},
       {{Row::kResolution, {"draft", "normal"}},
        {Row::kMonoColor, {"color", "com.velmora-unadapted-color", "monochrome"}}}},
      {{"KXResolution=Normal", "KXMonoColor=FullColor"},
       {{Row::kResolution, {"normal", "high"}},
        {Row::kMonoColor, {"com.velmora-adaptive-color", "color", "monochrome"}}}},
      {{"KXMonoColor=Mono"},
       {{Row::kMonoColor, {"color", "com.velmora-unadapted-color", "monochrome"}}}},
  };
  for (const Defaults& c : cases) {
    SCOPED_TRACE(c.rcLines.empty() ? "table defaults" : c.rcLines[0]);
    TestPrinter printer;
    // Each case starts printer.rc with the printer's header so its lines are accepted.
    std::string rc = "[" + printer.name() + "]\n";
    for (const std::string& line : c.rcLines)
      rc += line + "\n";
    WriteFile(ModelFolder(printer) + "/printer.rc", rc);
    PrinterDescription description;
    char error[kDescriptionErrorSize] = {};
    ASSERT_TRUE(LoadPrinterDescription(TestPath(), printer.name(), &description, error)) << error;
    // Collects keywords in choice order, so the expected list also checks which choice gets which
    // keyword.
    for (const auto& [row, keywords] : c.ipp) {
      std::vector<std::string> got;
      for (std::size_t i = 0; i < keywords.size(); ++i)
        got.push_back(IppChoiceKeyword(description, OptionOfRow(row), static_cast<int>(i)));
      EXPECT_EQ(got, keywords) << OptionOfRow(row).ipp;
    }
    const OptionMeaning& quality = OptionOfRow(Row::kResolution);
    // The default quality choice's PPD keyword is "Normal" in all three cases: choice 1 when Fine
    // is the default, choice 0 when Normal is.
    EXPECT_EQ(PpdChoiceKeyword(description, quality, DefaultChoice(description, quality)),
              "Normal");
    for (const OptionMeaning& option : PrinterOptions()) {
      // Page sizes and options without choices have no choice keywords to compare.
      if (option.row == RowNumber(Row::kPageSize) || option.choices.empty()) continue;
      SCOPED_TRACE(option.label);
      std::set<std::string> ipp;
      std::set<std::string> ppd;
      for (std::size_t i = 0; i < option.choices.size(); ++i) {
        const int choice = static_cast<int>(i);
        // A null IPP keyword is not inserted, so the size check below also demands a keyword for
        // every choice.
        if (const char* keyword = IppChoiceKeyword(description, option, choice))
          ipp.insert(keyword);
        if (option.ppd != nullptr) ppd.insert(PpdChoiceKeyword(description, option, choice));
      }
      // Distinct keywords, as many as choices, mean no two choices share an IPP or PPD keyword.
      if (option.ipp != nullptr) {
        EXPECT_EQ(ipp.size(), option.choices.size());
      }
      if (option.ppd != nullptr) {
        EXPECT_EQ(ppd.size(), option.choices.size());
      }
    }
  }
}

}  // namespace
}  // namespace velmora
