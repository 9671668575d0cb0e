// The CUPS filter's children and what connects them: owned descriptors, pipes, a program
// started with its standard streams on given descriptors, signalled and reaped only while it
// is the filter's own, and its messages read line by line.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::cups {

/// A descriptor that is closed when its owner ends.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

/// MakePipe: a pipe whose ends are closed on exec.
///   returns: false with errno set when no pipe can be made.
[[nodiscard]] bool MakePipe(Fd* readEnd, Fd* writeEnd);

class Child {
 public:
  /// Start: runs `args` (args[0] looked up in PATH) with the environment `env` and its
  /// standard input, output and error on `in`, `out` and `err`; the child gets `deathSignal`
  /// when this process dies.
  ///   returns: false with errno set when no process can be made.
  [[nodiscard]] bool Start(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, int in, int out, int err,
                           int deathSignal);
  /// Signal: sends `signal` while the child is running and not yet reaped (never to a process
  /// id that may have been reused or that was never the child's).
  void Signal(int signal) const;
  /// Reap: collects the child's status once it has ended; `wait` waits for that.
  void Reap(bool wait);

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }  // a waitpid status, once reaped

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

/// A child's standard error, handed on line by line.
class LineReader {
 public:
  /// A line longer than this is handed on in pieces of this size.
  static constexpr std::size_t kMaxLine = 4096;

  explicit LineReader(Fd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  bool open() const { return fd_.open(); }

  /// Read: takes what the pipe holds and hands each complete line, without its line feed, to
  /// `handle`; at the pipe's end it hands on an unfinished last line and closes the pipe.
  template <typename Handler>
  void Read(Handler handle) {
    char buffer[kMaxLine];
    const ssize_t n = ReadSome(buffer, sizeof buffer);
    if (n == 0) {
      if (!pending_.empty()) handle(pending_);
      pending_.clear();
      fd_.Close();
      return;
    }
    if (n < 0) return;
    pending_.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      handle(pending_.substr(start, end - start));
    }
    pending_.erase(0, start);
    while (pending_.size() >= kMaxLine) {
      handle(pending_.substr(0, kMaxLine));
      pending_.erase(0, kMaxLine);
    }
  }

 private:
  // Reads up to `size` bytes: their number, 0 at the end (or a failure that ends the pipe),
  // -1 when nothing is there yet.
  ssize_t ReadSome(char* buffer, std::size_t size);

  Fd fd_;
  std::string pending_;
};

/// ChildEnvironment: this process's environment with `changes` applied: a variable with a
/// value is set to it, one with nullopt is removed.
std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace velmora::cups
