// A text file opened for reading for the duration of one reader, closed however it returns.
#pragma once

#include <cstdio>

namespace velmora {

class ScopedFile {
 public:
  explicit ScopedFile(const char* path) : file_(std::fopen(path, "r")) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  /// The open file, or nullptr when it could not be opened (errno says why).
  [[nodiscard]] std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

}  // namespace velmora
