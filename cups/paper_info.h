// The paper-info file of a printer: four header words, then one "Name: width height" record
// per page size, the page raster in pixels at 600 dpi.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace velmora::cups {

/// ReadPaperInfoRecords: every record of the file, by page-size name (the first record of a
/// name wins, as in the filter).
///   returns: false with a one-line reason in `error` when the file cannot be read or a record
///            is not a name with its colon and two sizes from 1 to 32767.
bool ReadPaperInfoRecords(const std::string& path,
                          std::map<std::string, std::pair<int, int>>* records, std::string* error);

}  // namespace velmora::cups
