// Children of the CUPS filter.
#include "cups/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace velmora::cups {

// A move into itself returns without closing, so the descriptor it holds stays open.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Fd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool MakePipe(Fd* readEnd, Fd* writeEnd) {
  int ends[2];
  // Both ends get close-on-exec, so a started child keeps only what dup2 puts on descriptors 0 to
  // 2.
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  *readEnd = Fd(ends[0]);
  *writeEnd = Fd(ends[1]);
  return true;
}

bool Child::Start(const std::vector<std::string>& args, const std::vector<std::string>& env, int in,
                  int out, int err, int deathSignal) {
  // These arrays point into the caller's strings, which must stay alive until execvpe runs.
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // Signals stay blocked until the child has its own dispositions, so that one sent to it
  // right after the fork meets the default action, not the filter's handler.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  // The parent's id is read before the fork, so the child can tell whether it was re-parented
  // before prctl took effect.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) {
    // sigprocmask could overwrite fork's errno, which the caller reads when Start returns false.
    const int saved = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    if (pid < 0) return false;
    pid_ = pid;
    reaped_ = false;
    status_ = 0;
    return true;
  }
  ::prctl(PR_SET_PDEATHSIG, deathSignal);
  if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Signals back to their defaults: the filter's handlers are for the filter alone.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
    ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvpe(argv[0], argv.data(), envp.data());
  std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  ::_exit(127);
}

void Child::Signal(int signal) const {
  // Once reaped, the pid may belong to another process, so nothing is sent.
  if (started() && !reaped_) ::kill(pid_, signal);
}

void Child::Reap(bool wait) {
  if (!started() || reaped_) return;
  int status = 0;
  pid_t done = 0;
  // The call is retried after EINTR. With WNOHANG it returns 0 while the child runs, leaving
  // reaped_ false for a later call.
  do {
    done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) {
    status_ = status;
    reaped_ = true;
  }
}

ssize_t LineReader::ReadSome(char* buffer, std::size_t size) {
  const ssize_t n = ::read(fd_.get(), buffer, size);
  if (n >= 0) return n;
  // -1 means try again later; any other failure returns 0, so Read treats it as the end and closes
  // the pipe.
  return errno == EINTR || errno == EAGAIN ? -1 : 0;
}

std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  // An entry without '=' is named by its whole text. With changes {PASSWORD: nullopt}, PASSWORD=x
  // is dropped and never added back.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (changes.count(name) == 0) env.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace velmora::cups
