// Paper-info records.
#include "cups/paper_info.h"

#include <cctype>
#include <fstream>
#include <vector>

namespace velmora::cups {
namespace {

// Takes one to five decimal digits, so the sum cannot overflow an int. The value is stored before
// the range check: "40000" leaves 40000 in `value` and returns false.
bool ParseSize(const std::string& text, int* value) {
  if (text.empty() || text.size() > 5) return false;
  int result = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return result >= 1 && result <= 32767;
}

}  // namespace

bool ReadPaperInfoRecords(const std::string& path,
                          std::map<std::string, std::pair<int, int>>* records, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot be read";
    return false;
  }
  std::vector<std::string> words;
  std::string word;
  while (file >> word)
    words.push_back(word);
  // Four header words, then three words per record: ten words hold two records, while nine are
  // refused.
  if (words.size() < 4 || (words.size() - 4) % 3 != 0) {
    *error = path + ": not four header words and records of a name and two sizes";
    return false;
  }
  for (std::size_t i = 4; i < words.size(); i += 3) {
    std::string name = words[i];
    int width = 0;
    int height = 0;
    if (name.size() < 2 || name.back() != ':' || !ParseSize(words[i + 1], &width) ||
        !ParseSize(words[i + 2], &height)) {
      *error = path + ": malformed record " + name;
      return false;
    }
    // Drops the colon; the size check leaves a name of at least one character.
    name.pop_back();
    // emplace does not replace an existing key, so a repeated name keeps its first sizes.
    records->emplace(name, std::make_pair(width, height));
  }
  return true;
}

}  // namespace velmora::cups
