// The application's modules in process: the models read from the printer folders, a job's IPP
// choices turned into the filter's rc file (and the values refused), and raster lines turned
// into RGB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printer_app/job_rc.h"
#include "printer_app/printer_models.h"
#include "printer_app/raster_job.h"
#include "tests/cups/cups_support.h"
#include "tests/support/test_printer.h"

namespace velmora::app {
namespace {

const PrinterModel& Sample() {
  static const std::vector<PrinterModel> models = [] {
    std::vector<std::string> problems;
    return FindPrinterModels({test::PrintersDir()}, &problems);
  }();
  for (const PrinterModel& model : models)
    if (model.name == "VelmoraSample") return model;
  ADD_FAILURE() << "no VelmoraSample model in " << test::PrintersDir();
  static const PrinterModel none;
  return none;
}

std::string RcValue(const std::string& rc, const std::string& option) {
  const std::string key = "\n" + option + "=";
  const std::size_t at = rc.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return rc.substr(start, rc.find('\n', start) - start);
}

TEST(PrinterModelsTest, SampleModelFromItsFiles) {
  const PrinterModel& model = Sample();
  ASSERT_EQ(model.name, "VelmoraSample");
  EXPECT_EQ(model.driverName, "velmora_velmorasample");
  EXPECT_EQ(model.deviceId, "MFG:Velmora;MDL:VelmoraSample;CMD:PJL,PWGRaster;");
  EXPECT_EQ(model.resolution, 600);
  // Every size of the sample printer has its own PWG name.
  EXPECT_EQ(model.sizes.size(), 25u);
  struct Size {
    const char* rc;
    const char* pwg;
    int pixelWidth, pixelHeight, margin;
  };
  for (const Size& expected : {Size{"A4", "iso_a4_210x297mm", 4958, 7017, 423},
                               Size{"Letter", "na_letter_8.5x11in", 5100, 6600, 423},
                               Size{"A6", "iso_a6_105x148mm", 2475, 3500, 423}}) {
    SCOPED_TRACE(expected.rc);
    const PageSize* size = model.FindSize(expected.pwg);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->rc, expected.rc);
    EXPECT_EQ(size->pixelWidth, expected.pixelWidth);
    EXPECT_EQ(size->pixelHeight, expected.pixelHeight);
    EXPECT_EQ(size->leftMargin, expected.margin);
    EXPECT_EQ(size->topMargin, expected.margin);
  }
  // The defaults are the option table's (the sample printer has no rc file of its own).
  EXPECT_EQ(model.defaultSize, "A4");
  EXPECT_EQ(model.defaultQuality, "Fine");
  EXPECT_FALSE(model.defaultMono);
  EXPECT_EQ(model.FindVendor("toner-save")->defaultValue, "off");
}

// A model folder whose rc file names another printer, or that lacks a paper file, is skipped
// with a reason; the others are still offered.
TEST(PrinterModelsTest, IncompleteModelsAreSkippedWithAReason) {
  const std::string dir = test::MakeScratchDir("app-models");
  const std::string sample = cupstest::TestPrinterDir();
  for (const char* name : {"Good", "WrongRc", "NoDimension"}) {
    const std::string folder = dir + "/" + name;
    std::filesystem::create_directories(folder + "/inf");
    std::filesystem::copy_file(sample + "/paperinfo", folder + "/paperinfo");
    std::filesystem::copy_file(sample + "/inf/ImagingArea", folder + "/inf/ImagingArea");
    if (std::string(name) != "NoDimension")
      std::filesystem::copy_file(sample + "/inf/PaperDimension", folder + "/inf/PaperDimension");
  }
  test::WriteFile(dir + "/Good/Good.rc",
                  "[Good]\nKXMonoColor=Mono\nTonerSaveMode=ON\nPageSize=Letter\n");
  test::WriteFile(dir + "/WrongRc/WrongRc.rc", "[Other]\n");
  std::vector<std::string> problems;
  const std::vector<PrinterModel> models = FindPrinterModels({dir}, &problems);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].name, "Good");
  EXPECT_TRUE(models[0].defaultMono);
  EXPECT_EQ(models[0].defaultSize, "Letter");
  EXPECT_EQ(models[0].FindVendor("toner-save")->defaultValue, "on");
  EXPECT_EQ(problems.size(), 2u);
  test::RemoveTree(dir);
}

TEST(JobRcTest, IppChoicesBecomeRcValues) {
  IppChoices choices;
  choices.media = "na_letter_8.5x11in";
  choices.mediaType = "envelope-lightweight";
  choices.source = "tray-3";
  choices.sides = "two-sided-long-edge";
  choices.quality = "draft";
  choices.monochrome = true;
  choices.copies = 3;
  choices.outputBin = "top";
  choices.vendor = {{"toner-save", "on"},
                    {"improve-output", "higher-fixing"},
                    {"contrast", "-10"},
                    {"hold-pin", "1234"},
                    {"skip-blank-pages", "on"}};
  choices.owner = "ann";
  choices.title = "report";
  JobSettingsText settings;
  std::string error;
  ASSERT_TRUE(MakeJobSettings(Sample(), choices, &settings, &error)) << error;
  EXPECT_EQ(settings.rcText.rfind("[VelmoraSample]\n", 0), 0u);
  EXPECT_EQ(settings.size->rc, "Letter");
  struct Expected {
    const char* option;
    const char* value;
  };
  for (const Expected& expected :
       {Expected{"PageSize", "Letter"}, Expected{"MediaType", "EnvThin"},
        Expected{"InputSlot", "Tray3"}, Expected{"KXDuplex", "DuplexNoTumble"},
        Expected{"KXResolution", "Normal"}, Expected{"KXMonoColor", "Mono"},
        Expected{"Copies", "3"}, Expected{"Collate", "OFF"}, Expected{"TonerSaveMode", "ON"},
        Expected{"KXImproveOutput", "KXFixIntensity"}, Expected{"Contrast", "-10"},
        Expected{"KXSkipBlank", "ON"}, Expected{"Brightness", "0"}}) {
    EXPECT_EQ(RcValue(settings.rcText, expected.option), expected.value) << expected.option;
  }
  EXPECT_EQ(settings.attributes.holdPin, "1234");
  EXPECT_EQ(settings.attributes.outputTray, "OFF");
  EXPECT_EQ(settings.attributes.owner, "ann");
  EXPECT_EQ(settings.attributes.title, "report");
}

// A job must not print with a setting the user did not ask for: values the model does not
// offer are refused with the attribute named, none is wrapped or ignored.
TEST(JobRcTest, ValuesTheModelDoesNotOfferAreRefused) {
  struct Case {
    const char* name;
    IppChoices choices;
    const char* reason;
  };
  auto with = [](auto change) {
    IppChoices choices;
    change(choices);
    return choices;
  };
  const std::vector<Case> cases = {
      {"media", with([](IppChoices& c) { c.media = "iso_a3_297x420mm"; }), "media"},
      {"media type", with([](IppChoices& c) { c.mediaType = "transparency"; }), "media type"},
      {"source", with([](IppChoices& c) { c.source = "tray-9"; }), "media source"},
      {"copies", with([](IppChoices& c) { c.copies = 0; }), "copies"},
      {"range", with([](IppChoices& c) { c.vendor["brightness"] = "40000"; }), "brightness"},
      {"not a number", with([](IppChoices& c) { c.vendor["contrast"] = "5x"; }), "contrast"},
      {"keyword", with([](IppChoices& c) { c.vendor["toner-save"] = "maybe"; }), "toner-save"},
      {"long pin", with([](IppChoices& c) { c.vendor["hold-pin"] = std::string(17, '1'); }),
       "hold-pin"},
      {"pin with a line break", with([](IppChoices& c) { c.vendor["hold-pin"] = "12\n@PJL"; }),
       "hold-pin"},
      {"bin", with([](IppChoices& c) { c.outputBin = "side"; }), "output bin"},
      {"unknown", with([](IppChoices& c) { c.vendor["saturation"] = "1"; }), "saturation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobSettingsText settings;
    std::string error;
    EXPECT_FALSE(MakeJobSettings(Sample(), c.choices, &settings, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(ToRgbTest, EveryRasterTypeBecomesRgbCutOrFilledWithWhite) {
  struct Case {
    const char* name;
    std::vector<unsigned char> line;
    unsigned width;
    unsigned bitsPerPixel;
    cups_cspace_t space;
    std::vector<unsigned char> rgb;  // 3 pixels
  };
  const std::vector<Case> cases = {
      {"srgb cut",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       4,
       24,
       CUPS_CSPACE_SRGB,
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"rgb filled", {1, 2, 3}, 1, 24, CUPS_CSPACE_RGB, {1, 2, 3, 255, 255, 255, 255, 255, 255}},
      {"sgray", {0, 128, 255}, 3, 8, CUPS_CSPACE_SW, {0, 0, 0, 128, 128, 128, 255, 255, 255}},
      {"black 8", {0, 255, 55}, 3, 8, CUPS_CSPACE_K, {255, 255, 255, 0, 0, 0, 200, 200, 200}},
      {"black 1", {0xa0}, 3, 1, CUPS_CSPACE_K, {0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"cmyk",
       {255, 0, 0, 0, 0, 0, 0, 255, 10, 20, 30, 40},
       3,
       32,
       CUPS_CSPACE_CMYK,
       {0, 255, 255, 0, 0, 0, 205, 195, 185}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> rgb(9, 7);
    ASSERT_TRUE(ToRgb(c.line.data(), c.width, c.bitsPerPixel, c.space, rgb));
    EXPECT_EQ(rgb, std::vector<std::uint8_t>(c.rgb.begin(), c.rgb.end()));
  }
  std::vector<std::uint8_t> rgb(9);
  const unsigned char line[6] = {};
  EXPECT_FALSE(ToRgb(line, 1, 48, CUPS_CSPACE_SRGB, rgb)) << "16-bit colour";
  EXPECT_FALSE(ToRgb(line, 1, 8, CUPS_CSPACE_CIELab, rgb)) << "Lab";
}

}  // namespace
}  // namespace velmora::app
