// The printers folders and the search for a model's folder.
#include "settings/printers_path.h"

#include <sys/stat.h>

#include <cstdio>

#include "settings/printers_dir.h"

namespace velmora {
namespace {

// "<folder>/<name>" into `out`; false when it does not fit.
bool JoinPath(std::string_view folder, std::string_view name, char* out, std::size_t size) {
  // snprintf returns the length it would have written, or a negative value on error, whatever the
  // room in `out`.
  const int length = std::snprintf(out, size, "%.*s/%.*s", static_cast<int>(folder.size()),
                                   folder.data(), static_cast<int>(name.size()), name.data());
  // The text fits only when its length leaves room for the terminator. With size 10, a
  // 10-character path returns false.
  return length >= 0 && static_cast<std::size_t>(length) < size;
}

bool IsFolder(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// The object is reset first, so every failure leaves an empty list. Example: "/a:/b" gives folders
// [0,2) and [3,5). A trailing colon makes begin equal the length, which is an empty folder, and
// fails.
bool PrintersPath::Parse(std::string_view list) {
  *this = PrintersPath{};
  // Lengths below 4096 keep every offset within std::uint16_t.
  if (list.empty() || list.size() >= text_.size()) return false;
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t end = list.find(':', begin);
    if (end == std::string_view::npos) end = list.size();
    if (end == begin || list[begin] != '/' || count_ == kMaxPrintersFolders) {
      *this = PrintersPath{};
      return false;
    }
    begin_[static_cast<std::size_t>(count_)] = static_cast<std::uint16_t>(begin);
    end_[static_cast<std::size_t>(count_)] = static_cast<std::uint16_t>(end);
    ++count_;
    begin = end + 1;
  }
  // The text is copied without a terminator. operator[] and text() use the stored lengths instead.
  list.copy(text_.data(), list.size());
  length_ = list.size();
  return true;
}

// `i` must be in [0, size()); it is not checked.
std::string_view PrintersPath::operator[](int i) const {
  const auto at = static_cast<std::size_t>(i);
  return {text_.data() + begin_[at], static_cast<std::size_t>(end_[at] - begin_[at])};
}

const PrintersPath& BuiltInPrintersPath() {
  // Parsed once, on first use. If the list does not parse, the path stays empty and
  // FindModelFolder finds nothing.
  static const PrintersPath path = [] {
    PrintersPath parsed;
    // The build checks the list; a list that does not parse finds no model.
    [[maybe_unused]] const bool ok = parsed.Parse(kPrintersDirs);
    return parsed;
  }();
  return path;
}

bool FindModelFolder(const PrintersPath& path, std::string_view name, char* folder,
                     std::size_t size) {
  for (int i = 0; i < path.size(); ++i) {
    // A candidate that does not fit is skipped rather than cut, so a shortened path can never
    // match a folder.
    if (!JoinPath(path[i], name, folder, size)) continue;
    if (IsFolder(folder)) return true;
  }
  // When no model is found the output is cleared first, so it is never left unterminated, even
  // with an empty path list.
  if (size > 0) folder[0] = '\0';
  if (path.size() > 0) JoinPath(path[0], name, folder, size);  // cut when it does not fit
  return false;
}

}  // namespace velmora
