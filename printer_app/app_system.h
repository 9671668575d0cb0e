// The Printer Application's system: the server object PAPPL's main loop runs, made from the
// command line's "-o NAME=VALUE" options, with the drivers of the installed printer models,
// the document filters, and its state kept in a folder of the administrator's choice.
//
// Options beyond PAPPL's own:
//   state-directory=DIR   the state file (DIR/velmora-printer-app.state) and, unless
//                         spool-directory= says otherwise, the spool (DIR/spool)
// Without it: the build's state folder (/var/lib/velmora-printer-app) as root,
// $XDG_CONFIG_HOME/velmora-printer-app (or
// ~/.config/velmora-printer-app) otherwise. The server listens on localhost unless
// listen-hostname= names another address ("*" for every interface).
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "printer_app/printer_models.h"

namespace velmora::app {

inline constexpr const char* kAppName = "velmora-printer-app";
inline constexpr const char* kStateFileName = "velmora-printer-app.state";

/// Everything the application reads once at start: the printer models and their drivers.
struct AppContext {
  std::vector<PrinterModel> models;
  std::vector<pappl_pr_driver_t> drivers;  // point into `models`
};

/// The folder of the state file for `stateDirectory` (the option's value, may be empty).
std::string StateDirectory(const std::string& stateDirectory);

/// PAPPL's system callback (`data` is the AppContext).
pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void* data);

/// PAPPL's driver callback (`data` is the AppContext).
bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* driver_data,
                    ipp_t** driver_attrs, void* data);

/// PAPPL's auto-add callback: the driver of a device whose IEEE 1284 ID names a model.
const char* AutoAddCallback(const char* device_info, const char* device_uri, const char* device_id,
                            void* data);

}  // namespace velmora::app
