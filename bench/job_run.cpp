// Runs one command of the whole-job benchmark and measures it as a whole process.
//
//   job_run INPUT OUTPUT COMMAND [ARGS...]
//
// The command reads INPUT on standard input, writes its standard output to OUTPUT and its
// standard error to /dev/null. Prints, on one line: the wall time in ms (steady clock, from
// before fork to after wait4), the CPU time in ms (user + system of the child, from wait4's
// rusage) and the child's peak resident set size in KiB (ru_maxrss). Exits with 1 when the
// command cannot be run or does not exit with status 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

double Milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("ERROR: job_run: usage: job_run INPUT OUTPUT COMMAND [ARGS...]\n", stderr);
    return 1;
  }
  const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const int output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (input < 0 || output < 0 || null < 0) {
    std::fprintf(stderr, "ERROR: job_run: cannot open %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::fputs("ERROR: job_run: fork failed\n", stderr);
    return 1;
  }
  if (child == 0) {
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(null, STDERR_FILENO) < 0)
      ::_exit(127);
    ::execvp(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::fputs("ERROR: job_run: wait4 failed\n", stderr);
    return 1;
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ERROR: job_run: %s failed (status %d)\n", argv[3], status);
    return 1;
  }
  std::printf("%.1f %.1f %ld\n", std::chrono::duration<double, std::milli>(end - start).count(),
              Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime), usage.ru_maxrss);
  return 0;
}
