// The printer stream.
#include "stream/printer_stream.h"

namespace velmora {
namespace {

std::FILE* gOutput = nullptr;

}  // namespace

std::FILE* OutputStream() {
  return gOutput != nullptr ? gOutput : stdout;
}

void SetOutputStream(std::FILE* stream) {
  gOutput = stream;
}

int WriteOutput(const void* data, std::size_t length) {
  if (length == 0) return 0;
  return std::fwrite(data, length, 1, OutputStream()) == 1 ? 0 : 1;
}

int FlushOutput() {
  return std::fflush(OutputStream()) == 0 ? 0 : 1;
}

}  // namespace velmora
