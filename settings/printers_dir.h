// The printers folders a program is built for: where it looks for printer models, the
// administrator's folder first, the package's own last. Fixed when the program is built
// (settings/printers_dir.cpp is compiled into each program with its own list).
#pragma once

namespace velmora {

/// The printers folders, separated by colons ("/etc/velmora/printers:/usr/share/velmora/printers").
extern const char kPrintersDirs[];

}  // namespace velmora
