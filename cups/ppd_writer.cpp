// PPD writer: everything from the printer description; the PPD's own syntax checked here.
#include "cups/ppd_writer.h"

#include <cctype>
#include <string_view>

namespace velmora::ppd {
namespace {

// The limits of the PPD format: option and choice keywords, and the short nickname.
constexpr std::size_t kKeywordMax = 40;
// ShortNickName is the make-and-model cut to this many characters; a 40-character name keeps its
// first 31.
constexpr std::size_t kShortNickNameMax = 31;

// The numbers offered as choices; any other number of the option's range is a custom value.
constexpr int kNumberChoiceLimit = 10;

// Every PPD statement ends with a newline, so each writer appends through this helper.
void Line(std::string* out, const std::string& text) {
  *out += text;
  *out += '\n';
}

// Adds the quotes without escaping anything; text that could contain a quote goes through
// Writer::Value, which checks it with PpdText first.
std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// A PPD's model name holds letters, digits, blanks and "./-+" only.
bool IsPpdModelName(const std::string& name) {
  // Every character must be a letter, a digit or one of " ./-+", so "Model X-200" passes and
  // "Model_X" fails.
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view(" ./-+").find(c) == std::string_view::npos)
      return false;
  }
  // An empty name would pass the loop, so it is refused here.
  return !name.empty();
}

// A keyword is 1 to 40 characters of visible ASCII, with no blank, '/', ':' or '"', because those
// characters separate a keyword from its label and its value.
bool IsKeyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > kKeywordMax) return false;
  for (const char c : keyword) {
    // Comparing chars to ' ' and '~' also rejects bytes above 127, since those compare as negative
    // or above '~'.
    if (c <= ' ' || c > '~' || c == '/' || c == ':' || c == '"') return false;
  }
  return true;
}

// The 8.3 PC file name: the model name's first eight letters and digits.
std::string PcFileName(const std::string& printer) {
  // Keeps the first eight letters and digits in upper case, so "Velmora X-200 Pro" gives
  // "VELMORAX.PPD".
  std::string name;
  for (const char c : printer) {
    if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 8)
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A name with no letters or digits falls back to a fixed stem instead of giving ".PPD".
  if (name.empty()) name = "VELMORA";
  return name + ".PPD";
}

// Writes the whole PPD into out_ through a fixed sequence of calls from WritePpd. It does not stop
// at the first problem: Refuse clears ok_ and writing goes on, and WritePpd drops the text
// whenever ok() is false.
class Writer {
 public:
  // input.description is dereferenced here, so it must be set, and input must outlive the writer
  // because only references are kept.
  Writer(const PpdInput& input, std::string* error)
      : input_(input), description_(*input.description), error_(error) {}

  // A quoted value, or a failure when the text cannot stand between PPD quotes.
  std::string Value(const char* what, const std::string& text) {
    // On a refusal the quoted text is still returned, so the line is written, but the whole result
    // is discarded later.
    if (!PpdText(text))
      Refuse(std::string(what) + " \"" + Printable(text) +
             "\" cannot stand in a PPD (a quote, or a character outside "
             "printable ASCII)");
    return Quoted(text);
  }

  // A choice keyword, or a failure when it cannot be one.
  const std::string& Keyword(const std::string& keyword) {
    // Returns its argument by reference; callers copy it into a local string before the temporary
    // dies.
    if (!IsKeyword(keyword)) Refuse("\"" + Printable(keyword) + "\" cannot be a PPD keyword");
    return keyword;
  }

  bool ok() const { return ok_; }

  void Header();
  void PageSizes(std::vector<std::string>* leftOut);
  void ListOption(const OptionMeaning& option);
  void NumberOption(const OptionMeaning& option);
  void JobAttributes();
  // Moves the buffer out, so it should be called once, after all sections are written.
  std::string Take() { return std::move(out_); }

 private:
  void Refuse(const std::string& reason) {
    // Only the first reason is kept, so the error names the earliest problem in writing order.
    if (ok_) *error_ = reason;
    ok_ = false;
  }
  static std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text)
      shown += c >= ' ' && c <= '~' ? c : '?';
    return shown;
  }
  // "*VelmoraChoice <option>.<choice>" when the PPD choice is not the rc value.
  void Mapping(std::string* out, const std::string& option, const std::string& choice,
               const char* value) {
    // A mapping line is written only when the rc value exists and differs from the PPD choice;
    // choice "A4" with value "A4" adds nothing.
    if (value != nullptr && choice != value)
      Line(out, "*VelmoraChoice " + option + "." + choice + ": " + Quoted(value));
  }

  const PpdInput& input_;
  const PrinterDescription& description_;
  std::string* error_;
  std::string out_;
  bool ok_ = true;
};

void Writer::Header() {
  const std::string name = description_.name;
  const std::string makeAndModel = description_.makeAndModel;
  Line(&out_, "*PPD-Adobe: \"4.3\"");
  Line(&out_, "*% PPD of the printer model " + name + ", made by velmora-ppd from its model");
  Line(&out_, "*% folder: options, page sizes and defaults are the model's own.");
  Line(&out_, "*FormatVersion: \"4.3\"");
  Line(&out_, "*FileVersion: " + Value("the version", input_.version));
  Line(&out_, "*LanguageVersion: English");
  Line(&out_, "*LanguageEncoding: ISOLatin1");
  Line(&out_, "*PCFileName: " + Quoted(PcFileName(name)));
  Line(&out_, "*Manufacturer: " + Value("the manufacturer", description_.manufacturer));
  Line(&out_, "*Product: " + Value("the model", "(" + std::string(description_.model) + ")"));
  // The refusal does not stop the ModelName line below; it only ensures the PPD is not returned.
  if (!IsPpdModelName(makeAndModel))
    Refuse("the model name \"" + Printable(makeAndModel) +
           "\" cannot be a PPD's model name (letters, digits, "
           "blanks and ./-+ only)");
  Line(&out_, "*ModelName: " + Value("the model", makeAndModel));
  Line(&out_, "*ShortNickName: " + Value("the model", makeAndModel.substr(0, kShortNickNameMax)));
  // The version is appended, so NickName differs from ModelName and changes with each version.
  Line(&out_,
       "*NickName: " + Value("the model", makeAndModel + ", ppmtovelmora " + input_.version));
  Line(&out_, "*1284DeviceID: " + Value("the device ID", description_.deviceId));
  Line(&out_, "*PSVersion: \"(3010.000) 0\"");
  Line(&out_, "*LanguageLevel: \"3\"");
  Line(&out_, "*ColorDevice: True");
  Line(&out_, "*DefaultColorSpace: RGB");
  Line(&out_, "*FileSystem: False");
  Line(&out_, "*Throughput: \"1\"");
  Line(&out_, "*LandscapeOrientation: Plus90");
  Line(&out_, "*TTRasterizer: Type42");
  Line(&out_, "*DefaultResolution: " + std::to_string(description_.resolution) + "dpi");
  // The filter prints the copies itself: uncollated through its own copies, collated by
  // rendering the document again.
  Line(&out_, "*cupsManualCopies: False");
  Line(&out_, "*cupsVersion: 2.4");
  Line(&out_,
       "*cupsFilter2: \"application/vnd.cups-pdf application/vnd.cups-printer 0 pdftovelmora\"");
  Line(&out_,
       "*cupsFilter2: \"application/vnd.cups-postscript application/vnd.cups-printer 100 "
       "pdftovelmora\"");
  Line(&out_, "*VelmoraPrinterName: " + Value("the model name", name));
  Line(&out_, "*VelmoraPrinters: " + Value("the printers folders", input_.printersPath));
  // The filter path is optional; an empty path leaves the VelmoraFilter line out.
  if (!input_.filterPath.empty())
    Line(&out_, "*VelmoraFilter: " + Value("the filter's path", input_.filterPath));
  Line(&out_, "");
}

// A PPD groups all entries of one keyword together, so a single pass over the sizes fills separate
// buffers for PageSize, PageRegion, ImageableArea, PaperDimension and the mappings, and they are
// joined afterwards.
void Writer::PageSizes(std::vector<std::string>* leftOut) {
  const OptionMeaning& option = OptionOfRow(Row::kPageSize);
  std::string sizes;
  std::string regions;
  std::string areas;
  std::string dimensions;
  std::string mapping;
  for (int i = 0; i < kPageSizeCount; ++i) {
    const PageSize& size = description_.pageSizes[static_cast<std::size_t>(i)];
    if (!size.printable()) {
      // Sizes that have no paper record or dimension line are dropped silently; every other
      // unprintable size is reported through leftOut.
      if (size.fault != PageSizeFault::kNoPaperInfoRecord &&
          size.fault != PageSizeFault::kNoPaperDimensionLine) {
        leftOut->push_back(std::string(size.name) + ": " + PageSizeFaultText(size.fault));
      }
      continue;
    }
    const std::string name = Keyword(PpdChoiceKeyword(description_, option, i));
    const std::string head = name + "/" + option.choices[static_cast<std::size_t>(i)].label + ": ";
    // A 595 by 842 size gives "<</PageSize[595 842]/ImagingBBox null>>setpagedevice", the same
    // code for PageSize and PageRegion.
    const std::string code = "\"<</PageSize[" + std::to_string(size.width) + " " +
                             std::to_string(size.height) + "]/ImagingBBox null>>setpagedevice\"";
    Line(&sizes, "*PageSize " + head + code);
    Line(&regions, "*PageRegion " + head + code);
    Line(&areas, "*ImageableArea " + head +
                     Quoted(std::to_string(size.left) + " " + std::to_string(size.bottom) + " " +
                            std::to_string(size.right) + " " + std::to_string(size.top)));
    Line(&dimensions, "*PaperDimension " + head +
                          Quoted(std::to_string(size.width) + " " + std::to_string(size.height)));
    Mapping(&mapping, "PageSize", name, size.name);
  }
  const PageSize& defaultSize = description_.DefaultPageSize();
  // The default name comes from the option's default choice, even when that size was skipped
  // above; that case is refused at the end.
  const std::string defaultName =
      PpdChoiceKeyword(description_, option, DefaultChoice(description_, option));
  Line(&out_, "*OpenUI *PageSize/Media Size: PickOne");
  Line(&out_, "*OrderDependency: 10 AnySetup *PageSize");
  Line(&out_, "*DefaultPageSize: " + defaultName);
  out_ += sizes;
  Line(&out_, "*CloseUI: *PageSize");
  Line(&out_, "*VelmoraOption PageSize: \"PageSize\"");
  out_ += mapping;
  Line(&out_, "");
  Line(&out_, "*OpenUI *PageRegion/Media Size: PickOne");
  Line(&out_, "*OrderDependency: 10 AnySetup *PageRegion");
  Line(&out_, "*DefaultPageRegion: " + defaultName);
  out_ += regions;
  Line(&out_, "*CloseUI: *PageRegion");
  Line(&out_, "");
  Line(&out_, "*DefaultImageableArea: " + defaultName);
  out_ += areas;
  Line(&out_, "*DefaultPaperDimension: " + defaultName);
  out_ += dimensions;
  Line(&out_, "");
  // The default is checked after writing, so the sections stay complete; the refusal alone keeps
  // the PPD from being returned.
  if (!defaultSize.printable()) {
    Refuse(std::string("the model's page size ") + defaultSize.name +
           " cannot be printed: " + PageSizeFaultText(defaultSize.fault));
  }
}

// Called for list options from WritePpd and for environment options from JobAttributes; only list
// options get the rc mapping and VelmoraOption lines.
void Writer::ListOption(const OptionMeaning& option) {
  const std::string keyword = option.ppd;
  const int current = DefaultChoice(description_, option);
  std::string choices;
  std::string mapping;
  std::string defaultChoice;
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    const ChoiceMeaning& meaning = option.choices[i];
    const std::string name = Keyword(PpdChoiceKeyword(description_, option, static_cast<int>(i)));
    if (static_cast<int>(i) == current) defaultChoice = name;
    Line(&choices, "*" + keyword + " " + name + "/" + meaning.label + ": \"\"");
    if (option.kind == OptionKind::kList) Mapping(&mapping, keyword, name, meaning.value);
  }
  Line(&out_, "*OpenUI *" + keyword + "/" + option.label + ": PickOne");
  Line(&out_, "*OrderDependency: 20 AnySetup *" + keyword);
  Line(&out_, "*Default" + keyword + ": " + defaultChoice);
  out_ += choices;
  Line(&out_, "*CloseUI: *" + keyword);
  if (option.kind == OptionKind::kList) {
    Line(&out_,
         "*VelmoraOption " + keyword + ": " + Quoted(kDefaultRcInfo.pParams[option.row].pszName));
  }
  out_ += mapping;
  Line(&out_, "");
}

void Writer::NumberOption(const OptionMeaning& option) {
  const std::string keyword = option.ppd;
  // The default number may lie anywhere in the option's range, not only among the offered choices.
  const int current = DefaultNumber(description_, option);
  Line(&out_, "*OpenUI *" + keyword + "/" + option.label + ": PickOne");
  Line(&out_, "*OrderDependency: 20 AnySetup *" + keyword);
  // A default of -3 is written as "-3", while 15 lies outside -10 to 10 and becomes "Custom.15".
  if (current >= -kNumberChoiceLimit && current <= kNumberChoiceLimit) {
    Line(&out_, "*Default" + keyword + ": " + std::to_string(current));
  } else {
    Line(&out_, "*Default" + keyword + ": Custom." + std::to_string(current));
  }
  for (int value = -kNumberChoiceLimit; value <= kNumberChoiceLimit; ++value) {
    std::string choice = "*" + keyword + " " + std::to_string(value) + "/";
    // Positive labels carry a sign, so the choices read "-2/-2", "0/0" and "3/+3".
    if (value > 0) choice += "+";
    choice += std::to_string(value) + ": \"\"";
    Line(&out_, choice);
  }
  Line(&out_, "*CloseUI: *" + keyword);
  Line(&out_, "*Custom" + keyword + " True/Custom: \"\"");
  // The custom value is an integer bounded by the option's own minimum and maximum, which may go
  // beyond -10 to 10.
  Line(&out_, "*ParamCustom" + keyword + " Value/Value: 1 int " + std::to_string(option.minimum) +
                  " " + std::to_string(option.maximum));
  Line(&out_,
       "*VelmoraOption " + keyword + ": " + Quoted(kDefaultRcInfo.pParams[option.row].pszName));
  Line(&out_, "");
}

// Writes the Collate option, then passes over the options again for the environment and PIN
// options that WritePpd's loop does not write.
void Writer::JobAttributes() {
  // Copies are CUPS's own option; this choice tells CUPS's PDF stage that the filter collates
  // them itself, so it sends the document once with the copies for the filter to make.
  Line(&out_, "*OpenUI *Collate/Collate Copies: Boolean");
  Line(&out_, "*OrderDependency: 20 AnySetup *Collate");
  Line(&out_, "*DefaultCollate: False");
  Line(&out_, "*Collate True/On: \"\"");
  Line(&out_, "*Collate False/Off: \"\"");
  Line(&out_, "*CloseUI: *Collate");
  Line(&out_, "");
  for (const OptionMeaning& option : PrinterOptions()) {
    if (option.kind == OptionKind::kEnvironment) ListOption(option);
    // Environment options were written above and are not PINs, so they reach this continue too.
    if (option.kind != OptionKind::kPin) continue;
    const std::string keyword = option.ppd;
    Line(&out_, "*OpenUI *" + keyword + "/" + option.label + ": PickOne");
    Line(&out_, "*OrderDependency: 20 AnySetup *" + keyword);
    Line(&out_, "*Default" + keyword + ": None");
    Line(&out_, "*" + keyword + " None/None: \"\"");
    Line(&out_, "*CloseUI: *" + keyword);
    // A PIN has no fixed choices, only "None" or a custom passcode whose length runs from the
    // option's minimum to its maximum.
    Line(&out_, "*Custom" + keyword + " True/PIN: \"\"");
    Line(&out_, "*ParamCustom" + keyword + " PIN/PIN: 1 passcode " +
                    std::to_string(option.minimum) + " " + std::to_string(option.maximum));
    Line(&out_, "");
  }
}

}  // namespace

// Allows visible ASCII and the blank, but no double quote, since a quote would end the PPD string;
// empty text passes.
bool PpdText(const std::string& text) {
  for (const char c : text) {
    if (c < ' ' || c > '~' || c == '"') return false;
  }
  return true;
}

// Fills ppd only on success; error receives the first refusal, and leftOut gets the skipped page
// sizes even when writing fails.
bool WritePpd(const PpdInput& input, std::string* ppd, std::vector<std::string>* leftOut,
              std::string* error) {
  Writer writer(input, error);
  writer.Header();
  writer.PageSizes(leftOut);
  for (const OptionMeaning& option : PrinterOptions()) {
    // Options without a PPD keyword are skipped, and the page size is skipped because PageSizes
    // has already written it.
    if (option.ppd == nullptr || option.row == RowNumber(Row::kPageSize)) continue;
    if (option.kind == OptionKind::kList) writer.ListOption(option);
    if (option.kind == OptionKind::kNumber) writer.NumberOption(option);
  }
  writer.JobAttributes();
  if (!writer.ok()) return false;
  *ppd = writer.Take() + "*% End of " + PcFileName(input.description->name) + "\n";
  return true;
}

}  // namespace velmora::ppd
