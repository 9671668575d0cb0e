// The application's printer models: the printer descriptions of the printers folders.
#include "printer_app/printer_models.h"

#include <cctype>
#include <set>

#include "cups/media_names.h"

namespace velmora::app {

std::string DriverName(std::string_view name) {
  std::string driver = "velmora_";
  for (const char c : name) {
    // Casting to unsigned char keeps isalnum and tolower defined for bytes above 127; each such
    // byte, like each space or dash, becomes one '_'.
    const auto byte = static_cast<unsigned char>(c);
    driver += std::isalnum(byte) ? static_cast<char>(std::tolower(byte)) : '_';
  }
  return driver;
}

std::vector<PrinterModel> LoadPrinterModels(const PrintersPath& path,
                                            std::vector<std::string>* problems) {
  std::vector<PrinterModel> models;
  // Driver names taken so far: the first model in list order keeps a name, and a later model that
  // maps to it is reported and dropped, e.g. "Office Pro" and "office-pro" both give
  // "velmora_office_pro".
  std::set<std::string> drivers;
  for (const std::string& name : ListPrinterModels(path)) {
    PrinterModel model;
    char error[kDescriptionErrorSize] = {};
    if (!LoadPrinterDescription(path, name, &model.description, error)) {
      problems->push_back(error);
      continue;
    }
    const PageSize& size = model.description.DefaultPageSize();
    if (!size.printable()) {
      problems->push_back(name + ": its default page size " + size.name + " cannot be printed (" +
                          PageSizeFaultText(size.fault) + ")");
      continue;
    }
    cups::NamePageSizes(&model.description);
    model.driverName = DriverName(name);
    // insert reports false in .second when the name is already in the set.
    if (!drivers.insert(model.driverName).second) {
      problems->push_back(name + ": another model has the driver name " + model.driverName);
      continue;
    }
    models.push_back(std::move(model));
  }
  return models;
}

const PrinterModel* FindModel(const std::vector<PrinterModel>& models,
                              std::string_view driverName) {
  for (const PrinterModel& model : models) {
    // The pointer points into `models` and stays valid only while that vector is not changed.
    if (model.driverName == driverName) return &model;
  }
  return nullptr;
}

}  // namespace velmora::app
