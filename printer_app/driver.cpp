// One PAPPL driver per printer model: the driver data and the vendor attributes from the model.
#include "printer_app/driver.h"

#include <algorithm>
#include <cstring>

#include "printer_app/raster_job.h"

namespace velmora::app {
namespace {

// Pages per minute: the models do not say; PAPPL needs a number above zero.
constexpr int kPagesPerMinute = 20;

void Copy(char* target, std::size_t size, const std::string& text) {
  std::snprintf(target, size, "%s", text.c_str());
}

// A media-col for `size`, with the driver's margins.
pappl_media_col_t MediaCol(const pappl_pr_driver_data_t& data, const PageSize& size,
                           const std::string& source, const std::string& type) {
  pappl_media_col_t media;
  std::memset(&media, 0, sizeof(media));
  media.left_margin = media.right_margin = data.left_right;
  media.bottom_margin = media.top_margin = data.bottom_top;
  media.size_width = size.width;
  media.size_length = size.length;
  Copy(media.size_name, sizeof(media.size_name), size.pwg);
  Copy(media.source, sizeof(media.source), source);
  Copy(media.type, sizeof(media.type), type);
  return media;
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
  for (const PrinterModel& model : models)
    drivers.push_back(
        {model.driverName.c_str(), model.makeAndModel.c_str(), model.deviceId.c_str(), nullptr});
  return drivers;
}

bool FillDriver(pappl_system_t* system, const PrinterModel& model, pappl_pr_driver_data_t* data,
                ipp_t** attributes) {
  if (model.sizes.size() > PAPPL_MAX_MEDIA || model.sources.size() > PAPPL_MAX_SOURCE ||
      model.mediaTypes.size() > PAPPL_MAX_TYPE || model.outputBins.size() > PAPPL_MAX_BIN ||
      model.vendor.size() > PAPPL_MAX_VENDOR) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "The model %s has more choices than PAPPL can hold.",
             model.name.c_str());
    return false;
  }
  SetRasterCallbacks(data);
  data->identify_cb = Identify;
  data->format = "application/vnd.velmora-pjl";
  Copy(data->make_and_model, sizeof(data->make_and_model), model.makeAndModel);
  data->ppm = kPagesPerMinute;
  data->ppm_color = kPagesPerMinute;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_NONE;
  data->color_supported =
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = model.defaultMono ? PAPPL_COLOR_MODE_MONOCHROME : PAPPL_COLOR_MODE_COLOR;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = FindByRc(model.qualities, model.defaultQuality)->ipp == "high"
                              ? IPP_QUALITY_HIGH
                              : IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported =
      PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  const std::string sides = FindByRc(model.sides, model.defaultSides)->ipp;
  data->sides_default = sides == "two-sided-long-edge"    ? PAPPL_SIDES_TWO_SIDED_LONG_EDGE
                        : sides == "two-sided-short-edge" ? PAPPL_SIDES_TWO_SIDED_SHORT_EDGE
                                                          : PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = model.resolution;
  data->x_default = data->y_default = model.resolution;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  // PAPPL has one pair of margins for every size: the widest of the model's imaging areas,
  // so that nothing a client places inside them is cut off on any size.
  data->left_right = 0;
  data->bottom_top = 0;
  data->num_media = 0;
  for (const PageSize& size : model.sizes) {
    data->media[data->num_media++] = size.pwg.c_str();
    data->left_right = std::max({data->left_right, size.leftMargin, size.rightMargin});
    data->bottom_top = std::max({data->bottom_top, size.bottomMargin, size.topMargin});
  }
  data->num_source = 0;
  for (const Choice& source : model.sources)
    data->source[data->num_source++] = source.ipp.c_str();
  data->num_type = 0;
  for (const Choice& type : model.mediaTypes)
    data->type[data->num_type++] = type.ipp.c_str();
  data->num_bin = 0;
  for (const Choice& bin : model.outputBins)
    data->bin[data->num_bin++] = bin.ipp.c_str();
  data->bin_default = 0;

  const PageSize& defaultSize = *model.FindSizeByRc(model.defaultSize);
  const std::string& defaultSource = FindByRc(model.sources, model.defaultSource)->ipp;
  const std::string& defaultType = FindByRc(model.mediaTypes, model.defaultMediaType)->ipp;
  data->media_default = MediaCol(*data, defaultSize, defaultSource, defaultType);
  for (int i = 0; i < data->num_source; ++i)
    data->media_ready[i] = MediaCol(*data, defaultSize, data->source[i], defaultType);

  // Vendor attributes: the choices (xxx-supported) and the rc defaults (xxx-default).
  ipp_t* attrs = ippNew();
  data->num_vendor = 0;
  for (const VendorOption& option : model.vendor) {
    data->vendor[data->num_vendor++] = option.attribute.c_str();
    const std::string supported = option.attribute + "-supported";
    const std::string defaultName = option.attribute + "-default";
    switch (option.kind) {
      case VendorOption::Kind::kKeyword: {
        std::vector<const char*> values;
        for (const Choice& choice : option.choices)
          values.push_back(choice.ipp.c_str());
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                      static_cast<int>(values.size()), nullptr, values.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaultName.c_str(), nullptr,
                     option.defaultValue.c_str());
        break;
      }
      case VendorOption::Kind::kRange:
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), option.lower, option.upper);
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName.c_str(),
                      std::stoi(option.defaultValue));
        break;
      case VendorOption::Kind::kText:
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, defaultName.c_str(), nullptr,
                     option.defaultValue.c_str());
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
    Copy(supply.description, sizeof(supply.description), toner.description);
    supply.is_consumed = true;
    supply.level = -1;
    supply.type = PAPPL_SUPPLY_TYPE_TONER;
  }
  papplPrinterSetSupplies(printer, count, supplies);
}

}  // namespace velmora::app
