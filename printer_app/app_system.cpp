// The system callback: PAPPL's standard server options, the state folder, the drivers and the
// document filters; the state is loaded before the system runs and saved on every change.
#include "printer_app/app_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "printer_app/add_printer_page.h"
#include "printer_app/device_wait.h"
#include "printer_app/driver.h"
#include "printer_app/pdf_filter.h"
#include "printer_app/raster_job.h"

#ifndef VELMORA_APP_STATE_DIR
#error "VELMORA_APP_STATE_DIR must name the state folder of a server run as root"
#endif

namespace velmora::app {
namespace {

constexpr const char* kFooter =
    "Velmora Printer Application: the Velmora printers as IPP Everywhere printers.";

// The state file's path, for the save callback; set once before the system runs.
std::string gStateFile;

// One server-options word: set true adds its bit, false clears it, so the "no-" words turn
// defaults off.
struct ServerOption {
  std::string_view name;
  pappl_soptions_t bit;
  bool set;
};

constexpr ServerOption kServerOptions[] = {
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true},
    {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, false},
    {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true},
    {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, true},
    {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false},
    {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true},
    {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true},
    {"no-tls", PAPPL_SOPTIONS_NO_TLS, true},
};

// Starts from multi-queue plus web interface and applies the comma-separated words left to right;
// "none" clears everything so far, and unknown or empty words change nothing. Example:
// "none,web-log" gives only WEB_LOG; "no-tls,no-multi-queue" gives WEB_INTERFACE | NO_TLS.
pappl_soptions_t ServerOptions(const char* value) {
  pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  if (value == nullptr) return options;
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    if (word == "none") options = PAPPL_SOPTIONS_NONE;
    for (const ServerOption& option : kServerOptions) {
      if (word != option.name) continue;
      if (option.set)
        options |= option.bit;
      else
        options &= static_cast<pappl_soptions_t>(~option.bit);
    }
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return options;
}

// Absent or unknown values, "warn" among them, give WARN.
pappl_loglevel_t LogLevel(const char* value) {
  const std::string_view level = value != nullptr ? value : "warn";
  if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
  if (level == "error") return PAPPL_LOGLEVEL_ERROR;
  if (level == "info") return PAPPL_LOGLEVEL_INFO;
  if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
  return PAPPL_LOGLEVEL_WARN;
}

// True only when the path is a folder afterwards; an existing folder counts, a plain file at that
// path does not.
bool MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec && std::filesystem::is_directory(path, ec);
}

bool SaveState(pappl_system_t* system, void* data) {
  (void)data;
  // gStateFile is set in CreateSystem before this callback is registered.
  return papplSystemSaveState(system, gStateFile.c_str());
}

void CreatePrinter(pappl_printer_t* printer, void* data) {
  (void)data;
  InitPrinter(printer);
}

// The value of `key` (or `longKey`) in an IEEE 1284 device ID ("MFG:Velmora;MDL:Sample;"),
// or "".
std::string DeviceIdValue(std::string_view id, std::string_view key, std::string_view longKey) {
  // Splits on ';' and skips fields without ':'; leading spaces are stripped from the key only,
  // matching is case-sensitive and the first matching field wins. Example: "MFG:Velmora;
  // MDL:Sample;" with "MDL" gives "Sample".
  while (!id.empty()) {
    const std::size_t end = id.find(';');
    std::string_view field = id.substr(0, end);
    id = end == std::string_view::npos ? std::string_view() : id.substr(end + 1);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = field.substr(0, colon);
    while (!name.empty() && name.front() == ' ')
      name.remove_prefix(1);
    if (name == key || name == longKey) return std::string(field.substr(colon + 1));
  }
  return "";
}

}  // namespace

// Tried in order: the given folder, the fixed folder for root, $XDG_CONFIG_HOME/kAppName,
// $HOME/.config/kAppName, then the temp folder with the uid appended, e.g. uid 1000 gives
// "<temp>/<kAppName>1000"; empty variables are skipped like unset ones.
std::string StateDirectory(const std::string& stateDirectory) {
  if (!stateDirectory.empty()) return stateDirectory;
  if (::getuid() == 0) return VELMORA_APP_STATE_DIR;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
    return std::string(config) + "/" + kAppName;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.config/" + kAppName;
  return std::string(papplGetTempDir()) + "/" + kAppName + std::to_string(::getuid());
}

pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void* data) {
  auto* context = static_cast<AppContext*>(data);
  auto option = [&](const char* name) { return cupsGetOption(name, num_options, options); };

  const char* stateOption = option("state-directory");
  const std::string stateDir = StateDirectory(stateOption != nullptr ? stateOption : "");
  const char* spoolOption = option("spool-directory");
  // Without a spool-directory option the spool folder is "spool" inside the state folder.
  const std::string spoolDir = spoolOption != nullptr ? spoolOption : stateDir + "/spool";
  if (!MakeFolder(stateDir) || !MakeFolder(spoolDir)) {
    std::fprintf(stderr, "%s: Cannot create the folders %s and %s: %s\n", kAppName,
                 stateDir.c_str(), spoolDir.c_str(), std::strerror(errno));
    return nullptr;
  }
  ::chmod(spoolDir.c_str(), 0700);
  gStateFile = stateDir + "/" + kStateFileName;

  int port = 0;
  // Without the option the port is 0. The whole value must be a decimal number from 0 to 65535, so
  // "631x" or "70000" stop the start; an empty value is taken as 0, since strtol stops at once on
  // the terminator.
  if (const char* value = option("server-port"); value != nullptr) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || number < 0 || number > 65535) {
      std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kAppName);
      return nullptr;
    }
    port = static_cast<int>(number);
  }

  pappl_system_t* system =
      papplSystemCreate(ServerOptions(option("server-options")), kAppName, port,
                        "_print,_universal", spoolDir.c_str(), option("log-file"),
                        LogLevel(option("log-level")), option("auth-service"), false);
  if (system == nullptr) return nullptr;
  if (const char* group = option("admin-group"); group != nullptr)
    papplSystemSetAdminGroup(system, group);
  if (const char* host = option("server-hostname"); host != nullptr)
    papplSystemSetHostName(system, host);
  // With private-server set, no listeners are added here at all.
  if (option("private-server") == nullptr) {
    // Loopback unless told otherwise; "*" listens on every interface.
    const char* listen = option("listen-hostname");
    if (listen == nullptr) listen = "localhost";
    if (std::string_view(listen) == "*") listen = nullptr;
    // On failure the system is deleted, so no half-made system is returned.
    if (!papplSystemAddListeners(system, listen)) {
      std::fprintf(stderr, "%s: Cannot listen on %s.\n", kAppName, listen ? listen : "*");
      papplSystemDelete(system);
      return nullptr;
    }
  }
  papplSystemSetFooterHTML(system, kFooter);
  // Checked before the system runs, because PAPPL keeps the first resource registered for a path
  // and this page must take the place of the discovery-based one.
  if (!AvahiReachable()) {
    papplLog(system, PAPPL_LOGLEVEL_INFO,
             "No avahi daemon: printers are not discovered on the network.");
    AddPlainAddPrinterPage(system, &context->drivers);
  }
  // The context is the data of all three driver callbacks, so it, its drivers and its models must
  // outlive the system.
  papplSystemSetPrinterDrivers(system, static_cast<int>(context->drivers.size()),
                               context->drivers.data(), AutoAddCallback, CreatePrinter,
                               DriverCallback, context);
  SetRasterSetup({&context->models, papplGetTempDir()});
  AddDocumentFilters(system);
  // Loaded only after the drivers are registered, because the printers in the state name their
  // driver.
  papplSystemLoadState(system, gStateFile.c_str());
  papplSystemSetSaveCallback(system, SaveState, nullptr);
  WatchDeviceWaits(system);
  return system;
}

bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* driver_data,
                    ipp_t** driver_attrs, void* data) {
  (void)device_uri;
  (void)device_id;
  const auto* context = static_cast<const AppContext*>(data);
  // A null driver name is looked up as "", matches no model, and the printer is refused with an
  // error logged.
  if (const PrinterModel* model =
          FindModel(context->models, driver_name != nullptr ? driver_name : "");
      model != nullptr) {
    return FillDriver(system, *model, driver_data, driver_attrs);
  }
  papplLog(system, PAPPL_LOGLEVEL_ERROR, "No printer model has the driver '%s'.",
           driver_name != nullptr ? driver_name : "");
  return false;
}

const char* AutoAddCallback(const char* device_info, const char* device_uri, const char* device_id,
                            void* data) {
  (void)device_info;
  (void)device_uri;
  const auto* context = static_cast<const AppContext*>(data);
  // Auto-add needs a device ID with both maker and model; the first model whose own ID has the
  // same MFG/MANUFACTURER and MDL/MODEL values, compared exactly, is chosen.
  if (device_id == nullptr) return nullptr;
  // The model whose 1284 device ID has the device's maker and model.
  const std::string maker = DeviceIdValue(device_id, "MFG", "MANUFACTURER");
  const std::string product = DeviceIdValue(device_id, "MDL", "MODEL");
  if (maker.empty() || product.empty()) return nullptr;
  for (const PrinterModel& candidate : context->models) {
    const char* id = candidate.description.deviceId;
    if (DeviceIdValue(id, "MFG", "MANUFACTURER") == maker &&
        DeviceIdValue(id, "MDL", "MODEL") == product) {
      // The pointer refers into the context's model list, so it stays valid as long as the context
      // does.
      return candidate.driverName.c_str();
    }
  }
  return nullptr;
}

}  // namespace velmora::app
