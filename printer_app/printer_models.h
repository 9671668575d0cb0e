// The printer models that the Printer Application offers, and what each can do, read from the
// printer folders.
//
// A model is a folder "<printers>/<Name>/" holding inf/ImagingArea, inf/PaperDimension and the
// paper-info file "paperinfo"; its defaults come from "<Name>.rc" in that folder when there is
// one, else from the option table's own defaults. Every IPP value a model offers maps to
// exactly one rc value, so a job's IPP attributes turn into an rc file without guessing.
//
// This module is the one place that knows how the printer's files are laid out; the rest of
// the application asks it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

/// One choice of an option: the IPP keyword a client sends, the rc value the filter reads.
struct Choice {
  std::string ipp;    // IPP keyword
  std::string rc;     // rc value name
  std::string label;  // text the web interface shows
};

/// A page size of the model, as its three paper files give it.
struct PageSize {
  std::string rc;        // PageSize value name ("A4")
  std::string pwg;       // PWG media name ("iso_a4_210x297mm")
  int pixelWidth = 0;    // page raster, from the paper-info file
  int pixelHeight = 0;   //
  int width = 0;         // paper size in hundredths of millimetres (PaperDimension)
  int length = 0;        //
  int leftMargin = 0;    // unprintable edges in hundredths of millimetres (ImagingArea)
  int bottomMargin = 0;  //
  int rightMargin = 0;   //
  int topMargin = 0;     //
};

/// An option that IPP has no attribute for, offered as a vendor attribute.
struct VendorOption {
  enum class Kind { kKeyword, kRange, kText };
  std::string attribute;        // IPP attribute name ("toner-save")
  std::string rcOption;         // rc option ("TonerSaveMode"); empty for job attributes
  Kind kind = Kind::kKeyword;   //
  std::vector<Choice> choices;  // kKeyword
  int lower = 0;                // kRange
  int upper = 0;                //
  std::size_t maxLength = 0;    // kText
  std::string defaultValue;     // the IPP value of the rc default
};

struct PrinterModel {
  std::string name;           // the rc section name and the folder's name
  std::string driverName;     // PAPPL driver name ("velmora_sample")
  std::string makeAndModel;   // "Velmora VelmoraSample"
  std::string deviceId;       // IEEE 1284 device ID
  std::string folder;         // the model's folder
  std::string paperInfoPath;  // its paper-info file
  int resolution = 600;       // dots per inch, both directions

  std::vector<PageSize> sizes;
  std::string defaultSize;  // rc value
  std::vector<Choice> mediaTypes;
  std::string defaultMediaType;  // rc value
  std::vector<Choice> sources;
  std::string defaultSource;       // rc value
  std::vector<Choice> sides;       // sides keyword -> KXDuplex value
  std::string defaultSides;        // rc value
  std::vector<Choice> qualities;   // "normal"/"high" -> KXResolution value
  std::string defaultQuality;      // rc value
  std::string colorChoice;         // KXMonoColor value of a colour job (the rc default, or Auto)
  bool defaultMono = false;        // the rc default prints monochrome
  std::vector<Choice> outputBins;  // output-bin keyword -> OUTPUTTRAY value
  std::vector<VendorOption> vendor;
  int defaultCopies = 1;

  /// The rc defaults, option by option (every one of the 22 options).
  std::vector<std::pair<std::string, std::string>> rcDefaults;

  const PageSize* FindSize(std::string_view pwg) const;
  const PageSize* FindSizeByRc(std::string_view rc) const;
  const VendorOption* FindVendor(std::string_view attribute) const;
};

/// FindPrinterModels: every model in `folders` (earlier folders win for a name), sorted by
/// name. A folder that is not a complete model is skipped, its reason added to `problems`.
std::vector<PrinterModel> FindPrinterModels(const std::vector<std::string>& folders,
                                            std::vector<std::string>* problems);

/// The rc value of the IPP keyword `ipp` among `choices`, or nullptr.
const Choice* FindByIpp(const std::vector<Choice>& choices, std::string_view ipp);
/// The choice whose rc value is `rc`, or nullptr.
const Choice* FindByRc(const std::vector<Choice>& choices, std::string_view rc);

}  // namespace velmora::app
