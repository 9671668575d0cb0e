// The build's printers folder and filter, compiled in per program (the tests build their own).
#include "printer_app/app_paths.h"

#ifndef VELMORA_APP_PRINTERS_DIR
#error "VELMORA_APP_PRINTERS_DIR must name the printers folder"
#endif
#ifndef VELMORA_APP_FILTER
#error "VELMORA_APP_FILTER must name ppmtovelmora"
#endif

namespace velmora::app {

std::vector<std::string> PrintersFolders() {
  return {VELMORA_APP_PRINTERS_DIR};
}

std::string FilterProgram() {
  return VELMORA_APP_FILTER;
}

}  // namespace velmora::app
