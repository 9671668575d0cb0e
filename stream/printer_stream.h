// The printer stream: every byte of the job (PJL header, gzip stream, PJL trailer and the
// padding of a cancelled job) goes to one sink of the front end's, in the order written. The
// filter's sink is standard output, through its one buffered stdio stream.
#pragma once

#include <cstddef>
#include <cstdio>

namespace velmora {

/// Where a printer job's bytes go: a record of the caller's context and two calls on it.
/// Each call returns 0, or the system's error number when it failed; after a failure the job
/// writes nothing more to the sink. The calls come from the thread that runs the job's calls.
struct PrinterSink {
  void* context;
  int (*write)(void* context, const void* data, std::size_t size);  // all `size` bytes
  int (*flush)(void* context);  // hands buffered bytes on (may be null: nothing to do)
};

/// StdioSink: a sink that writes to `stream` as one item per write and flushes it.
[[nodiscard]] PrinterSink StdioSink(std::FILE* stream);

/// WriteOutput: writes `length` bytes at `data` to the sink (a length of 0 writes nothing).
///   returns: 0; the system's error number when the write fails.
[[nodiscard]] int WriteOutput(const PrinterSink& sink, const void* data, std::size_t length);

/// FlushOutput: hands what the sink buffers on.
///   returns: 0; the system's error number when the flush fails.
[[nodiscard]] int FlushOutput(const PrinterSink& sink);

}  // namespace velmora
