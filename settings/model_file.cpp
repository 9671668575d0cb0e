// Model file reader. One 1024-byte line at a time; nothing is allocated.
#include "settings/model_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "settings/scoped_file.h"

namespace velmora {
namespace {

// One row of the key table: the key name, the buffer its text goes into, and that buffer's size
// including the terminator.
struct Key {
  const char* name;
  char* value;  // where a text goes; nullptr for the resolution
  std::size_t size;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  // A trailing CR is dropped too, so CRLF files read like LF files; a leading CR is not.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool IsPrintableText(std::string_view text) {
  for (const char c : text) {
    // Bytes above 0x7e are refused whether char is signed (then negative, below 0x20) or unsigned.
    if (c < 0x20 || c > 0x7e || c == '"') return false;
  }
  return true;
}

bool IsModelText(std::string_view text) {
  for (const char c : text) {
    const bool letterOrDigit =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letterOrDigit && c != ' ' && c != '.' && c != '/' && c != '-' && c != '+') return false;
  }
  return true;
}

// A whole number of dots per inch within the limits, or 0.
int ParseResolution(std::string_view text) {
  // At most four digits, so the value stays below 10000 and cannot overflow; "600" gives 600,
  // while "9601" or "60a" give 0.
  if (text.empty() || text.size() > 4) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= kMinResolution && value <= kMaxResolution ? value : 0;
}

}  // namespace

ModelFileStatus ReadModelFile(const char* path, ModelFile* out, char* problem,
                              std::size_t problemSize) {
  *out = ModelFile{};
  if (problemSize > 0) problem[0] = '\0';
  ScopedFile file(path);
  if (file.get() == nullptr) {
    // A missing file, or a path through a non-directory, counts as absent; any other open failure
    // counts as unreadable.
    return errno == ENOENT || errno == ENOTDIR ? ModelFileStatus::kAbsent
                                               : ModelFileStatus::kUnreadable;
  }
  Key keys[] = {{"Manufacturer", out->manufacturer, sizeof out->manufacturer},
                {"Model", out->model, sizeof out->model},
                {"DeviceID", out->deviceId, sizeof out->deviceId},
                {"Resolution", nullptr, 0}};
  bool seen[4] = {};
  // Writes "line N: " plus the reason and the key into problem and clears out, so a malformed file
  // never leaves partial values.
  const auto fail = [&](int number, const char* what, std::string_view key) {
    std::snprintf(problem, problemSize, "line %d: %s%.*s", number, what,
                  static_cast<int>(key.size()), key.data());
    *out = ModelFile{};
    return ModelFileStatus::kMalformed;
  };

  char line[kModelLineSize];
  for (int number = 1; std::fgets(line, sizeof line, file.get()) != nullptr; ++number) {
    std::string_view text(line);
    // No newline means either the last line of a file without a final newline or a line that
    // filled the buffer; only the latter fails.
    if (text.empty() || text.back() != '\n') {
      if (!std::feof(file.get())) return fail(number, "longer than 1023 characters", "");
    } else {
      text.remove_suffix(1);
    }
    text = Trimmed(text);
    if (text.empty() || text.front() == '#') continue;
    // The first colon splits; later ones stay in the value, so "DeviceID: MFG:V;MDL:S;" gives the
    // name "DeviceID" and the value "MFG:V;MDL:S;".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return fail(number, "not \"Key: value\"", "");
    const std::string_view name = Trimmed(text.substr(0, colon));
    const std::string_view value = Trimmed(text.substr(colon + 1));
    int which = 0;
    // Exact, case-sensitive match against the four keys; which == 4 means none matched.
    while (which < 4 && name != keys[which].name)
      ++which;
    if (which == 4) return fail(number, "unknown key ", name);
    if (seen[which]) return fail(number, "a second line for ", name);
    seen[which] = true;
    // Only the Resolution row has no buffer; its value is parsed instead of copied.
    if (keys[which].value == nullptr) {
      out->resolution = ParseResolution(value);
      if (out->resolution == 0) {
        return fail(number, "the resolution is not a whole number from 72 to 9600", "");
      }
      continue;
    }
    // A value must leave room for its terminator: at most 127 characters for the maker and the
    // model, 255 for the device ID.
    if (value.empty() || value.size() >= keys[which].size || !IsPrintableText(value)) {
      return fail(number, "empty, too long, or not printable ASCII without '\"': ", name);
    }
    // The maker and the model make up a PPD's model name (letters, digits, blanks and
    // "./-+" only) and a device ID when the file has none.
    if (which < 2 && !IsModelText(value)) {
      return fail(number, "a character other than a letter, a digit, a blank or ./-+ in ", name);
    }
    if (which == 2 && (value.find("MFG:") == std::string_view::npos ||
                       value.find("MDL:") == std::string_view::npos || value.back() != ';')) {
      return fail(number, "the device ID lacks MFG: or MDL:, or does not end in ';'", "");
    }
    // Copy, then terminate; the size check above keeps both inside the buffer.
    value.copy(keys[which].value, value.size());
    keys[which].value[value.size()] = '\0';
  }
  // fgets returns nullptr on a read error just as at the end of the file, so ferror tells the two
  // apart; a failed read clears out as a malformed file does.
  if (std::ferror(file.get())) {
    *out = ModelFile{};
    return ModelFileStatus::kUnreadable;
  }
  return ModelFileStatus::kRead;
}

}  // namespace velmora
