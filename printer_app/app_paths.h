// Where the application finds its printer models and the filter: fixed when it is built.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {

/// The printer folders, searched in order (a model in an earlier folder wins).
std::vector<std::string> PrintersFolders();

/// The filter that makes each printer job (ppmtovelmora).
std::string FilterProgram();

}  // namespace velmora::app
