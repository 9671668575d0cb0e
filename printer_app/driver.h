// The PAPPL drivers: one per printer model, its capabilities and defaults taken from the
// model as the printer folders describe it.
#pragma once

#include <pappl/pappl.h>

#include <vector>

#include "printer_app/printer_models.h"

namespace velmora::app {

/// The driver list for papplSystemSetPrinterDrivers / papplMainloop. Its strings point into
/// `models`, which must outlive it.
std::vector<pappl_pr_driver_t> DriverList(const std::vector<PrinterModel>& models);

/// FillDriver: PAPPL's driver callback for `model`: the driver data and the attributes that
/// the data has no field for (vendor options, their choices and defaults).
///   returns: false when the model cannot be offered (the reason is logged).
bool FillDriver(pappl_system_t* system, const PrinterModel& model, pappl_pr_driver_data_t* data,
                ipp_t** attributes);

/// Sets what a new printer of a model reports about itself (its toner supplies).
void InitPrinter(pappl_printer_t* printer);

}  // namespace velmora::app
