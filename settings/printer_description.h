// The printer description: one printer model, read once with one set of rules, answering every
// question that a program asks about it. The filter reads its paper files through the same
// readers (settings/paper_files.h), so a file that one program accepts, every program accepts.
//
// On disk a model is one folder, <printers folder>/<Name>, where <Name> is the [Name] header of
// the model's rc files (shorter than 32 characters, no blanks):
//
//   model.conf          maker, model, IEEE 1284 device ID, resolution (settings/model_file.h)
//   printer.rc          the model's default settings: [Name], then Option=Value lines
//   paperinfo           the page raster of each page size in pixels (the filter's -pi file)
//   inf/ImagingArea     the imageable area of each page size, in points
//   inf/PaperDimension  the paper size of each page size, in points
//
// model.conf and printer.rc may be missing (then the model has the defaults: maker "Velmora",
// the folder's name as its model name, 600 dpi, every option at the option table's default).
// The printers folders are searched in order (settings/printers_path.h): the administrator's
// first, the package's own last.
//
// What a program asks, and where the answer is:
//   the models                 ListPrinterModels(path)
//   name, folder               PrinterDescription::name, ::folder
//   make and model             ::manufacturer, ::model, ::makeAndModel ("Velmora Sample")
//   IEEE 1284 device ID        ::deviceId
//   resolution                 ::resolution (dots per inch, both directions)
//   page sizes                 ::pageSizes, in the option table's order; each with its fault
//                              (kNone: the filter prints it), raster in pixels, paper size and
//                              imageable area in points; the PWG media name and the PPD name
//                              are filled by NamePageSizes (cups/media_names.h) in programs
//                              that link libcups
//   options and choices        PrinterOptions() (settings/printer_options.h): per option its
//                              kind, PPD keyword, label, IPP attribute; per choice its rc value,
//                              label, PPD keyword, IPP keyword, PJL lines, inner value
//                              (ChoiceInnerValue); numbers with their range; job attributes
//                              (output bin and its OUTPUTTRAY values, hold PIN and its length)
//   defaults                   ::defaults (the option table with printer.rc read into it);
//                              DefaultChoice(description, option) for a choice's index
//   a choice's IPP keyword     IppChoiceKeyword(description, option, choice)
//   a choice's PPD keyword     PpdChoiceKeyword(description, option, choice)
//   the choice of an IPP value ChoiceOfIppKeyword(description, option, keyword)
//   a job's settings           JobSettingsFor(description, options, &settings)
//
// Nothing here allocates except ListPrinterModels; the record is plain data of fixed size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/job_settings.h"
#include "settings/model_file.h"
#include "settings/paper_files.h"
#include "settings/printer_options.h"
#include "settings/printers_path.h"
#include "src_header/kxfiletool.h"

namespace velmora {

inline constexpr std::size_t kModelPathSize = 4096;
inline constexpr std::size_t kPwgNameSize = 128;  // "custom_214.84x345.02mm_214.84x345.02mm"
inline constexpr std::size_t kPpdNameSize = 41;   // a PPD keyword: at most 40 characters

/// One page size of the model.
struct PageSize {
  const char* name = nullptr;                  // PageSize value name of the option table ("A4")
  std::int16_t code = 0;                       // its inner value, the paper code of the PJL header
  PageSizeFault fault = PageSizeFault::kNone;  // kNone: the filter prints it; then all is set
  int pixelWidth = 0;                          // the page raster, from paperinfo
  int pixelHeight = 0;                         //
  int width = 0;                               // the paper in points, from inf/PaperDimension
  int height = 0;                              //
  bool hasImagingArea = false;      // inf/ImagingArea has a line; otherwise the area is the paper
  int left = 0;                     // the imageable area in points, from inf/ImagingArea
  int bottom = 0;                   //
  int right = 0;                    //
  int top = 0;                      //
  char pwgName[kPwgNameSize] = {};  // "iso_a4_210x297mm"; empty until NamePageSizes
  char ppdName[kPpdNameSize] = {};  // "A4"; empty until NamePageSizes

  [[nodiscard]] bool printable() const { return fault == PageSizeFault::kNone; }
};

/// A printer model.
struct PrinterDescription {
  char name[kPrinterNameSize] = {};            // the folder's name and the rc files' [Name]
  char folder[kModelPathSize] = {};            // "<printers folder>/<Name>"
  char manufacturer[kModelTextSize] = {};      // "Velmora"
  char model[kModelTextSize] = {};             // the product, without the maker ("Sample")
  char makeAndModel[kModelTextSize * 2] = {};  // "Velmora Sample": the maker once
  char deviceId[kModelTextSize * 2] = {};      // "MFG:Velmora;MDL:Sample;CMD:PJL,PWGRaster;"
  int resolution = kDefaultResolution;         // dots per inch
  RcInfo defaults = kDefaultRcInfo;            // printer.rc read into the option table
  std::array<PageSize, kPageSizeCount> pageSizes{};

  /// The page size of a PageSize value name, or nullptr.
  [[nodiscard]] const PageSize* FindPageSize(std::string_view sizeName) const;
  /// The page size that printer.rc chooses.
  [[nodiscard]] const PageSize& DefaultPageSize() const;
};

inline constexpr std::size_t kDescriptionErrorSize = 1024;

/// LoadPrinterDescription: finds model `name` in the folders of `path` and reads it whole.
/// Paper files that cannot be read, or a page size they do not describe, are no failure: they
/// are the faults of the page sizes concerned (every size faulty when paperinfo is missing).
///   error - out: on failure one line that says what is wrong ("no printers folder holds
///           the model X (looked in A, B)", "<path>: line 3: unknown key Foo", ...).
///   returns: false when the name cannot be a model's (IsModelName), no folder holds the
///            model, model.conf cannot be
///            read or is malformed, or printer.rc cannot be read, has a header fault or names
///            another printer.
[[nodiscard]] bool LoadPrinterDescription(const PrintersPath& path, std::string_view name,
                                          PrinterDescription* out,
                                          char (&error)[kDescriptionErrorSize]);

/// LoadModelFolder: the same for the model in `folder` (whose last part is its name).
[[nodiscard]] bool LoadModelFolder(std::string_view folder, PrinterDescription* out,
                                   char (&error)[kDescriptionErrorSize]);

/// ReadDefaults: replaces the model's defaults by those of the rc file `rcPath` (which must
/// name the model). Errors of the rc file are reported as the filter reports them.
///   returns: false with `error` set when the rc file cannot be read, has a header fault or
///            names another printer.
[[nodiscard]] bool ReadDefaults(PrinterDescription* description, const char* rcPath,
                                char (&error)[kDescriptionErrorSize]);

/// ListPrinterModels: the names of the models in the folders of `path` (folders that hold
/// inf/PaperDimension and whose name can be a printer's), sorted, each once (the first
/// printers folder that holds a name holds that model).
[[nodiscard]] std::vector<std::string> ListPrinterModels(const PrintersPath& path);

/// DefaultChoice: the index of the model's default choice of a kList or kEnvironment option
/// (kEnvironment: 0, the variable unset).
[[nodiscard]] int DefaultChoice(const PrinterDescription& description, const OptionMeaning& option);

/// DefaultNumber: the model's default of a kNumber option.
[[nodiscard]] int DefaultNumber(const PrinterDescription& description, const OptionMeaning& option);

/// IppChoiceKeyword: the IPP keyword of `choice` of `option` for this model: the PWG media
/// name for page sizes; for print-quality and print-color-mode the keyword CUPS advertises as
/// the default ("normal", "color") for the model's default choice (its default colour choice
/// when the default is monochrome) and the choice's own keyword for the others; the table's
/// keyword otherwise. nullptr when the option has no IPP attribute.
[[nodiscard]] const char* IppChoiceKeyword(const PrinterDescription& description,
                                           const OptionMeaning& option, int choice);

/// ChoiceOfIppKeyword: the index of the choice of `option` whose IPP keyword for this model
/// (IppChoiceKeyword) is `keyword`, or -1.
[[nodiscard]] int ChoiceOfIppKeyword(const PrinterDescription& description,
                                     const OptionMeaning& option, std::string_view keyword);

/// IppChoiceKeywords: the IPP keywords of the choices of `option` for this model, in the
/// table's order, separated by ", " (for a message that says what a client may send).
[[nodiscard]] std::string IppChoiceKeywords(const PrinterDescription& description,
                                            const OptionMeaning& option);

/// JobSettingsFor: the settings of a job of this model whose option table is `options` (the
/// model's defaults with the job's choices made, as the filter's table stands after its rc
/// file): the option fields as the filter sets them (SetOptionFields), the page raster and
/// paper size of the page size `options` chooses, and the model's resolution. input and the
/// two paths are left null.
///   returns: false when the filter cannot print that page size (its PageSizeFault).
[[nodiscard]] bool JobSettingsFor(const PrinterDescription& description, const RcInfo& options,
                                  JobSettings* settings);

/// PpdChoiceKeyword: the PPD choice keyword of `choice` of `option` for this model: the PPD
/// name for page sizes, the capitalised IPP keyword for cupsPrintQuality (Draft, Normal, High,
/// which CUPS maps to print-quality), the table's PPD keyword or else the rc value otherwise.
[[nodiscard]] std::string PpdChoiceKeyword(const PrinterDescription& description,
                                           const OptionMeaning& option, int choice);

/// IsModelName: true when `name` can name a model: 1 to 31 letters, digits, '-', '.' or '+',
/// not starting with '.' (a folder name, an rc header and a PPD's model name alike).
[[nodiscard]] bool IsModelName(std::string_view name);

}  // namespace velmora
