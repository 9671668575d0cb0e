// The application's modules in process: the models of the printers folders, the driver made
// from a model's description, a job's IPP choices turned into the filter's settings (and the
// values refused), and raster lines turned into RGB.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <memory>
#include <string>
#include <vector>

#include "printer_app/driver.h"
#include "printer_app/job_choices.h"
#include "printer_app/printer_models.h"
#include "printer_app/raster_job.h"
#include "tests/support/test_printer.h"

namespace velmora::app {
namespace {

// Models the loader refuses are described in `problems`, which TestModels leaves to the caller.
std::vector<PrinterModel> TestModels(std::vector<std::string>* problems) {
  PrintersPath path;
  EXPECT_TRUE(path.Parse(test::TestPrintersPath()));
  return LoadPrinterModels(path, problems);
}

const PrinterDescription& Sample() {
  // The function-local static loads the models once per process, and the problems found are
  // discarded.
  static const std::vector<PrinterModel> models = [] {
    std::vector<std::string> problems;
    return TestModels(&problems);
  }();
  const PrinterModel* model = FindModel(models, "velmora_velmorasample");
  // A missing model fails the test but still returns an empty description, so callers keep running
  // instead of dereferencing null.
  if (model == nullptr) {
    ADD_FAILURE() << "no VelmoraSample model in " << test::TestPrintersPath();
    static const PrinterDescription none;
    return none;
  }
  return model->description;
}

// A model of the test printers folder with an A4 and a Letter page size and `rc` as the lines
// of its printer.rc.
class ModelWithDefaults {
 public:
  // The pixel sizes match 600 dpi for the point sizes given: 595 pt / 72 × 600 ≈ 4958 and 842 pt /
  // 72 × 600 ≈ 7017.
  explicit ModelWithDefaults(const std::vector<std::string>& rc)
      : printer_({}, {test::PaperSize{"A4", 4958, 7017, 595, 842},
                      test::PaperSize{"Letter", 5100, 6600, 612, 792}}) {
    // The printer.rc text is a section named after the printer, followed by one line for each
    // entry of `rc`.
    std::string text = "[" + printer_.name() + "]\n";
    for (const std::string& line : rc)
      text += line + "\n";
    test::WriteFile(test::PrintersDir() + "/" + printer_.name() + "/printer.rc", text);
  }
  const std::string& name() const { return printer_.name(); }

 private:
  test::TestPrinter printer_;
};

TEST(PrinterModelsTest, EveryModelThatCanBePrintedOnIsOffered) {
  // The default page size A4 has no paper records: the filter could print no default job.
  const test::TestPrinter letterOnly({}, {test::PaperSize{"Letter", 8, 4, 612, 792}});
  std::vector<std::string> problems;
  const std::vector<PrinterModel> models = TestModels(&problems);
  const PrinterModel* sample = FindModel(models, "velmora_velmorasample");
  ASSERT_NE(sample, nullptr);
  EXPECT_STREQ(sample->description.makeAndModel, "Velmora Sample Color Laser");
  EXPECT_STREQ(sample->description.FindPageSize("A4")->pwgName, "iso_a4_210x297mm");
  EXPECT_STREQ(sample->description.FindPageSize("PRA5Rotated")->pwgName,
               "custom_209.9x148.17mm_209.9x148.17mm");
  // DriverName gives the model's driver name, which FindModel looks up, here expecting no match.
  EXPECT_EQ(FindModel(models, DriverName(letterOnly.name())), nullptr);
  bool named = false;
  for (const std::string& problem : problems)
    named = named || problem.find(letterOnly.name() + ": its default page size A4") == 0;
  EXPECT_TRUE(named) << "no reason given for " << letterOnly.name();
  // Judging by this expectation, the name is lowercased and prefixed, and '-', '.' and '+' each
  // become '_'.
  EXPECT_EQ(DriverName("Office-2.b+"), "velmora_office_2_b_");
}

// What PAPPL is told about a model comes from its description: the page sizes the filter can
// print with their PWG names and the widest margins, every choice's IPP keyword (PAPPL adds
// "auto" to the sources itself), and the defaults of the model's printer.rc.
TEST(DriverTest, CapabilitiesAndDefaultsAreTheDescriptions) {
  // Each line sets a default in the model's printer.rc. The checks below show how each default
  // reaches PAPPL, for example InputSlot=Tray2 becoming "tray-2".
  const ModelWithDefaults own({"PageSize=Letter", "KXMonoColor=Mono", "InputSlot=Tray2",
                               "KXDuplex=DuplexNoTumble", "TonerSaveMode=ON", "Brightness=-5"});
  std::vector<std::string> problems;
  const std::vector<PrinterModel> models = TestModels(&problems);
  const PrinterModel* model = FindModel(models, DriverName(own.name()));
  ASSERT_NE(model, nullptr);
  // make_unique value-initialises the struct, so every field FillDriver does not set is zero.
  auto data = std::make_unique<pappl_pr_driver_data_t>();
  ipp_t* attributes = nullptr;
  ASSERT_TRUE(FillDriver(nullptr, *model, data.get(), &attributes));
  // FillDriver hands the vendor attributes to the caller, and this pointer frees them with
  // ippDelete.
  const std::unique_ptr<ipp_t, decltype(&ippDelete)> owner(attributes, ippDelete);

  ASSERT_EQ(data->num_media, 2);
  EXPECT_STREQ(data->media[0], "iso_a4_210x297mm");
  EXPECT_STREQ(data->media[1], "na_letter_8.5x11in");
  // PAPPL margins are in hundredths of a millimetre: 12 / 72 in = 4.233 mm, which is 423.
  EXPECT_EQ(data->left_right, 423);  // 12 points
  EXPECT_EQ(data->x_resolution[0], 600);
  EXPECT_STREQ(data->media_default.size_name, "na_letter_8.5x11in");
  EXPECT_STREQ(data->media_default.source, "tray-2");
  EXPECT_STREQ(data->media_default.type, "stationery");
  EXPECT_EQ(data->color_default, PAPPL_COLOR_MODE_MONOCHROME);
  EXPECT_EQ(data->sides_default, PAPPL_SIDES_TWO_SIDED_LONG_EDGE);
  EXPECT_EQ(data->quality_default, IPP_QUALITY_NORMAL);
  // None of the 7 sources is "auto", because PAPPL adds that source itself.
  ASSERT_EQ(data->num_source, 7);
  for (int i = 0; i < data->num_source; ++i)
    EXPECT_STRNE(data->source[i], "auto");
  ASSERT_EQ(data->num_bin, 3);
  EXPECT_STREQ(data->bin[data->bin_default], "com.velmora-printer-default");
  // Renders the attribute's values as text, for example an integer range as "lower-upper".
  auto value = [&](const char* name) {
    char text[256] = "";
    ippAttributeString(ippFindAttribute(attributes, name, IPP_TAG_ZERO), text, sizeof(text));
    return std::string(text);
  };
  EXPECT_EQ(value("velmora-toner-save-default"), "on");
  EXPECT_EQ(value("velmora-toner-save-supported"), "off,on");
  EXPECT_EQ(value("velmora-brightness-default"), "-5");
  EXPECT_EQ(value("velmora-brightness-supported"), "-32768-32767");
  EXPECT_EQ(value("velmora-hold-pin-default"), "");
}

TEST(JobChoicesTest, IppChoicesBecomeTheFiltersSettings) {
  const PrinterDescription& sample = Sample();
  struct Case {
    const char* name;
    IppChoices choices;
    JobSettings expected;  // the fields compared below
    const char* outputTray;
    const char* password;
  };
  // Each case starts from default IppChoices and applies only its own change.
  auto with = [](auto change) {
    IppChoices choices;
    change(choices);
    return choices;
  };
  // Fields the change does not set keep the sample's defaults, or zero from value-initialisation.
  auto settings = [](auto change) {
    // The sample's defaults: A4, Fine, Auto colour, automatic colour matching.
    JobSettings expected{};
    expected.paperSize = 9;
    // At 600 dpi, A4 at 595 × 842 pt gives 595 / 72 × 600 ≈ 4958 by 842 / 72 × 600 ≈ 7017 pixels.
    expected.pixelWidth = 4958;
    expected.pixelHeight = 7017;
    expected.paperWidth = 595;
    expected.paperHeight = 842;
    expected.resolution = 2;
    expected.colorMode = 2;
    expected.colorMatching = 3;
    expected.copies = 1;
    change(expected);
    return expected;
  };
  const std::vector<Case> cases = {
      {"defaults", {}, settings([](JobSettings&) {}), nullptr, ""},
      {"media and its source and type", with([](IppChoices& c) {
         c.media = "iso_a6_105x148mm";
         c.mediaType = "envelope-lightweight";
         c.source = "by-pass-tray";
       }),
       settings([](JobSettings& s) {
         s.paperSize = 70;
         // A6 at 297 × 420 pt gives 297 / 72 × 600 = 2475 by 420 / 72 × 600 = 3500 pixels.
         s.pixelWidth = 2475;
         s.pixelHeight = 3500;
         s.paperWidth = 297;
         s.paperHeight = 420;
         s.mediaType = 8;
         s.inputSlot = 6;
       }),
       nullptr, ""},
      {"a size by its dimensions", with([](IppChoices& c) {
         c.media = "custom_letter";
         // 21590 × 27940 hundredths of a millimetre is 8.5 × 11 in, so the size is matched to
         // Letter by its dimensions despite the custom name.
         c.mediaWidth = 21590;
         c.mediaLength = 27940;
       }),
       settings([](JobSettings& s) {
         s.paperSize = 1;
         s.pixelWidth = 5100;
         s.pixelHeight = 6600;
         s.paperWidth = 612;
         s.paperHeight = 792;
       }),
       nullptr, ""},
      {"mono, short edge, draft, uncollated copies", with([](IppChoices& c) {
         c.colorMode = "monochrome";
         c.sides = "two-sided-short-edge";
         c.quality = "draft";
         c.copies = 3;
       }),
       settings([](JobSettings& s) {
         s.colorMode = 0;
         s.duplex = 1;
         s.resolution = 1;
         s.copies = 3;
       }),
       nullptr, ""},
      // PAPPL offers all three qualities: "high" answers to the choice whose own keyword it
      // is, Fine, which the sample advertises as its "normal".
      {"high", with([](IppChoices& c) { c.quality = "high"; }), settings([](JobSettings&) {}),
       nullptr, ""},
      {"vendor options and job attributes", with([](IppChoices& c) {
         // Bin "top" should give the output tray "OFF", and the hold PIN is passed on as text,
         // keeping its leading zeros.
         c.outputBin = "top";
         c.vendor = {
             {"velmora-toner-save", "on"},        {"velmora-improve-output", "fix-intensity"},
             {"velmora-color-matching", "vivid"}, {"velmora-contrast", "-10"},
             {"velmora-skip-blank-pages", "on"},  {"velmora-hold-pin", "0042"}};
       }),
       settings([](JobSettings& s) {
         s.tonerSave = 1;
         s.improveOutput = 2;
         s.colorMatching = 2;
         s.contrast = -10;
         s.skipBlank = 1;
       }),
       "OFF", "0042"},
      {"the printer's default bin writes no bin line",
       with([](IppChoices& c) { c.outputBin = "com.velmora-printer-default"; }),
       settings([](JobSettings&) {}), nullptr, ""},
      {"the automatic bin", with([](IppChoices& c) { c.outputBin = "auto"; }),
       settings([](JobSettings&) {}), "AUTO", ""},
  };
  // The same fields are compared for every case, so each expectation fixes every field it does not
  // change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobChoices job;
    std::string error;
    ASSERT_TRUE(MakeJobChoices(sample, c.choices, &job, &error)) << error;
    const JobSettings& s = job.settings;
    const JobSettings& e = c.expected;
    EXPECT_EQ(s.paperSize, e.paperSize);
    EXPECT_EQ(s.pixelWidth, e.pixelWidth);
    EXPECT_EQ(s.pixelHeight, e.pixelHeight);
    EXPECT_EQ(s.paperWidth, e.paperWidth);
    EXPECT_EQ(s.paperHeight, e.paperHeight);
    // Three bytes per pixel: A4's 4958 pixels give 14874 bytes per line.
    EXPECT_EQ(s.bytesPerLine, 3 * e.pixelWidth);
    EXPECT_EQ(s.dotsPerInch, 600);
    EXPECT_EQ(s.mediaType, e.mediaType);
    EXPECT_EQ(s.inputSlot, e.inputSlot);
    EXPECT_EQ(s.resolution, e.resolution);
    EXPECT_EQ(s.colorMode, e.colorMode);
    EXPECT_EQ(s.duplex, e.duplex);
    EXPECT_EQ(s.copies, e.copies);
    // Collate stays 0 in every case, including the three uncollated copies.
    EXPECT_EQ(s.collate, 0);
    EXPECT_EQ(s.tonerSave, e.tonerSave);
    EXPECT_EQ(s.improveOutput, e.improveOutput);
    EXPECT_EQ(s.colorMatching, e.colorMatching);
    EXPECT_EQ(s.contrast, e.contrast);
    EXPECT_EQ(s.skipBlank, e.skipBlank);
    // An output tray is expected only where the case names one, so the printer's default bin must
    // leave it empty.
    EXPECT_EQ(job.outputTray.has_value(), c.outputTray != nullptr);
    if (c.outputTray != nullptr) {
      EXPECT_EQ(*job.outputTray, c.outputTray);
    }
    EXPECT_EQ(job.password, c.password);
  }
}

// A job must not print with a setting the user did not ask for: values the model does not
// offer are refused with the attribute named, none is wrapped or ignored.
TEST(JobChoicesTest, ValuesTheModelDoesNotOfferAreRefused) {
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
      {"media", with([](IppChoices& c) { c.media = "iso_a3_297x420mm"; }), "media="},
      {"media type", with([](IppChoices& c) { c.mediaType = "transparency"; }), "media-type="},
      {"source", with([](IppChoices& c) { c.source = "tray-9"; }), "media-source="},
      {"colour", with([](IppChoices& c) { c.colorMode = "bi-level"; }), "print-color-mode="},
      {"copies", with([](IppChoices& c) { c.copies = 0; }), "copies="},
      {"range", with([](IppChoices& c) {
         c.vendor = {{"velmora-brightness", "40000"}};
       }),
       "velmora-brightness="},
      {"not a number", with([](IppChoices& c) {
         c.vendor = {{"velmora-contrast", "5x"}};
       }),
       "velmora-contrast="},
      {"keyword", with([](IppChoices& c) {
         c.vendor = {{"velmora-toner-save", "maybe"}};
       }),
       "velmora-toner-save="},
      {"long pin", with([](IppChoices& c) {
         // A 17-digit PIN is refused; the shorter "0042" above is accepted.
         c.vendor = {{"velmora-hold-pin", std::string(17, '1')}};
       }),
       "velmora-hold-pin"},
      {"pin with a line break", with([](IppChoices& c) {
         c.vendor = {{"velmora-hold-pin", "12\n@PJL"}};
       }),
       "velmora-hold-pin"},
      {"bin", with([](IppChoices& c) { c.outputBin = "side"; }), "output-bin="},
      {"not a vendor attribute", with([](IppChoices& c) {
         // The vendor map may hold only the application's own attributes; a standard name such as
         // media-type is refused there.
         c.vendor = {{"media-type", "labels"}};
       }),
       "media-type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobChoices job;
    std::string error;
    EXPECT_FALSE(MakeJobChoices(Sample(), c.choices, &job, &error));
    // rfind(reason, 0) == 0 holds only when the error starts with `reason`, for example "media=".
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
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
  // Output is three pixels. "srgb cut" drops the fourth input pixel, and "rgb filled" pads after
  // its single pixel with white. K is inverted, so 55 gives 255 - 55 = 200. The K bits of 0xa0 are
  // 1, 0, 1, so black, white, black. CMYK (10,20,30,40) gives 255 - 10 - 40 = 205, then 195 and
  // 185.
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
    // Prefilling with 7 makes any byte ToRgb leaves unwritten show up as a mismatch.
    std::vector<std::uint8_t> rgb(9, 7);
    ASSERT_TRUE(ToRgb(c.line.data(), c.width, c.bitsPerPixel, c.space, rgb));
    EXPECT_EQ(rgb, std::vector<std::uint8_t>(c.rgb.begin(), c.rgb.end()));
  }
  std::vector<std::uint8_t> rgb(9);
  const unsigned char line[6] = {};
  // The 6-byte line holds one 48-bit pixel; both 16-bit colour and Lab must be refused.
  EXPECT_FALSE(ToRgb(line, 1, 48, CUPS_CSPACE_SRGB, rgb)) << "16-bit colour";
  EXPECT_FALSE(ToRgb(line, 1, 8, CUPS_CSPACE_CIELab, rgb)) << "Lab";
}

}  // namespace
}  // namespace velmora::app
