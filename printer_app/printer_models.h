// The printer models the application offers: every model of the printers folders, read whole
// by the printer description (settings/printer_description.h), with the PWG media names that
// libcups gives its page sizes (cups/media_names.h), each under the name of its PAPPL driver.
//
// Everything the application says about a model (its sizes, choices, IPP keywords, defaults)
// is asked of the description; nothing is kept here besides the driver's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/printer_description.h"
#include "settings/printers_path.h"

namespace velmora::app {

struct PrinterModel {
  std::string driverName;  // "velmora_" and the model's name in lower case ("velmora_office")
  PrinterDescription description;
};

/// DriverName: the PAPPL driver name of the model `name`: "velmora_" and the name in lower
/// case, with every character other than a letter or digit as '_'.
[[nodiscard]] std::string DriverName(std::string_view name);

/// LoadPrinterModels: the models of the printers folders of `path`, sorted by name. A model
/// that cannot be offered is left out with its reason in `problems`: its description cannot be
/// read, the filter cannot print its default page size, or its driver name is another's.
[[nodiscard]] std::vector<PrinterModel> LoadPrinterModels(const PrintersPath& path,
                                                          std::vector<std::string>* problems);

/// FindModel: the model whose driver is `driverName`, or nullptr.
[[nodiscard]] const PrinterModel* FindModel(const std::vector<PrinterModel>& models,
                                            std::string_view driverName);

}  // namespace velmora::app
