// Page size names through libcups (pwgMediaForSize, pwgFormatSizeName).
#include "cups/media_names.h"

#include <cups/cups.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace velmora::cups {
namespace {

template <std::size_t N>
void Copy(char (&to)[N], const char* from) {
  std::snprintf(to, N, "%s", from);
}

bool Taken(const PrinterDescription& description, const PageSize& size) {
  for (const PageSize& other : description.pageSizes) {
    if (&other == &size) return false;
    if (other.printable() && (std::strcmp(other.pwgName, size.pwgName) == 0 ||
                              std::strcmp(other.ppdName, size.ppdName) == 0)) {
      return true;
    }
  }
  return false;
}

// The PPD name CUPS gives the size (and cupstestppd expects): the standard name of the size
// turned upright, with "Rotated" for a landscape size; for sizes whose libcups name is no
// PPD name (such as "roc16k"), the dimensions: in inches when both are whole multiples of an
// eighth of an inch, in millimetres otherwise, with ".Transverse" for a landscape size.
void PpdName(const PageSize& size, char (&name)[kPpdNameSize]) {
  const bool landscape = size.width > size.height;
  const int upright = landscape ? size.height : size.width;
  const int long_ = landscape ? size.width : size.height;
  const pwg_media_t* media = pwgMediaForSize(PWG_FROM_POINTS(upright), PWG_FROM_POINTS(long_));
  if (media != nullptr && media->ppd != nullptr &&
      !std::islower(static_cast<unsigned char>(media->ppd[0]))) {
    std::snprintf(name, sizeof name, "%s%s", media->ppd, landscape ? "Rotated" : "");
    return;
  }
  const char* suffix = landscape ? ".Transverse" : "";
  if (size.width % 9 == 0 && size.height % 9 == 0) {
    std::snprintf(name, sizeof name, "%gx%g%s", size.width / 72.0, size.height / 72.0, suffix);
  } else {
    std::snprintf(name, sizeof name, "%.0fx%.0fmm%s", size.width / 72.0 * 25.4,
                  size.height / 72.0 * 25.4, suffix);
  }
}

}  // namespace

void NamePageSizes(PrinterDescription* description) {
  for (PageSize& size : description->pageSizes) {
    size.pwgName[0] = '\0';
    size.ppdName[0] = '\0';
    if (!size.printable() || size.width <= 0 || size.height <= 0) continue;
    // libcups names every size: sizes outside its table get "custom_<dimensions>_<dimensions>".
    const int width = PWG_FROM_POINTS(size.width);
    const int length = PWG_FROM_POINTS(size.height);
    const pwg_media_t* media = pwgMediaForSize(width, length);
    if (media != nullptr && media->pwg != nullptr) Copy(size.pwgName, media->pwg);
    PpdName(size, size.ppdName);
    if (size.pwgName[0] != '\0' && !Taken(*description, size)) continue;
    // A second size of the same dimensions: names of its own, after its value name.
    char name[kPwgNameSize];
    char lower[kPrinterNameSize];
    std::size_t i = 0;
    for (; size.name[i] != '\0' && i + 1 < sizeof lower; ++i)
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(size.name[i])));
    lower[i] = '\0';
    pwgFormatSizeName(name, sizeof name, "custom", lower, width, length, nullptr);
    Copy(size.pwgName, name);
    Copy(size.ppdName, size.name);
  }
}

}  // namespace velmora::cups
