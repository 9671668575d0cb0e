// One PAPPL driver per printer model: the driver data and the vendor attributes from the model.
#include "printer_app/driver.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "printer_app/job_choices.h"
#include "printer_app/raster_job.h"

namespace velmora::app {
namespace {

// Pages per minute: the models do not say; PAPPL needs a number above zero.
constexpr int kPagesPerMinute = 20;

// Copies `text` into `target`, cut to fit.
template <std::size_t N>
void Copy(char (&target)[N], const char* text) {
  std::size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i + 1 < N; ++i)
    target[i] = text[i];
  target[i] = '\0';
}

int HundredthsOfMillimetre(int points) {
  return (points * 2540 + 36) / 72;
}

// A media-col for `size`, with the driver's margins.
pappl_media_col_t MediaCol(const pappl_pr_driver_data_t& data, const PageSize& size,
                           const char* source, const char* type) {
  pappl_media_col_t media;
  std::memset(&media, 0, sizeof(media));
  media.left_margin = media.right_margin = data.left_right;
  media.bottom_margin = media.top_margin = data.bottom_top;
  media.size_width = HundredthsOfMillimetre(size.width);
  media.size_length = HundredthsOfMillimetre(size.height);
  Copy(media.size_name, size.pwgName);
  Copy(media.source, source);
  Copy(media.type, type);
  return media;
}

// The IPP keyword of the model's default choice of the option of `row`.
const char* DefaultKeyword(const PrinterDescription& description, Row row) {
  const OptionMeaning& option = OptionOfRow(row);
  return IppChoiceKeyword(description, option, DefaultChoice(description, option));
}

// The keywords a client can send for `option`, into `values`.
int Keywords(const PrinterDescription& description, const OptionMeaning& option,
             const char** values, int capacity) {
  int count = 0;
  for (std::size_t i = 0; i < option.choices.size() && count < capacity; ++i) {
    const char* keyword = IppChoiceKeyword(description, option, static_cast<int>(i));
    if (keyword != nullptr) values[count++] = keyword;
  }
  return count;
}

// Identify-Printer: the printer has no way to be told, so the request is logged.
void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
  (void)actions;
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message != nullptr ? message : "");
}

}  // namespace

std::vector<pappl_pr_driver_t> DriverList(const std::vector<PrinterModel>& models) {
  std::vector<pappl_pr_driver_t> drivers;
  for (const PrinterModel& model : models) {
    drivers.push_back({model.driverName.c_str(), model.description.makeAndModel,
                       model.description.deviceId, nullptr});
  }
  return drivers;
}

bool FillDriver(pappl_system_t* system, const PrinterModel& model, pappl_pr_driver_data_t* data,
                ipp_t** attributes) {
  const PrinterDescription& description = model.description;
  SetRasterCallbacks(data);
  data->identify_cb = Identify;
  data->format = "application/vnd.velmora-pjl";
  Copy(data->make_and_model, description.makeAndModel);
  data->ppm = kPagesPerMinute;
  data->ppm_color = kPagesPerMinute;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_NONE;
  data->color_supported =
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default =
      std::string_view(DefaultKeyword(description, Row::kMonoColor)) == "monochrome"
          ? PAPPL_COLOR_MODE_MONOCHROME
          : PAPPL_COLOR_MODE_COLOR;
  data->content_default = PAPPL_CONTENT_AUTO;
  const std::string_view quality = DefaultKeyword(description, Row::kResolution);
  data->quality_default = quality == "draft"  ? IPP_QUALITY_DRAFT
                          : quality == "high" ? IPP_QUALITY_HIGH
                                              : IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported =
      PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  const std::string_view sides = DefaultKeyword(description, Row::kDuplex);
  data->sides_default = sides == "two-sided-long-edge"    ? PAPPL_SIDES_TWO_SIDED_LONG_EDGE
                        : sides == "two-sided-short-edge" ? PAPPL_SIDES_TWO_SIDED_SHORT_EDGE
                                                          : PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = description.resolution;
  data->x_default = data->y_default = description.resolution;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  // PAPPL has one pair of margins for every size: the widest of the model's imaging areas,
  // so that nothing a client places inside them is cut off on any size.
  data->left_right = 0;
  data->bottom_top = 0;
  data->num_media = 0;
  for (const PageSize& size : description.pageSizes) {
    if (!size.printable() || size.pwgName[0] == '\0') continue;
    data->media[data->num_media++] = size.pwgName;
    data->left_right = std::max({data->left_right, HundredthsOfMillimetre(size.left),
                                 HundredthsOfMillimetre(size.width - size.right)});
    data->bottom_top = std::max({data->bottom_top, HundredthsOfMillimetre(size.bottom),
                                 HundredthsOfMillimetre(size.height - size.top)});
  }
  // PAPPL offers "auto" itself. Every job prints from the source it names or else from the
  // printer's default source (raster_job.cpp), whatever media the sources have ready.
  data->num_source =
      Keywords(description, OptionOfRow(Row::kInputSlot), data->source, PAPPL_MAX_SOURCE);
  data->num_source = static_cast<int>(
      std::remove_if(data->source, data->source + data->num_source,
                     [](const char* source) { return std::string_view(source) == "auto"; }) -
      data->source);
  data->num_type = Keywords(description, OptionOfRow(Row::kMediaType), data->type, PAPPL_MAX_TYPE);
  const OptionMeaning& bins = *OptionOfIpp("output-bin");
  data->num_bin = Keywords(description, bins, data->bin, PAPPL_MAX_BIN);
  data->bin_default = DefaultChoice(description, bins);

  const PageSize& defaultSize = description.DefaultPageSize();
  const char* defaultSource = DefaultKeyword(description, Row::kInputSlot);
  const char* defaultType = DefaultKeyword(description, Row::kMediaType);
  data->media_default = MediaCol(*data, defaultSize, defaultSource, defaultType);
  for (int i = 0; i < data->num_source; ++i)
    data->media_ready[i] = MediaCol(*data, defaultSize, data->source[i], defaultType);

  // Vendor attributes, the options IPP has no attribute for: their values (xxx-supported)
  // and the model's defaults (xxx-default).
  ipp_t* attrs = ippNew();
  data->num_vendor = 0;
  for (const OptionMeaning& option : PrinterOptions()) {
    if (!IsVendorOption(option) || data->num_vendor == PAPPL_MAX_VENDOR) continue;
    data->vendor[data->num_vendor++] = option.ipp;
    const std::string supported = std::string(option.ipp) + "-supported";
    const std::string defaultName = std::string(option.ipp) + "-default";
    switch (option.kind) {
      case OptionKind::kList: {
        const char* values[PAPPL_MAX_TYPE];
        const int count = Keywords(description, option, values, PAPPL_MAX_TYPE);
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), count, nullptr,
                      values);
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaultName.c_str(), nullptr,
                     IppChoiceKeyword(description, option, DefaultChoice(description, option)));
        break;
      }
      case OptionKind::kNumber:
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), option.minimum, option.maximum);
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName.c_str(),
                      DefaultNumber(description, option));
        break;
      case OptionKind::kPin:
      case OptionKind::kEnvironment:
        // A text of its own: no PIN unless one is given.
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, defaultName.c_str(), nullptr, "");
        break;
    }
  }
  static const char* const kIntents[] = {"auto"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", 1,
                nullptr, kIntents);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  *attributes = attrs;
  (void)system;
  return true;
}

void InitPrinter(pappl_printer_t* printer) {
  // The toner levels are not known: the printer is not asked.
  static const struct {
    pappl_supply_color_t color;
    const char* description;
  } kToners[] = {
      {PAPPL_SUPPLY_COLOR_BLACK, "Black Toner"},
      {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner"},
      {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner"},
      {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner"},
  };
  pappl_supply_t supplies[4];
  int count = 0;
  for (const auto& toner : kToners) {
    pappl_supply_t& supply = supplies[count++];
    std::memset(&supply, 0, sizeof(supply));
    supply.color = toner.color;
    Copy(supply.description, toner.description);
    supply.is_consumed = true;
    supply.level = -1;
    supply.type = PAPPL_SUPPLY_TYPE_TONER;
  }
  papplPrinterSetSupplies(printer, count, supplies);
}

}  // namespace velmora::app
