// PPD writer: page sizes from the paper files, choices and defaults from the option table.
#include "cups/ppd_writer.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "cups/paper_info.h"
#include "src_header/kxfiletool.h"

namespace velmora::ppd {
namespace {

// PPD names of the option table's page sizes. Sizes without an Adobe or CUPS standard name
// keep a name that CUPS reads as a size in millimetres or that names the size plainly.
constexpr std::array<SizeName, 25> kSizeNames = {{
    {"A4", "A4", "A4"},
    {"Letter", "Letter", "US Letter"},
    {"Legal", "Legal", "US Legal"},
    {"Executive", "Executive", "Executive"},
    {"A5", "A5", "A5"},
    {"PRA5Rotated", "A5Rotated", "A5 Landscape"},
    {"A6", "A6", "A6"},
    {"ISOB5", "ISOB5", "B5 (ISO)"},
    {"JISB5", "B5", "B5 (JIS)"},
    {"JISB6", "B6", "B6 (JIS)"},
    {"EnvDL", "EnvDL", "Envelope DL"},
    {"EnvC5", "EnvC5", "Envelope C5"},
    {"Env10", "Env10", "Envelope #10"},
    {"EnvMonarch", "EnvMonarch", "Envelope Monarch"},
    {"Kx3x5", "3x5", "Index Card 3x5 in"},
    {"FanFoldGermanLegal", "FanFoldGermanLegal", "German Legal Fanfold"},
    {"Postcard", "Postcard", "Postcard"},
    {"EnvYou4", "EnvYou4", "Envelope You 4"},
    {"EnvChou3", "EnvChou3", "Envelope Chou 3"},
    {"210x270mm", "210x270mm", "210 x 270 mm"},
    {"195x270mm", "195x270mm", "16K 195 x 270 mm"},
    {"184x260mm", "184x260mm", "16K 184 x 260 mm"},
    {"197x273mm", "7.75x10.75", "16K 197 x 273 mm"},
    {"MexicanLegal", "Oficio", "Mexican Legal (Oficio)"},
    {"IndianLegal", "IndianLegal", "Indian Legal"},
}};

// A list option of the table as the PPD shows it: the PPD keyword, its label, and per rc
// value the PPD choice (nullptr: spelled like the rc value) and its label.
struct ChoiceText {
  const char* value;
  const char* ppd;
  const char* text;
};
struct ListOption {
  Row row;
  const char* keyword;
  const char* text;
  std::vector<ChoiceText> choices;
};

const std::vector<ListOption>& ListOptions() {
  static const std::vector<ListOption> options = {
      {Row::kMediaType,
       "MediaType",
       "Media Type",
       {{"Plain", nullptr, "Plain"},
        {"Thin", nullptr, "Thin"},
        {"Thick", nullptr, "Thick"},
        {"Thicker", nullptr, "Extra Thick"},
        {"BOND", nullptr, "Bond"},
        {"Recycled", nullptr, "Recycled"},
        {"Env", nullptr, "Envelope"},
        {"EnvThin", nullptr, "Thin Envelope"},
        {"EnvThick", nullptr, "Thick Envelope"},
        {"PostCard", nullptr, "Postcard"},
        {"Label", nullptr, "Labels"},
        {"Glossy", nullptr, "Glossy"}}},
      {Row::kInputSlot,
       "InputSlot",
       "Paper Source",
       {{"AutoSelect", nullptr, "Automatic"},
        {"Tray1", nullptr, "Tray 1"},
        {"Tray2", nullptr, "Tray 2"},
        {"Tray3", nullptr, "Tray 3"},
        {"Tray4", nullptr, "Tray 4"},
        {"Tray5", nullptr, "Tray 5"},
        {"MPTray", nullptr, "Multi-Purpose Tray"},
        {"Manual", nullptr, "Manual Feed"}}},
      // CUPS takes a queue for monochrome unless the default ColorModel is a colour choice
      // it knows (RGB); the filter's "Auto" is the printer's adaptive colour.
      {Row::kMonoColor,
       "ColorModel",
       "Color Mode",
       {{"Auto", "RGB", "Color"},
        {"FullColor", nullptr, "Color Without Adaptation"},
        {"Mono", "Gray", "Grayscale"}}},
      {Row::kDuplex,
       "Duplex",
       "2-Sided Printing",
       {{"None", nullptr, "Off"},
        {"DuplexNoTumble", nullptr, "Long Edge (Portrait)"},
        {"DuplexTumble", nullptr, "Short Edge (Landscape)"}}},
      // cupsPrintQuality lets IPP's print-quality choose it.
      {Row::kResolution,
       "cupsPrintQuality",
       "Print Quality",
       {{"Normal", nullptr, "Normal"}, {"Fine", "High", "Fine"}}},
      {Row::kTonerSaveMode,
       "TonerSaveMode",
       "Toner Save",
       {{"OFF", nullptr, "Off"}, {"ON", nullptr, "On"}}},
      {Row::kSkipBlank,
       "KXSkipBlank",
       "Skip Blank Pages",
       {{"OFF", nullptr, "Off"}, {"ON", nullptr, "On"}}},
      {Row::kImproveOutput,
       "KXImproveOutput",
       "Improve Output",
       {{"OFF", nullptr, "Off"},
        {"KXLessPaperCurl", nullptr, "Less Paper Curl"},
        {"KXFixIntensity", nullptr, "Higher Fixing"}}},
      {Row::kColorMatching,
       "KXColorMatching",
       "Color Matching",
       {{"Auto", nullptr, "Automatic (printer's own adjustments)"},
        {"Normal", nullptr, "Normal"},
        {"Vivid", nullptr, "Vivid"},
        {"None", nullptr, "None"}}},
      {Row::kGray,
       "KXGray",
       "Improve Gray (not with Automatic Color Matching)",
       {{"OFF", nullptr, "Off"}, {"ON", nullptr, "On"}}},
      {Row::kEnhanceBlackPrint,
       "KXEnhanceBlkPrt",
       "Enhance Black in Images (not with Automatic Color Matching)",
       {{"OFF", nullptr, "Off"}, {"ON", nullptr, "On"}}},
  };
  return options;
}

struct NumberOption {
  Row row;
  const char* text;
};
constexpr std::array<NumberOption, 5> kNumberOptions = {{
    {Row::kBrightness, "Brightness"},
    {Row::kContrast, "Contrast"},
    {Row::kRedKey, "Red Density"},
    {Row::kGreenKey, "Green Density"},
    {Row::kBlueKey, "Blue Density"},
}};
// The numbers offered as choices; any other number of the filter's signed 16-bit range is
// a custom value.
constexpr int kNumberChoiceLimit = 10;

bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long result = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    result = result * 10 + (text[i] - '0');
    if (result > 1000000) return false;
  }
  *value = static_cast<int>(text[0] == '-' ? -result : result);
  return true;
}

// The lines "Name:<numbers>" of a paper file, by name (the first line of a name wins, as in
// the filter). Comment lines never start with a name and a colon.
bool ReadGeometryFile(const std::string& path, std::size_t numbers,
                      std::map<std::string, std::vector<int>>* lines, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string name;
    if (!(words >> name) || name.size() < 2 || name.back() != ':' || line[0] != name[0]) continue;
    name.pop_back();
    if (lines->count(name) != 0) continue;
    std::vector<int> values;
    std::string word;
    while (values.size() < numbers && words >> word) {
      int value = 0;
      if (!ParseInt(word, &value)) break;
      values.push_back(value);
    }
    if (values.size() < numbers) {
      *error = path + ": the line of " + name + " is malformed";
      return false;
    }
    (*lines)[name] = values;
  }
  return true;
}

void Line(std::string* out, const std::string& text) {
  *out += text;
  *out += '\n';
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

const char* CurrentValue(Row row) {
  const Param& param = gRcInfo.pParams[RowNumber(row)];
  return param.ppszValueNames[param.nIndex];
}

// The 8.3 PC file name: the printer name's first eight letters and digits.
std::string PcFileName(const std::string& printer) {
  std::string name;
  for (const char c : printer) {
    if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 8)
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (name.empty()) name = "VELMORA";
  return name + ".PPD";
}

void WriteListOption(const ListOption& option, std::string* out) {
  const Param& param = gRcInfo.pParams[RowNumber(option.row)];
  const std::string keyword = option.keyword;
  std::string defaultChoice;
  std::string choices;
  std::string mapping;
  for (const ChoiceText& choice : option.choices) {
    const std::string name = choice.ppd != nullptr ? choice.ppd : choice.value;
    if (std::strcmp(choice.value, CurrentValue(option.row)) == 0) defaultChoice = name;
    Line(&choices, "*" + keyword + " " + name + "/" + choice.text + ": \"\"");
    if (choice.ppd != nullptr)
      Line(&mapping, "*VelmoraChoice " + keyword + "." + name + ": " + Quoted(choice.value));
  }
  Line(out, "*OpenUI *" + keyword + "/" + option.text + ": PickOne");
  Line(out, "*OrderDependency: 20 AnySetup *" + keyword);
  Line(out, "*Default" + keyword + ": " + defaultChoice);
  *out += choices;
  Line(out, "*CloseUI: *" + keyword);
  Line(out, "*VelmoraOption " + keyword + ": " + Quoted(param.pszName));
  *out += mapping;
  Line(out, "");
}

void WriteNumberOption(const NumberOption& option, std::string* out) {
  const Param& param = gRcInfo.pParams[RowNumber(option.row)];
  const std::string keyword = param.pszName;
  const int current = param.nValue;
  Line(out, "*OpenUI *" + keyword + "/" + option.text + ": PickOne");
  Line(out, "*OrderDependency: 20 AnySetup *" + keyword);
  if (current >= -kNumberChoiceLimit && current <= kNumberChoiceLimit) {
    Line(out, "*Default" + keyword + ": " + std::to_string(current));
  } else {
    Line(out, "*Default" + keyword + ": Custom." + std::to_string(current));
  }
  for (int value = -kNumberChoiceLimit; value <= kNumberChoiceLimit; ++value) {
    std::string choice = "*" + keyword + " " + std::to_string(value) + "/";
    if (value > 0) choice += "+";
    choice += std::to_string(value) + ": \"\"";
    Line(out, choice);
  }
  Line(out, "*CloseUI: *" + keyword);
  Line(out, "*Custom" + keyword + " True/Custom: \"\"");
  Line(out, "*ParamCustom" + keyword + " Value/Value: 1 int -32768 32767");
  Line(out, "*VelmoraOption " + keyword + ": " + Quoted(keyword));
  Line(out, "");
}

}  // namespace

const SizeName* FindSizeName(const std::string& value) {
  for (const SizeName& size : kSizeNames) {
    if (value == size.value) return &size;
  }
  return nullptr;
}

bool ReadPaperSizes(const std::string& paperInfoPath, const std::string& infDir,
                    std::vector<PaperSize>* sizes, std::string* error) {
  std::map<std::string, std::pair<int, int>> rasters;
  if (!cups::ReadPaperInfoRecords(paperInfoPath, &rasters, error)) return false;
  std::map<std::string, std::vector<int>> areas;
  std::map<std::string, std::vector<int>> dimensions;
  if (!ReadGeometryFile(infDir + "/ImagingArea", 4, &areas, error) ||
      !ReadGeometryFile(infDir + "/PaperDimension", 2, &dimensions, error)) {
    return false;
  }
  const Param& pageSize = kDefaultRcInfo.pParams[RowNumber(Row::kPageSize)];
  for (int i = 0; i < pageSize.nItemCount; ++i) {
    const std::string name = pageSize.ppszValueNames[i];
    const auto raster = rasters.find(name);
    const auto dimension = dimensions.find(name);
    if (raster == rasters.end() || dimension == dimensions.end()) continue;
    PaperSize size;
    size.name = name;
    size.pixelWidth = raster->second.first;
    size.pixelHeight = raster->second.second;
    size.width = dimension->second[0];
    size.height = dimension->second[1];
    size.right = size.width;
    size.top = size.height;
    if (const auto area = areas.find(name); area != areas.end()) {
      size.hasArea = true;
      size.left = area->second[0];
      size.bottom = area->second[1];
      size.right = area->second[2];
      size.top = area->second[3];
    }
    sizes->push_back(size);
  }
  if (sizes->empty()) {
    *error = "no page size has both a paper-info record and a PaperDimension line";
    return false;
  }
  return true;
}

bool WritePpd(const PpdInput& input, std::string* ppd, std::string* error) {
  const std::string defaultValue = CurrentValue(Row::kPageSize);
  const SizeName* defaultSize = nullptr;
  for (const PaperSize& size : input.sizes) {
    if (size.name == defaultValue) defaultSize = FindSizeName(size.name);
  }
  if (defaultSize == nullptr) {
    *error = "the rc file's page size " + defaultValue + " has no paper records";
    return false;
  }
  const std::string model = "Velmora " + input.printerName;
  std::string out;
  Line(&out, "*PPD-Adobe: \"4.3\"");
  Line(&out, "*% PPD of the printer " + input.printerName + ", made by velmora-ppd from the");
  Line(&out, "*% filter's option table and the printer's rc and paper files.");
  Line(&out, "*FormatVersion: \"4.3\"");
  Line(&out, "*FileVersion: " + Quoted(input.version));
  Line(&out, "*LanguageVersion: English");
  Line(&out, "*LanguageEncoding: ISOLatin1");
  Line(&out, "*PCFileName: " + Quoted(PcFileName(input.printerName)));
  Line(&out, "*Manufacturer: \"Velmora\"");
  Line(&out, "*Product: " + Quoted("(" + input.printerName + ")"));
  Line(&out, "*ModelName: " + Quoted(model));
  Line(&out, "*ShortNickName: " + Quoted(model));
  Line(&out, "*NickName: " + Quoted(model + ", ppmtovelmora " + input.version));
  Line(&out, "*PSVersion: \"(3010.000) 0\"");
  Line(&out, "*LanguageLevel: \"3\"");
  Line(&out, "*ColorDevice: True");
  Line(&out, "*DefaultColorSpace: RGB");
  Line(&out, "*FileSystem: False");
  Line(&out, "*Throughput: \"1\"");
  Line(&out, "*LandscapeOrientation: Plus90");
  Line(&out, "*TTRasterizer: Type42");
  Line(&out, "*DefaultResolution: 600dpi");
  // The filter prints the copies itself: uncollated through its own copies, collated by
  // rendering the document again.
  Line(&out, "*cupsManualCopies: False");
  Line(&out, "*cupsVersion: 2.4");
  Line(&out,
       "*cupsFilter2: \"application/vnd.cups-pdf application/vnd.cups-printer 0 pdftovelmora\"");
  Line(&out,
       "*cupsFilter2: \"application/vnd.cups-postscript application/vnd.cups-printer 100 "
       "pdftovelmora\"");
  Line(&out, "*VelmoraPrinterName: " + Quoted(input.printerName));
  Line(&out, "*VelmoraPaperInfo: " + Quoted(input.paperInfoPath));
  if (!input.filterPath.empty()) Line(&out, "*VelmoraFilter: " + Quoted(input.filterPath));
  Line(&out, "");

  // Page sizes.
  std::string sizeChoices;
  std::string regionChoices;
  std::string areas;
  std::string dimensions;
  std::string mapping;
  for (const PaperSize& size : input.sizes) {
    const SizeName* names = FindSizeName(size.name);
    const std::string head = std::string(names->ppd) + "/" + names->text + ": ";
    const std::string code = "\"<</PageSize[" + std::to_string(size.width) + " " +
                             std::to_string(size.height) + "]/ImagingBBox null>>setpagedevice\"";
    Line(&sizeChoices, "*PageSize " + head + code);
    Line(&regionChoices, "*PageRegion " + head + code);
    Line(&areas, "*ImageableArea " + head +
                     Quoted(std::to_string(size.left) + " " + std::to_string(size.bottom) + " " +
                            std::to_string(size.right) + " " + std::to_string(size.top)));
    Line(&dimensions, "*PaperDimension " + head +
                          Quoted(std::to_string(size.width) + " " + std::to_string(size.height)));
    if (size.name != names->ppd)
      Line(&mapping,
           std::string("*VelmoraChoice PageSize.") + names->ppd + ": " + Quoted(size.name));
  }
  const std::string defaultName = defaultSize->ppd;
  Line(&out, "*OpenUI *PageSize/Media Size: PickOne");
  Line(&out, "*OrderDependency: 10 AnySetup *PageSize");
  Line(&out, "*DefaultPageSize: " + defaultName);
  out += sizeChoices;
  Line(&out, "*CloseUI: *PageSize");
  Line(&out, "*VelmoraOption PageSize: \"PageSize\"");
  out += mapping;
  Line(&out, "");
  Line(&out, "*OpenUI *PageRegion/Media Size: PickOne");
  Line(&out, "*OrderDependency: 10 AnySetup *PageRegion");
  Line(&out, "*DefaultPageRegion: " + defaultName);
  out += regionChoices;
  Line(&out, "*CloseUI: *PageRegion");
  Line(&out, "");
  Line(&out, "*DefaultImageableArea: " + defaultName);
  out += areas;
  Line(&out, "*DefaultPaperDimension: " + defaultName);
  out += dimensions;
  Line(&out, "");

  for (const ListOption& option : ListOptions())
    WriteListOption(option, &out);
  for (const NumberOption& option : kNumberOptions)
    WriteNumberOption(option, &out);

  // Copies are CUPS's own option; this choice tells CUPS's PDF stage that the filter collates
  // them itself, so it sends the document once with the copies for the filter to make.
  Line(&out, "*OpenUI *Collate/Collate Copies: Boolean");
  Line(&out, "*OrderDependency: 20 AnySetup *Collate");
  Line(&out, "*DefaultCollate: False");
  Line(&out, "*Collate True/On: \"\"");
  Line(&out, "*Collate False/Off: \"\"");
  Line(&out, "*CloseUI: *Collate");
  Line(&out, "");

  // Job attributes that reach the filter through its environment, not the rc file.
  Line(&out, "*OpenUI *OutputBin/Output Bin: PickOne");
  Line(&out, "*OrderDependency: 20 AnySetup *OutputBin");
  Line(&out, "*DefaultOutputBin: PrinterDefault");
  Line(&out, "*OutputBin PrinterDefault/Printer Default: \"\"");
  Line(&out, "*OutputBin Auto/Automatic: \"\"");
  Line(&out, "*OutputBin Upper/Upper Bin, No Finishing: \"\"");
  Line(&out, "*CloseUI: *OutputBin");
  Line(&out, "");
  Line(&out, "*OpenUI *HoldKey/Private Job PIN: PickOne");
  Line(&out, "*OrderDependency: 20 AnySetup *HoldKey");
  Line(&out, "*DefaultHoldKey: None");
  Line(&out, "*HoldKey None/None: \"\"");
  Line(&out, "*CloseUI: *HoldKey");
  Line(&out, "*CustomHoldKey True/PIN: \"\"");
  Line(&out, "*ParamCustomHoldKey PIN/PIN: 1 passcode 1 16");
  Line(&out, "");
  Line(&out, "*% End of " + PcFileName(input.printerName));
  *ppd = out;
  return true;
}

}  // namespace velmora::ppd
