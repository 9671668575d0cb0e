// Printer models from the printer folders: page sizes from the paper files, choices and
// defaults from the option table and the model's rc file.
#include "printer_app/printer_models.h"

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "cups/ppd_writer.h"
#include "settings/rc_reader.h"
#include "src_header/kxfiletool.h"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// The IPP keyword and label of each rc value of the list options that IPP has attributes for.
struct ChoiceText {
  const char* rc;
  const char* ipp;
  const char* label;
};

constexpr std::array<ChoiceText, 12> kMediaTypes = {{
    {"Plain", "stationery", "Plain"},
    {"Thin", "stationery-lightweight", "Thin"},
    {"Thick", "stationery-heavyweight", "Thick"},
    {"Thicker", "cardstock", "Extra Thick"},
    {"BOND", "bond", "Bond"},
    {"Recycled", "stationery-recycled", "Recycled"},
    {"Env", "envelope", "Envelope"},
    {"EnvThin", "envelope-lightweight", "Thin Envelope"},
    {"EnvThick", "envelope-heavyweight", "Thick Envelope"},
    {"PostCard", "postcard", "Postcard"},
    {"Label", "labels", "Labels"},
    {"Glossy", "photographic-glossy", "Glossy"},
}};

constexpr std::array<ChoiceText, 8> kSources = {{
    {"AutoSelect", "auto", "Automatic"},
    {"Tray1", "tray-1", "Tray 1"},
    {"Tray2", "tray-2", "Tray 2"},
    {"Tray3", "tray-3", "Tray 3"},
    {"Tray4", "tray-4", "Tray 4"},
    {"Tray5", "tray-5", "Tray 5"},
    {"MPTray", "by-pass-tray", "Multi-Purpose Tray"},
    {"Manual", "manual", "Manual Feed"},
}};

constexpr std::array<ChoiceText, 3> kSides = {{
    {"None", "one-sided", "Off"},
    {"DuplexNoTumble", "two-sided-long-edge", "Long Edge"},
    {"DuplexTumble", "two-sided-short-edge", "Short Edge"},
}};

constexpr std::array<ChoiceText, 2> kQualities = {{
    {"Normal", "normal", "Normal"},
    {"Fine", "high", "Fine"},
}};

// OUTPUTTRAY values: "OFF" selects the upper bin without finishing, anything else the
// automatic bin.
constexpr std::array<ChoiceText, 2> kOutputBins = {{
    {"AUTO", "auto", "Automatic"},
    {"OFF", "top", "Upper Bin, No Finishing"},
}};

constexpr std::array<ChoiceText, 2> kOffOn = {{{"OFF", "off", "Off"}, {"ON", "on", "On"}}};

struct VendorList {
  const char* attribute;
  Row row;
  std::vector<ChoiceText> choices;
};

const std::vector<VendorList>& VendorLists() {
  static const std::vector<VendorList> lists = {
      {"toner-save", Row::kTonerSaveMode, {kOffOn.begin(), kOffOn.end()}},
      {"skip-blank-pages", Row::kSkipBlank, {kOffOn.begin(), kOffOn.end()}},
      {"improve-output",
       Row::kImproveOutput,
       {{"OFF", "off", "Off"},
        {"KXLessPaperCurl", "less-paper-curl", "Less Paper Curl"},
        {"KXFixIntensity", "higher-fixing", "Higher Fixing"}}},
      {"color-matching",
       Row::kColorMatching,
       {{"Auto", "auto", "Automatic"},
        {"Normal", "normal", "Normal"},
        {"Vivid", "vivid", "Vivid"},
        {"None", "none", "None"}}},
      {"improve-gray", Row::kGray, {kOffOn.begin(), kOffOn.end()}},
      {"enhance-black", Row::kEnhanceBlackPrint, {kOffOn.begin(), kOffOn.end()}},
  };
  return lists;
}

struct VendorNumber {
  const char* attribute;
  Row row;
};
constexpr std::array<VendorNumber, 5> kVendorNumbers = {{
    {"brightness", Row::kBrightness},
    {"contrast", Row::kContrast},
    {"red-density", Row::kRedKey},
    {"green-density", Row::kGreenKey},
    {"blue-density", Row::kBlueKey},
}};
// The adjustments a client may choose; an rc default outside widens the range to include it.
constexpr int kAdjustmentLimit = 10;
// The hold PIN: at most this many characters.
constexpr std::size_t kHoldPinMax = 16;

template <std::size_t N>
std::vector<Choice> Choices(const std::array<ChoiceText, N>& table) {
  std::vector<Choice> choices;
  for (const ChoiceText& text : table)
    choices.push_back({text.ipp, text.rc, text.label});
  return choices;
}

std::string ValueName(const RcInfo& info, Row row) {
  const Param& param = info.pParams[RowNumber(row)];
  if (IsNumericalRow(RowNumber(row))) return std::to_string(param.nValue);
  return param.ppszValueNames[param.nIndex];
}

// Hundredths of millimetres from points.
int FromPoints(int points) {
  return static_cast<int>((static_cast<long>(points) * 2540 + 36) / 72);
}

std::string DriverName(const std::string& name) {
  std::string driver = "velmora_";
  for (const char c : name)
    driver += std::isalnum(static_cast<unsigned char>(c))
                  ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                  : '_';
  return driver;
}

bool ReadModel(const fs::path& folder, PrinterModel* model, std::string* problem) {
  const std::string name = folder.filename().string();
  RcInfo info = kDefaultRcInfo;
  const fs::path rcPath = folder / (name + ".rc");
  std::error_code ec;
  if (fs::exists(rcPath, ec)) {
    if (ReadRcFile(rcPath.c_str(), &info) != 0) {
      *problem = rcPath.string() + ": cannot be read as an rc file";
      return false;
    }
    if (name != info.szPrinterName) {
      *problem = rcPath.string() + ": its section name is not the folder's name " + name;
      return false;
    }
  }
  std::vector<ppd::PaperSize> sizes;
  std::string error;
  model->paperInfoPath = (folder / "paperinfo").string();
  if (!ppd::ReadPaperSizes(model->paperInfoPath, (folder / "inf").string(), &sizes, &error)) {
    *problem = folder.string() + ": " + error;
    return false;
  }
  model->name = name;
  model->driverName = DriverName(name);
  model->makeAndModel = "Velmora " + name;
  model->deviceId = "MFG:Velmora;MDL:" + name + ";CMD:PJL,PWGRaster;";
  model->folder = folder.string();
  model->resolution = 600;
  std::set<std::string> pwgNames;
  for (const ppd::PaperSize& size : sizes) {
    PageSize page;
    page.rc = size.name;
    page.pixelWidth = size.pixelWidth;
    page.pixelHeight = size.pixelHeight;
    page.width = FromPoints(size.width);
    page.length = FromPoints(size.height);
    page.leftMargin = FromPoints(size.left);
    page.bottomMargin = FromPoints(size.bottom);
    page.rightMargin = FromPoints(size.width - size.right);
    page.topMargin = FromPoints(size.height - size.top);
    const pwg_media_t* media = pwgMediaForSize(page.width, page.length);
    if (media == nullptr || media->pwg == nullptr) continue;
    page.pwg = media->pwg;
    // Two sizes within libcups's tolerance of one PWG size: the first in the table keeps it.
    if (!pwgNames.insert(page.pwg).second) continue;
    model->sizes.push_back(page);
  }
  model->defaultSize = ValueName(info, Row::kPageSize);
  if (model->FindSizeByRc(model->defaultSize) == nullptr) {
    *problem =
        folder.string() + ": the default page size " + model->defaultSize + " has no paper records";
    return false;
  }
  model->mediaTypes = Choices(kMediaTypes);
  model->defaultMediaType = ValueName(info, Row::kMediaType);
  model->sources = Choices(kSources);
  model->defaultSource = ValueName(info, Row::kInputSlot);
  model->sides = Choices(kSides);
  model->defaultSides = ValueName(info, Row::kDuplex);
  model->qualities = Choices(kQualities);
  model->defaultQuality = ValueName(info, Row::kResolution);
  const std::string color = ValueName(info, Row::kMonoColor);
  model->defaultMono = color == "Mono";
  model->colorChoice = model->defaultMono ? "Auto" : color;
  model->outputBins = Choices(kOutputBins);
  model->defaultCopies =
      std::max(1, static_cast<int>(info.pParams[RowNumber(Row::kCopies)].nValue));

  for (const VendorList& list : VendorLists()) {
    VendorOption option;
    option.attribute = list.attribute;
    option.rcOption = info.pParams[RowNumber(list.row)].pszName;
    for (const ChoiceText& text : list.choices)
      option.choices.push_back({text.ipp, text.rc, text.label});
    option.defaultValue = FindByRc(option.choices, ValueName(info, list.row))->ipp;
    model->vendor.push_back(option);
  }
  for (const VendorNumber& number : kVendorNumbers) {
    VendorOption option;
    option.attribute = number.attribute;
    option.rcOption = info.pParams[RowNumber(number.row)].pszName;
    option.kind = VendorOption::Kind::kRange;
    const int value = info.pParams[RowNumber(number.row)].nValue;
    option.lower = std::min(-kAdjustmentLimit, value);
    option.upper = std::max(kAdjustmentLimit, value);
    option.defaultValue = std::to_string(value);
    model->vendor.push_back(option);
  }
  VendorOption pin;
  pin.attribute = "hold-pin";
  pin.kind = VendorOption::Kind::kText;
  pin.maxLength = kHoldPinMax;
  model->vendor.push_back(pin);

  for (int row = 0; row < kParamCount; ++row)
    model->rcDefaults.emplace_back(info.pParams[row].pszName,
                                   ValueName(info, static_cast<Row>(row)));
  return true;
}

}  // namespace

const PageSize* PrinterModel::FindSize(std::string_view pwg) const {
  for (const PageSize& size : sizes)
    if (size.pwg == pwg) return &size;
  return nullptr;
}

const PageSize* PrinterModel::FindSizeByRc(std::string_view rc) const {
  for (const PageSize& size : sizes)
    if (size.rc == rc) return &size;
  return nullptr;
}

const VendorOption* PrinterModel::FindVendor(std::string_view attribute) const {
  for (const VendorOption& option : vendor)
    if (option.attribute == attribute) return &option;
  return nullptr;
}

const Choice* FindByIpp(const std::vector<Choice>& choices, std::string_view ipp) {
  for (const Choice& choice : choices)
    if (choice.ipp == ipp) return &choice;
  return nullptr;
}

const Choice* FindByRc(const std::vector<Choice>& choices, std::string_view rc) {
  for (const Choice& choice : choices)
    if (choice.rc == rc) return &choice;
  return nullptr;
}

std::vector<PrinterModel> FindPrinterModels(const std::vector<std::string>& folders,
                                            std::vector<std::string>* problems) {
  std::vector<PrinterModel> models;
  std::set<std::string> names;
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && fs::exists(it->path() / "paperinfo", ec))
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      if (names.count(entry.filename().string()) != 0) continue;
      PrinterModel model;
      std::string problem;
      if (!ReadModel(entry, &model, &problem)) {
        if (problems != nullptr) problems->push_back(problem);
        continue;
      }
      names.insert(model.name);
      models.push_back(std::move(model));
    }
  }
  std::sort(models.begin(), models.end(),
            [](const PrinterModel& a, const PrinterModel& b) { return a.name < b.name; });
  return models;
}

}  // namespace velmora::app
