// The printer description: a model folder read whole, through the filter's own readers.
#include "settings/printer_description.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "settings/rc_reader.h"

namespace velmora {
namespace {

using Error = char (&)[kDescriptionErrorSize];

// Error is a reference to an array, so sizeof error is the full kDescriptionErrorSize and not a
// pointer's size. Longer messages are cut. It returns false so that callers can write return
// Fail(...).
[[gnu::format(printf, 2, 3)]] bool Fail(Error error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, sizeof error, format, args);
  va_end(args);
  return false;
}

// "<folder>/<file>" into `out`; false when it does not fit.
bool FilePath(const char* folder, const char* file, char (&out)[kModelPathSize]) {
  // Takes the length snprintf would have written: a 4090-character folder plus "/model.conf" needs
  // 4101 characters, which is at least 4096, so the result is false.
  const int length = std::snprintf(out, sizeof out, "%s/%s", folder, file);
  return length >= 0 && static_cast<std::size_t>(length) < sizeof out;
}

template <std::size_t N>
void Copy(char (&to)[N], std::string_view from) {
  // At most N - 1 characters are copied and the result is always terminated, so a longer source is
  // cut: N = 4 and "Velmora" give "Vel".
  const std::size_t length = std::min(from.size(), N - 1);
  from.copy(to, length);
  to[length] = '\0';
}

// The maker's name once: "Velmora" and "Sample" give "Velmora Sample"; a model named
// "Velmora CL-600" or "VelmoraSample" already holds it.
void MakeAndModel(PrinterDescription* out) {
  const std::size_t makerLength = std::strlen(out->manufacturer);
  // The prefix is compared case-insensitively over the maker's length, so "velmora cl-600" also
  // counts as holding "Velmora". An empty maker has length 0 and always matches, which leaves the
  // model alone.
  if (strncasecmp(out->model, out->manufacturer, makerLength) == 0) {
    Copy(out->makeAndModel, out->model);
  } else {
    std::snprintf(out->makeAndModel, sizeof out->makeAndModel, "%s %s", out->manufacturer,
                  out->model);
  }
}

bool ReadModel(PrinterDescription* out, Error error) {
  char path[kModelPathSize];
  if (!FilePath(out->folder, "model.conf", path))
    return Fail(error, "%s: path too long", out->folder);
  ModelFile file;
  char problem[256];
  switch (ReadModelFile(path, &file, problem, sizeof problem)) {
    case ModelFileStatus::kUnreadable:
      return Fail(error, "%s: cannot be read", path);
    case ModelFileStatus::kMalformed:
      return Fail(error, "%s: %s", path, problem);
    // A missing model.conf is not an error: its fields stay empty, and the defaults below fill
    // them.
    case ModelFileStatus::kAbsent:
    case ModelFileStatus::kRead:
      break;
  }
  // The maker and model must be set before MakeAndModel and the device ID are built, because both
  // are made from them.
  Copy(out->manufacturer, file.manufacturer[0] != '\0' ? file.manufacturer : kDefaultManufacturer);
  Copy(out->model, file.model[0] != '\0' ? file.model : out->name);
  // A resolution of 0 means the file did not give one.
  out->resolution = file.resolution != 0 ? file.resolution : kDefaultResolution;
  MakeAndModel(out);
  if (file.deviceId[0] != '\0') {
    Copy(out->deviceId, file.deviceId);
  } else {
    // The built device ID is cut by snprintf when the maker and model are too long for it.
    std::snprintf(out->deviceId, sizeof out->deviceId, "MFG:%s;MDL:%s;CMD:PJL,PWGRaster;",
                  out->manufacturer, out->model);
  }
  return true;
}

// Each file is read whole (only -1). Each size is then checked against the paper-info file first
// and against the geometry files only when that passes, which is the filter's order.
void ReadPageSizes(PrinterDescription* out) {
  char paperInfo[kModelPathSize];
  char imagingArea[kModelPathSize];
  char paperDimension[kModelPathSize];
  PaperInfoFile info;
  GeometryFile areas;
  GeometryFile dimensions;
  // A path that does not fit names no file, so every size has the fault of that file.
  ReadPaperInfoFile(FilePath(out->folder, "paperinfo", paperInfo) ? paperInfo : "", -1, &info);
  ReadGeometryFile(FilePath(out->folder, "inf/ImagingArea", imagingArea) ? imagingArea : "", 4, -1,
                   &areas);
  ReadGeometryFile(
      FilePath(out->folder, "inf/PaperDimension", paperDimension) ? paperDimension : "", 2, -1,
      &dimensions);
  for (int i = 0; i < kPageSizeCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    PageSize& size = out->pageSizes[at];
    // Each entry is reset, so a faulty size keeps zero numbers and empty PWG and PPD names.
    size = PageSize{};
    size.name = kPageSizeChoices.names[at];
    size.code = kPageSizeChoices.values[at];
    size.fault = PaperInfoFault(info, i, out->resolution);
    if (size.fault == PageSizeFault::kNone) size.fault = GeometryFault(areas, dimensions, i);
    if (size.fault != PageSizeFault::kNone) continue;
    // Printable sizes are at most 32767 pixels, and geometry numbers are taken as the filter
    // takes them: their low 16 bits, widened with their sign.
    size.pixelWidth = static_cast<int>(info.width[at]);
    size.pixelHeight = static_cast<int>(info.height[at]);
    const auto points = [](long value) {
      return static_cast<int>(static_cast<std::int16_t>(value));
    };
    size.width = points(dimensions.values[at][0]);
    size.height = points(dimensions.values[at][1]);
    // When ImagingArea has no kFound line for this size, the imageable area is the whole paper: 0,
    // 0, width, height.
    size.hasImagingArea = areas.state[at] == RecordState::kFound;
    size.left = size.hasImagingArea ? points(areas.values[at][0]) : 0;
    size.bottom = size.hasImagingArea ? points(areas.values[at][1]) : 0;
    size.right = size.hasImagingArea ? points(areas.values[at][2]) : size.width;
    size.top = size.hasImagingArea ? points(areas.values[at][3]) : size.height;
  }
}

}  // namespace

// This is an exact, case-sensitive match that returns the first size with that name. Entries whose
// name was never set are skipped.
const PageSize* PrinterDescription::FindPageSize(std::string_view sizeName) const {
  for (const PageSize& size : pageSizes) {
    if (size.name != nullptr && sizeName == size.name) return &size;
  }
  return nullptr;
}

const PageSize& PrinterDescription::DefaultPageSize() const {
  // Indexes pageSizes by the PageSize row of the model's default option table.
  return pageSizes[static_cast<std::size_t>(defaults.pParams[RowNumber(Row::kPageSize)].nIndex)];
}

bool IsModelName(std::string_view name) {
  // The length runs from 1 to kPrinterNameSize - 1. A leading '.' rules out ".", ".." and hidden
  // names, which matters when ListPrinterModels reads directory entries.
  if (name.empty() || name.size() >= static_cast<std::size_t>(kPrinterNameSize) ||
      name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    // "CL-600" and "Sample+" pass, while "a b" and "x/y" fail. A '/' can therefore never reach a
    // composed path.
    const bool allowed =
        std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '+';
    if (!allowed) return false;
  }
  return true;
}

bool ReadDefaults(PrinterDescription* description, const char* rcPath, Error error) {
  // Starting from the table's defaults means options the rc file does not set keep those defaults.
  // The description changes only when every check passes.
  RcInfo defaults = kDefaultRcInfo;
  if (ReadRcFile(rcPath, &defaults) != 0) return Fail(error, "%s: not a valid rc file", rcPath);
  if (std::strcmp(defaults.szPrinterName, description->name) != 0) {
    return Fail(error, "%s: its header names the printer [%s], not [%s]", rcPath,
                defaults.szPrinterName, description->name);
  }
  description->defaults = defaults;
  return true;
}

bool LoadModelFolder(std::string_view folder, PrinterDescription* out, Error error) {
  *out = PrinterDescription{};
  // Trailing slashes are dropped but a lone "/" is kept: "/p/Sample//" becomes "/p/Sample", whose
  // name is "Sample". Without a slash, the whole folder is the name.
  while (folder.size() > 1 && folder.back() == '/')
    folder.remove_suffix(1);
  const std::size_t slash = folder.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  if (!IsModelName(name)) {
    return Fail(error,
                "%.*s: \"%.*s\" cannot name a model (1 to 31 letters, digits, '-', '.' or '+', "
                "not starting with '.')",
                static_cast<int>(folder.size()), folder.data(), static_cast<int>(name.size()),
                name.data());
  }
  // Uses >= so that the terminating NUL fits; otherwise Copy would cut the path without a word.
  if (folder.size() >= sizeof out->folder) return Fail(error, "the model's path is too long");
  Copy(out->name, name);
  Copy(out->folder, folder);
  if (!ReadModel(out, error)) return false;

  // A model without printer.rc gets the table's defaults under its own name. The access check
  // makes a missing printer.rc no failure, while one that exists but fails is a failure.
  out->defaults = kDefaultRcInfo;
  Copy(out->defaults.szPrinterName, name);
  char rc[kModelPathSize];
  if (!FilePath(out->folder, "printer.rc", rc))
    return Fail(error, "%s: path too long", out->folder);
  if (::access(rc, F_OK) == 0 && !ReadDefaults(out, rc, error)) return false;
  // Runs after ReadModel because the paper-info check uses out->resolution.
  ReadPageSizes(out);
  return true;
}

bool LoadPrinterDescription(const PrintersPath& path, std::string_view name,
                            PrinterDescription* out, Error error) {
  // The name is checked before any folder is searched, so only names that IsModelName accepts are
  // joined onto a printers folder.
  if (!IsModelName(name)) {
    return Fail(error,
                "\"%.*s\" cannot name a model (1 to 31 letters, digits, '-', '.' or '+', not "
                "starting with '.')",
                static_cast<int>(name.size()), name.data());
  }
  char folder[kModelPathSize];
  if (!FindModelFolder(path, name, folder, sizeof folder)) {
    const std::string_view folders = path.text();
    return Fail(error, "no printers folder holds the model %.*s (looked in %.*s)",
                static_cast<int>(name.size()), name.data(), static_cast<int>(folders.size()),
                folders.data());
  }
  return LoadModelFolder(folder, out, error);
}

std::vector<std::string> ListPrinterModels(const PrintersPath& path) {
  std::vector<std::string> names;
  // Folders that cannot be opened are skipped. An entry counts only when its name can be a model's
  // and it holds inf/PaperDimension.
  for (int i = 0; i < path.size(); ++i) {
    const std::string folder(path[i]);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (!IsModelName(name)) continue;
      if (::access((folder + "/" + name + "/inf/PaperDimension").c_str(), F_OK) != 0) continue;
      names.push_back(name);
    }
    ::closedir(dir);
  }
  // std::unique removes only adjacent duplicates, and the sort makes them adjacent, so a model
  // found in several folders is listed once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

int DefaultChoice(const PrinterDescription& description, const OptionMeaning& option) {
  switch (option.kind) {
    case OptionKind::kList:
      return description.defaults.pParams[option.row].nIndex;
    case OptionKind::kEnvironment:
      return 0;
    // kNumber and kPin have no choice index and give -1.
    case OptionKind::kNumber:
    case OptionKind::kPin:
      break;
  }
  return -1;
}

int DefaultNumber(const PrinterDescription& description, const OptionMeaning& option) {
  // Any kind other than kNumber gives 0.
  return option.kind == OptionKind::kNumber ? description.defaults.pParams[option.row].nValue : 0;
}

const char* IppChoiceKeyword(const PrinterDescription& description, const OptionMeaning& option,
                             int choice) {
  // An out-of-range choice or an option without an IPP attribute gives nullptr.
  if (option.ipp == nullptr || choice < 0 ||
      static_cast<std::size_t>(choice) >= option.choices.size()) {
    return nullptr;
  }
  if (option.row == RowNumber(Row::kPageSize)) {
    // A page size's keyword is its PWG name, which is empty until NamePageSizes runs, so nullptr
    // is returned before then.
    const char* name = description.pageSizes[static_cast<std::size_t>(choice)].pwgName;
    return name[0] != '\0' ? name : nullptr;
  }
  if (option.ippDefault != nullptr) {
    // The default choice answers to the keyword CUPS advertises as the default; when it
    // cannot (monochrome), the first choice that can does.
    int anchor = DefaultChoice(description, option);
    // When there is no default choice, or it lacks the ippDefault flag, the anchor moves to the
    // first choice that has the flag. With choices [monochrome without the flag, colour with it],
    // colour is the anchor and answers with option.ippDefault.
    if (anchor < 0 || !option.choices[static_cast<std::size_t>(anchor)].ippDefault) {
      anchor = 0;
      while (!option.choices[static_cast<std::size_t>(anchor)].ippDefault)
        ++anchor;
    }
    if (choice == anchor) return option.ippDefault;
  }
  return option.choices[static_cast<std::size_t>(choice)].ipp;
}

int ChoiceOfIppKeyword(const PrinterDescription& description, const OptionMeaning& option,
                       std::string_view keyword) {
  // Uses IppChoiceKeyword, so the reverse lookup follows the same model-specific mapping. The
  // first match wins, and choices without a keyword never match.
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    const char* known = IppChoiceKeyword(description, option, static_cast<int>(i));
    if (known != nullptr && keyword == known) return static_cast<int>(i);
  }
  return -1;
}

std::string IppChoiceKeywords(const PrinterDescription& description, const OptionMeaning& option) {
  std::string list;
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    const char* keyword = IppChoiceKeyword(description, option, static_cast<int>(i));
    // The ", " goes only between keywords; choices without a keyword are left out.
    if (keyword != nullptr) list += std::string(list.empty() ? "" : ", ") + keyword;
  }
  return list;
}

bool JobSettingsFor(const PrinterDescription& description, const RcInfo& options,
                    JobSettings* settings) {
  const PageSize& size =
      description
          .pageSizes[static_cast<std::size_t>(options.pParams[RowNumber(Row::kPageSize)].nIndex)];
  // Returns before touching settings, so an unprintable size leaves them as they were.
  if (!size.printable()) return false;
  *settings = JobSettings{};
  // The settings are reset first, so fields that SetOptionFields and the lines below do not set
  // stay at their defaults.
  SetOptionFields(&options, settings);
  // Printable sizes fit the filter's 16-bit fields (IsPrintableRaster); the paper is in points
  // as the filter reads it, its low 16 bits.
  settings->pixelWidth = static_cast<std::int16_t>(size.pixelWidth);
  settings->pixelHeight = static_cast<std::int16_t>(size.pixelHeight);
  settings->paperWidth = static_cast<std::int16_t>(size.width);
  settings->paperHeight = static_cast<std::int16_t>(size.height);
  // Uses 3 bytes per pixel, from the stored 16-bit width: 4960 pixels give 14880 bytes.
  settings->bytesPerLine = 3 * static_cast<std::int32_t>(settings->pixelWidth);
  settings->dotsPerInch = description.resolution;
  return true;
}

std::string PpdChoiceKeyword(const PrinterDescription& description, const OptionMeaning& option,
                             int choice) {
  const ChoiceMeaning& meaning = option.choices[static_cast<std::size_t>(choice)];
  if (option.row == RowNumber(Row::kPageSize)) {
    const char* name = description.pageSizes[static_cast<std::size_t>(choice)].ppdName;
    // Falls back to the rc value while NamePageSizes has not filled the PPD name.
    return name[0] != '\0' ? name : meaning.value;
  }
  if (option.ppdFromIpp) {
    std::string keyword = IppChoiceKeyword(description, option, choice);
    // Capitalises the first letter of the IPP keyword: "draft" becomes "Draft".
    keyword[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(keyword[0])));
    return keyword;
  }
  // Without a PPD keyword in the table, the rc value serves as the PPD keyword.
  return meaning.ppd != nullptr ? meaning.ppd : meaning.value;
}

}  // namespace velmora
