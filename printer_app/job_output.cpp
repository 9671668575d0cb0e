// A job's output through the filter run as a child: pages in as PPM on its standard input, the
// printer job out of its standard output into the sink, both moved in one poll loop so that
// neither side can block the other.
#include "printer_app/job_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace velmora::app {
namespace {

// Largest amount written into the filter in one step of Feed, and the size of each read in Drain.
constexpr std::size_t kChunk = 64 * 1024;
// What the filter says on standard error is kept up to this size (its last line matters).
constexpr std::size_t kStderrMax = 64 * 1024;
// How often a cancelled filter is asked again, and how long it may take in all.
constexpr int kTerminateEveryMillis = 100;
// Finish gives up after this long, counted from when it starts, whether or not it is sending
// SIGTERM.
constexpr int kFinishSeconds = 60;

std::string SystemError(int error) {
  return std::strerror(error);
}

bool WriteFile(const std::string& path, const std::string& text) {
  // O_EXCL makes the open fail if the file already exists; StartJob writes only into the folder
  // that mkdtemp has just made. Mode 0600 keeps the settings readable by this user only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write is continued from `done`; a write that moves no bytes would never finish, so
    // it counts as a failure.
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The result of close is checked because a write error can still be reported when the file is
  // closed.
  return ::close(fd) == 0;
}

// The last "ERROR: ..." or "Error: ... !!" line of the filter's standard error, without its
// prefix, or "".
std::string LastError(const std::string& text) {
  // Every matching line replaces `found`, so the last one wins: "ERROR: paper jam\nError: out of
  // toner !!" gives "paper jam", then "out of toner !!", and after the " !!" is cut, "out of
  // toner".
  std::string found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no newline still counts.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("ERROR: ", 0) == 0) {
      // Both prefixes are 7 characters long.
      found = line.substr(7);
    } else if (line.rfind("Error: ", 0) == 0) {
      found = line.substr(7);
      if (found.size() >= 3 && found.compare(found.size() - 3, 3, " !!") == 0)
        found.resize(found.size() - 3);
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

// A job still running is cancelled first, so pages already sent between pages still finish. Kill
// and RemoveTempDir then clear whatever is left; after a successful Cancel, Kill finds nothing to
// do.
JobOutput::~JobOutput() {
  if (started_ && !ended_) (void)Cancel();
  Kill();
  RemoveTempDir();
}

// Only the first message is kept, so failures that follow from it do not replace the cause. Fail
// always returns false, so callers can write `return Fail(...)`.
bool JobOutput::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  Kill();
  RemoveTempDir();
  ended_ = true;
  return false;
}

bool JobOutput::FailPrinter(const std::string& message) {
  printerFailed_ = true;
  return Fail(message);
}

// Each descriptor is set to -1 and pid_ is reset, so a second call does nothing.
void JobOutput::Kill() {
  for (int* fd : {&in_, &out_, &err_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // The killed child is waited for, retrying on EINTR, so it does not stay behind as a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

void JobOutput::RemoveTempDir() {
  if (tempDir_.empty()) return;
  std::error_code ec;
  // Errors are ignored through `ec` rather than thrown. Clearing tempDir_ makes later calls do
  // nothing.
  std::filesystem::remove_all(tempDir_, ec);
  tempDir_.clear();
}

bool JobOutput::StartJob(const std::string& rcText, const std::string& paperInfoPath, int width,
                         int height, const JobAttributes& attributes, OutputSink sink) {
  // A second start fails the job and kills the filter that is already running.
  if (started_) return Fail("The job was started twice");
  started_ = true;
  sink_ = sink;
  // Three bytes per pixel, multiplied as size_t; a width of 4960 gives 14880 bytes per line.
  lineBytes_ = static_cast<std::size_t>(width) * 3;
  height_ = height;

  std::string pattern =
      (setup_.tempDir.empty() ? std::string("/tmp") : setup_.tempDir) + "/velmora-job-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    return Fail("Creating the job's temporary folder failed: " + SystemError(errno));
  // Set only after mkdtemp succeeds, so RemoveTempDir deletes only a folder this job made.
  tempDir_ = buffer.data();
  const std::string rcPath = tempDir_ + "/job.rc";
  if (!WriteFile(rcPath, rcText))
    return Fail("Writing the job's settings failed: " + SystemError(errno));

  // The filter's environment: the job's attributes and nothing of the server's.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TMPDIR=" + tempDir_};
  // Empty attributes are left out of the environment rather than passed with an empty value.
  if (!attributes.owner.empty()) env.push_back("OWNER=" + attributes.owner);
  if (!attributes.title.empty()) env.push_back("TITLE=" + attributes.title);
  if (!attributes.holdPin.empty()) env.push_back("PASSWORD=" + attributes.holdPin);
  if (attributes.outputTray) env.push_back("OUTPUTTRAY=" + *attributes.outputTray);
  std::vector<std::string> args = {setup_.filter, "-rc", rcPath, "-pi", paperInfoPath};
  std::vector<char*> argv;
  // argv and envp point into `args` and `env`, which must stay alive until posix_spawn returns.
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& var : env)
    envp.push_back(var.data());
  envp.push_back(nullptr);

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // The pipes are close-on-exec so they do not leak into other children; the dup2 actions give the
  // filter its 0, 1 and 2 without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    // errno is saved because the close calls below may change it.
    const int saved = errno;
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return Fail("Creating the pipes to the filter failed: " + SystemError(saved));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The filter reads the pages from in[0] and writes the job to out[1] and its messages to err[1].
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Every other descriptor from 3 up is closed in the child, so the filter holds none of the
  // server's files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The filter starts with the default signal dispositions and an empty mask, whatever the
  // server's threads have set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // posix_spawn does no PATH search, so setup_.filter is taken as a path.
  const int spawned =
      ::posix_spawn(&pid_, setup_.filter.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Only the server's ends are kept. With the child's ends closed here, out_ and err_ reach end of
  // file once the filter exits, and writes to in_ fail with EPIPE.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // The descriptors are already stored, so Fail's Kill closes them; pid_ is reset so that Kill
  // sends no signal.
  if (spawned != 0) {
    pid_ = -1;
    return Fail("Starting " + setup_.filter + " failed: " + SystemError(spawned));
  }
  ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
  // in_ is now non-blocking, so a write in Feed moves only what the pipe takes and never stalls
  // while the filter waits for its own output to be read.
  return true;
}

bool JobOutput::Drain(int millis) {
  std::array<pollfd, 2> fds = {{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
  // poll ignores a negative descriptor, so once one stream is closed only the other is watched.
  const int ready = ::poll(fds.data(), fds.size(), millis);
  if (ready < 0 && errno != EINTR)
    return Fail("Waiting for the filter failed: " + SystemError(errno));
  // A timeout or an interrupted poll reads nothing and still succeeds.
  if (ready <= 0) return true;
  std::array<std::uint8_t, kChunk> chunk;
  // POLLHUP and POLLERR also lead to a read, so end of file is seen and the descriptor is closed.
  if (out_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t n = ::read(out_, chunk.data(), chunk.size());
    if (n > 0) {
      // A sink that refuses the bytes fails the job and marks the printer as the cause.
      if (!sink_.write(sink_.context, chunk.data(), static_cast<std::size_t>(n)))
        return FailPrinter("Writing to the printer failed: " + SystemError(errno));
    } else if (n == 0 || errno != EINTR) {
      ::close(out_);
      // A value of -1 marks the stream as finished; Finish loops until both streams are.
      out_ = -1;
    }
  }
  if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t n = ::read(err_, chunk.data(), chunk.size());
    if (n > 0) {
      stderrText_.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(n));
      // Past 64 KiB the front is dropped, keeping the last 32 KiB: 70000 bytes lose 37232. The
      // last error line is at the end, so it is kept.
      if (stderrText_.size() > kStderrMax)
        stderrText_.erase(0, stderrText_.size() - kStderrMax / 2);
    } else if (n == 0 || errno != EINTR) {
      ::close(err_);
      err_ = -1;
    }
  }
  return true;
}

bool JobOutput::Feed(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // Each pass watches the filter's input and its outputs together. Without this, a filter
    // blocked on a full standard output would never drain its input, and both sides would wait
    // forever.
    std::array<pollfd, 3> fds = {{{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return Fail("Waiting for the filter failed: " + SystemError(errno));
    }
    // Drain(0) reads at most one chunk from each stream without waiting.
    if ((fds[1].revents | fds[2].revents) != 0 && !Drain(0)) return false;
    // A hangup on the write end means the filter closed its input. Finish collects its output and
    // status; if Finish fails, its own message stands, and if it succeeds the job still fails as
    // "ended early".
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0)
      return Finish(false) && Fail("The filter ended early");
    if ((fds[0].revents & POLLOUT) == 0) continue;
    // Because in_ is non-blocking, a partial write only advances `data`.
    const ssize_t n = ::write(in_, data, std::min(size, kChunk));
    if (n < 0) {
      // EAGAIN means the pipe filled up between the poll and the write.
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE) return Finish(false) && Fail("The filter ended early");
      return Fail("Writing to the filter failed: " + SystemError(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool JobOutput::Finish(bool terminate) {
  // Closing the input tells the filter that the pages are complete. With `terminate`, the input
  // stays open and the filter is ended by SIGTERM instead.
  if (!terminate && in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFinishSeconds);
  // Starting at now sends the first SIGTERM on the first pass.
  auto nextTerm = std::chrono::steady_clock::now();
  while (out_ >= 0 || err_ >= 0) {
    if (terminate && std::chrono::steady_clock::now() >= nextTerm) {
      // The filter takes the request at its next consistent point; a request that came while
      // it was between pages is ignored there, so it is made again until the filter ends.
      ::kill(pid_, SIGTERM);
      // With Drain waiting up to 100 ms per pass, SIGTERM is repeated about every 100 ms.
      nextTerm += std::chrono::milliseconds(kTerminateEveryMillis);
    }
    if (std::chrono::steady_clock::now() > deadline) return Fail("The filter did not end");
    // Without `terminate`, each pass waits at most 1 s, so the deadline is checked at least once a
    // second.
    if (!Drain(terminate ? kTerminateEveryMillis : 1000)) return false;
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // After a terminate the input is still open, so it is closed here.
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  // Marked ended before the status checks, so the job takes no more calls whether it failed or
  // not.
  ended_ = true;
  // The filter's own last error line is preferred. Without one, an exit code of 2 gives "The
  // filter ended with status 2".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string message = LastError(stderrText_);
    if (message.empty())
      message = WIFEXITED(status)
                    ? "The filter ended with status " + std::to_string(WEXITSTATUS(status))
                    : "The filter was killed by signal " + std::to_string(WTERMSIG(status));
    return Fail(message);
  }
  // The sink is flushed only after a clean exit, when all the filter's output has been written to
  // it.
  if (sink_.flush != nullptr && !sink_.flush(sink_.context))
    return FailPrinter("Writing to the printer failed: " + SystemError(errno));
  RemoveTempDir();
  return true;
}

bool JobOutput::StartPage() {
  if (!started_ || ended_) return Fail(error_.empty() ? "The job is not running" : error_);
  linesSent_ = 0;
  inPage_ = true;
  // The PPM header for each page: width 4960 and height 7014 give "P6\n4960 7014\n255\n".
  const std::string header =
      "P6\n" + std::to_string(lineBytes_ / 3) + " " + std::to_string(height_) + "\n255\n";
  return Feed(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
}

bool JobOutput::SendRaster(std::span<const std::uint8_t> lines) {
  if (!inPage_ || ended_) return Fail(error_.empty() ? "No page is open" : error_);
  // Only whole lines are accepted: with a width of 100 (300 bytes a line), 600 bytes is 2 lines
  // and 450 bytes fails.
  if (lines.size() % lineBytes_ != 0) return Fail("A raster line has the wrong length");
  const std::size_t count = lines.size() / lineBytes_;
  // Too many lines fail before any of them is sent.
  if (count > static_cast<std::size_t>(height_ - linesSent_))
    return Fail("The page has too many lines");
  linesSent_ += static_cast<int>(count);
  return Feed(lines.data(), lines.size());
}

bool JobOutput::EndPage() {
  if (!inPage_ || ended_) return Fail(error_.empty() ? "No page is open" : error_);
  // A page must be complete before it can end.
  if (linesSent_ != height_) return Fail("The page is short of lines");
  inPage_ = false;
  // Cancel uses pages_ to tell whether anything has reached the printer yet.
  ++pages_;
  // What the filter has made of the page so far reaches the printer now.
  return Drain(0);
}

bool JobOutput::EndJob() {
  // After a failure this returns false and keeps the first message.
  if (!started_ || ended_) return error_.empty() ? Fail("The job is not running") : false;
  // The filter is still waiting for lines, so an open page can only be ended by cancelling.
  if (inPage_) return Cancel();
  return Finish(false);
}

bool JobOutput::Cancel() {
  // Once ended, returns true only if no failure was recorded, for example after a clean EndJob.
  if (!started_ || ended_) return error_.empty();
  if (inPage_) {
    inPage_ = false;
    return Finish(true);
  }
  if (pages_ == 0) {
    // Nothing has reached the printer: the job ends without a byte.
    Kill();
    RemoveTempDir();
    ended_ = true;
    return true;
  }
  // Between pages the input is closed, and the filter finishes the pages already sent.
  return Finish(false);
}

}  // namespace velmora::app
