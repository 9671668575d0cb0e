// Where printer models live: an ordered list of printers folders, each holding one folder per
// model, named like the model's [PrinterName]. The first folder that holds a model's folder
// holds the model, whole: its files are never mixed with another folder's. So an administrator's
// folder, searched first, can add models and replace the package's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kPrintersPathSize = 4096;  // the list, colons and all
inline constexpr int kMaxPrintersFolders = 8;

/// An ordered list of printers folders.
class PrintersPath {
 public:
  /// Parse: takes a colon-separated list of absolute folders ("/etc/x:/usr/share/x").
  ///   returns: false, leaving the list empty, when the list is empty or too long, holds more
  ///            than kMaxPrintersFolders folders, or a folder that is empty or not absolute.
  [[nodiscard]] bool Parse(std::string_view list);

  [[nodiscard]] int size() const { return count_; }
  [[nodiscard]] std::string_view operator[](int i) const;
  /// The list as it was parsed, colons and all.
  [[nodiscard]] std::string_view text() const { return {text_.data(), length_}; }

 private:
  std::array<char, kPrintersPathSize> text_{};
  std::size_t length_ = 0;
  int count_ = 0;
  std::array<std::uint16_t, kMaxPrintersFolders> begin_{};
  std::array<std::uint16_t, kMaxPrintersFolders> end_{};
};

/// BuiltInPrintersPath: the folders the program was built for (settings/printers_dir.h).
[[nodiscard]] const PrintersPath& BuiltInPrintersPath();

/// FindModelFolder: "<folder>/<name>" of the first folder of `path` that holds a folder `name`.
///   folder - out: that path; when no folder holds the model, the path in the first folder,
///            which is where an administrator adds it (cut to `size` - 1 characters).
///   returns: true when a folder holds the model and its path fits `size`.
[[nodiscard]] bool FindModelFolder(const PrintersPath& path, std::string_view name, char* folder,
                                   std::size_t size);

}  // namespace velmora
