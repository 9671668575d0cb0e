// The deflate worker.
#include "stream/deflate_worker.h"

#include <signal.h>

#include <cerrno>

namespace velmora {

bool DeflateWorker::Start() {
  // A second Start does nothing and keeps the running thread.
  if (started_) return true;
  quit_ = false;
  abandon_ = false;
  // The thread starts with every signal blocked: a termination request is the job's thread's
  // to see, and a file-size limit met by the hold fails its write instead of signalling.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  // The new thread inherits the caller's mask, so every signal is blocked around pthread_create.
  // The caller's own mask is restored straight after.
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const int made = pthread_create(&thread_, nullptr, Main, this);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  started_ = made == 0;
  return started_;
}

void* DeflateWorker::Main(void* self) {
  static_cast<DeflateWorker*>(self)->Run();
  return nullptr;
}

int DeflateWorker::WriteBlock(void* self, const std::uint8_t* data, std::size_t size) {
  auto* worker = static_cast<DeflateWorker*>(self);
  // Stop's abandon is checked before HandBack. The refused block stays with the compressor, so no
  // block is lost.
  if (worker->abandon_.load(std::memory_order_relaxed)) return ECANCELED;
  if (worker->handBack_.load(std::memory_order_relaxed)) return EAGAIN;
  return worker->hold_->Append(data, size);
}

void DeflateWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || busy_; });
    // With quit_ set while a page is busy, the page still runs to its end. The abandon flag makes
    // that end come at the next block.
    if (!busy_) return;  // quit, with no page in hand
    // The lock is released while compressing, so that HandBack, Wait and Stop are not held up.
    lock.unlock();
    WorkerResult result{GzipStatus::kOk, 0};
    const BlockWriter toHold{this, WriteBlock};
    result.status = CompressSpoolFile(*state_, spool_, toHold, &result.error);
    lock.lock();
    result_ = result;
    busy_ = false;
    done_.notify_all();
  }
}

void DeflateWorker::Compress(CompressionState* state, std::FILE* spool, CompressedHold* hold) {
  const std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
  spool_ = spool;
  hold_ = hold;
  result_ = WorkerResult{GzipStatus::kOk, 0};
  // A request to hand back applies to one page only.
  handBack_ = false;
  busy_ = true;
  wake_.notify_one();
}

void DeflateWorker::HandBack() {
  handBack_ = true;
}

WorkerResult DeflateWorker::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !busy_; });
  return result_;
}

void DeflateWorker::Stop() {
  if (!started_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    // A worker with no page in hand has nothing to abandon, so only quit_ is set.
    if (busy_) abandon_ = true;
    wake_.notify_one();
  }
  pthread_join(thread_, nullptr);
  started_ = false;
}

}  // namespace velmora
