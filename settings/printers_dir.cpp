// The printers folders, chosen at build time through VELMORA_PRINTERS_PATH.
#include "settings/printers_dir.h"

#ifndef VELMORA_PRINTERS_PATH
#define VELMORA_PRINTERS_PATH "/opt/velmora/Printers"
#endif

namespace velmora {

extern const char kPrintersDirs[] = VELMORA_PRINTERS_PATH;

}  // namespace velmora
