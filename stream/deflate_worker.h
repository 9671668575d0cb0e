// The deflate worker: a thread of the job's own that compresses a complete page's spool file
// into the compressed hold while the job's thread spools the next page, at most one page ahead.
// The job's thread hands a page over (Compress), and takes the compressor, the spool file and
// the hold back when the page is done (Wait); in between it touches none of them. The worker
// writes nothing to the printer and logs nothing: its outcome goes back with the page, for the
// job's thread to act on in the order the printer must see. Every signal is blocked in it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "stream/compressed_hold.h"
#include "stream/gzip_stream.h"

namespace velmora {

/// What compressing a page on the worker came to.
struct WorkerResult {
  GzipStatus status;  // kWriteFailed: the hold refused a block; the rest waits in the spool file
  int error;          // the system's error number for kReadFailed and kWriteFailed
};

class DeflateWorker {
 public:
  DeflateWorker() = default;
  DeflateWorker(const DeflateWorker&) = delete;
  DeflateWorker& operator=(const DeflateWorker&) = delete;
  ~DeflateWorker() { Stop(); }

  /// Start: makes the thread.
  ///   returns: true; false when no thread can be made (pages are then compressed by the
  ///            job's thread).
  [[nodiscard]] bool Start();

  /// Running: true from a successful Start to Stop.
  [[nodiscard]] bool Running() const { return started_; }

  /// Compress: has the thread feed `spool` into `state` as far as the chunk rules allow, its
  /// blocks into `hold`. The previous page must have been waited for.
  void Compress(CompressionState* state, std::FILE* spool, CompressedHold* hold);

  /// HandBack: asks the thread to stop the page in hand at its next block, which the
  /// compressor keeps (the outcome is then kWriteFailed): the caller compresses the rest.
  void HandBack();

  /// Wait: waits until the page handed over is done and returns its outcome (kOk without one).
  [[nodiscard]] WorkerResult Wait();

  /// Stop: abandons the page in hand, if any (the rest of it stays unread), then ends and joins
  /// the thread. Nothing waits on the thread afterwards.
  void Stop();

 private:
  static void* Main(void* self);
  static int WriteBlock(void* self, const std::uint8_t* data, std::size_t size);
  void Run();

  pthread_t thread_{};
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;  // a page, or the end, for the thread
  std::condition_variable done_;  // a page done, for the job's thread
  bool quit_ = false;
  bool busy_ = false;  // a page is handed over and not done
  std::atomic<bool> abandon_{false};
  std::atomic<bool> handBack_{false};
  CompressionState* state_ = nullptr;
  std::FILE* spool_ = nullptr;
  CompressedHold* hold_ = nullptr;
  WorkerResult result_{GzipStatus::kOk, 0};
};

}  // namespace velmora
