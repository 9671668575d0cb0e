// The printer stream.
#include "stream/printer_stream.h"

#include <cerrno>

namespace velmora {
namespace {

// The error of a stdio call that failed; EIO where the library left errno unset.
int StdioError() {
  return errno != 0 ? errno : EIO;
}

int WriteStdio(void* context, const void* data, std::size_t size) {
  errno = 0;
  return std::fwrite(data, size, 1, static_cast<std::FILE*>(context)) == 1 ? 0 : StdioError();
}

int FlushStdio(void* context) {
  errno = 0;
  return std::fflush(static_cast<std::FILE*>(context)) == 0 ? 0 : StdioError();
}

}  // namespace

PrinterSink StdioSink(std::FILE* stream) {
  return PrinterSink{stream, WriteStdio, FlushStdio};
}

int WriteOutput(const PrinterSink& sink, const void* data, std::size_t length) {
  if (length == 0) return 0;
  return sink.write(sink.context, data, length);
}

int FlushOutput(const PrinterSink& sink) {
  return sink.flush != nullptr ? sink.flush(sink.context) : 0;
}

}  // namespace velmora
