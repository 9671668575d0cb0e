// The printer stream: every byte of the job (PJL header, gzip stream, PJL trailer and the
// padding of a cancelled job) goes through one buffered stream, standard output unless a
// test puts another stream in its place, so the bytes reach the printer in the order written.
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

/// OutputStream: the stream the printer job is written to.
[[nodiscard]] std::FILE* OutputStream();

/// SetOutputStream: makes `stream` the printer stream (nullptr restores standard output).
void SetOutputStream(std::FILE* stream);

/// WriteOutput: writes `length` bytes at `data` to the printer stream as one item.
///   returns: 0 when written (a length of 0 writes nothing); 1 when the write fails.
[[nodiscard]] int WriteOutput(const void* data, std::size_t length);

/// FlushOutput: hands what the printer stream buffers to the system.
///   returns: 0; 1 when the flush fails.
[[nodiscard]] int FlushOutput();

}  // namespace velmora
