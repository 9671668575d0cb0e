// velmora-printer-app: the Velmora printers as IPP Everywhere printers, on PAPPL's main loop
// (sub-commands server, add, delete, devices, drivers, submit, jobs, status, options,
// shutdown, and the web interface).
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "printer_app/app_system.h"
#include "printer_app/device_wait.h"
#include "printer_app/driver.h"
#include "printer_app/printer_models.h"
#include "settings/printers_path.h"

#if defined(__SANITIZE_ADDRESS__)
// PAPPL 1.3's main loop keeps the option list of its client sub-commands (made with libcups's
// cupsAddOption) until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:cupsAddOption\nleak:libpappl.so\n";
}
#endif

int main(int argc, char* argv[]) {
  // A printer that closes its connection must fail the write, not end the server.
  ::signal(SIGPIPE, SIG_IGN);

  velmora::app::AppContext context;
  std::vector<std::string> problems;
  context.models = velmora::app::LoadPrinterModels(velmora::BuiltInPrintersPath(), &problems);
  for (const std::string& problem : problems)
    std::fprintf(stderr, "%s: skipping a printer: %s\n", velmora::app::kAppName, problem.c_str());
  context.drivers = velmora::app::DriverList(context.models);

  const int status = papplMainloop(argc, argv, VELMORA_VERSION, nullptr,
                                   static_cast<int>(context.drivers.size()), context.drivers.data(),
                                   velmora::app::AutoAddCallback, velmora::app::DriverCallback,
                                   nullptr, nullptr, velmora::app::CreateSystem, nullptr, &context);
  velmora::app::StopWatchingDeviceWaits();
  return status;
}
