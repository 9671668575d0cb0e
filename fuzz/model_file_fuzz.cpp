// Fuzzes the model file reader: any file is read within its fixed buffers; a file read gives
// texts a PPD line can hold and a resolution in range, a malformed one says why and gives
// nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "settings/model_file.h"

namespace {

bool Printable(const char* text, std::size_t size) {
  const std::size_t length = strnlen(text, size);
  if (length == size) return false;  // not terminated
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < 0x20 || text[i] > 0x7e || text[i] == '"') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::DataFile file(data, size);
  if (!file.ok()) return 0;
  velmora::ModelFile model;
  char problem[256];
  switch (velmora::ReadModelFile(file.path(), &model, problem, sizeof problem)) {
    case velmora::ModelFileStatus::kRead:
      if (!Printable(model.manufacturer, sizeof model.manufacturer) ||
          !Printable(model.model, sizeof model.model) ||
          !Printable(model.deviceId, sizeof model.deviceId)) {
        std::abort();
      }
      if (model.resolution != 0 && (model.resolution < velmora::kMinResolution ||
                                    model.resolution > velmora::kMaxResolution)) {
        std::abort();
      }
      break;
    case velmora::ModelFileStatus::kMalformed:
      if (problem[0] == '\0' || model.manufacturer[0] != '\0' || model.resolution != 0)
        std::abort();
      break;
    case velmora::ModelFileStatus::kAbsent:
    case velmora::ModelFileStatus::kUnreadable:
      std::abort();  // the data file exists and can be read
  }
  return 0;
}
