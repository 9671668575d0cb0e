// pdftovelmora: the CUPS filter of Velmora printers. Renders a PDF or PostScript job with
// Ghostscript at 600 dpi, exactly at the page raster that the printer's paper-info file gives
// for the job's page size, and pipes the pages through ppmtovelmora, whose printer job goes
// to standard output.
//
//   pdftovelmora job-id user title copies options [file]
//
// Uncollated copies are the filter's own (each page rendered once); collated copies send
// the rendered pages again from a file kept in the job's private temporary folder.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cups/job_options.h"
#include "cups/paper_info.h"
#include "cups/ppm_pages.h"

#ifndef VELMORA_DEFAULT_FILTER
#error "VELMORA_DEFAULT_FILTER must name the installed ppmtovelmora"
#endif

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// libcups 2.4's PPD cache, which cupsMarkOptions builds for IPP options such as "sides",
// keeps a few strings that ppdClose does not free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\nleak:libcups.so\n";
}
#endif

namespace {

using velmora::cups::JobSetup;
using velmora::cups::PpmPageCounter;

volatile std::sig_atomic_t gCancelled = 0;
int gWakePipe[2] = {-1, -1};

void OnCancel(int) {
  gCancelled = 1;
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(gWakePipe[1], &byte, 1);
  errno = saved;
}

void Log(const char* prefix, const std::string& text) {
  std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

// The job's private temporary folder, removed with everything in it on every exit.
std::string gTempDir;

void RemoveTempDir() {
  if (gTempDir.empty()) return;
  if (DIR* dir = ::opendir(gTempDir.c_str()); dir != nullptr) {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      ::unlink((gTempDir + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(gTempDir.c_str());
  gTempDir.clear();
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, content.data(), content.size());
  return ::close(fd) == 0 && written;
}

// Copies standard input into `path` (Ghostscript needs a file it can seek in for PDF).
bool CopyInput(const std::string& path, std::size_t* size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> buffer(1 << 16);
  *size = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(0, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      if (gCancelled) break;
      continue;
    }
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = WriteAll(fd, buffer.data(), static_cast<std::size_t>(n));
    *size += static_cast<std::size_t>(n);
    if (!ok) break;
  }
  return ::close(fd) == 0 && ok;
}

// The environment of a child: ours with `changes` applied (nullopt removes a variable).
std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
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

struct Child {
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;
};

// Starts `args` with standard input, output and error on the given descriptors; the child
// gets `deathSignal` when this process dies.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int in,
            int out, int err, int deathSignal) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, deathSignal);
  if (::getppid() == 1) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Signals back to their defaults: ours are handled here, not in the children.
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvpe(argv[0], argv.data(), envp.data());
  std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  ::_exit(127);
}

void Reap(Child* child, bool wait) {
  if (child->pid <= 0 || child->reaped) return;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(child->pid, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == child->pid) {
    child->status = status;
    child->reaped = true;
  }
}

// Lines from a child's standard error, handed on one by one.
struct LineReader {
  int fd = -1;
  std::string pending;
};

// What ppmtovelmora's status means, for the ERROR line.
std::string FilterStatusText(int status, const std::string& pageSize) {
  if (WIFSIGNALED(status))
    return "ppmtovelmora was killed by signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case 1:
      return "ppmtovelmora could not open a file, or found no page";
    case 2:
      return "ppmtovelmora was called with a wrong command line";
    case 5:
      return "The printer's rc settings have an invalid [PrinterName] header";
    case 6:
      return "The printer's paper-info file is malformed, or its raster size for " + pageSize +
             " cannot be printed";
    case 7:
      return "The printer's paper files have no record for the page size " + pageSize;
    case 13:
      return "The printer's ImagingArea line for " + pageSize + " is malformed";
    case 14:
      return "The printer's PaperDimension line for " + pageSize + " is malformed";
    case 127:
      return "ppmtovelmora cannot be run";
    default:
      return "ppmtovelmora failed with status " + std::to_string(WEXITSTATUS(status));
  }
}

void HandleFilterLine(const std::string& line, bool* reportedError) {
  static const std::string kErrorHead = "Error: ";
  static const std::string kErrorTail = " !!";
  if (line.compare(0, kErrorHead.size(), kErrorHead) == 0) {
    std::string text = line.substr(kErrorHead.size());
    if (text.size() >= kErrorTail.size() &&
        text.compare(text.size() - kErrorTail.size(), kErrorTail.size(), kErrorTail) == 0)
      text.resize(text.size() - kErrorTail.size());
    Log("ERROR: ppmtovelmora: ", text);
    *reportedError = true;
  } else if (line.compare(0, 6, "ERROR:") == 0) {
    Log("", line);
    *reportedError = true;
  } else if (line.compare(0, 5, "INFO:") == 0 || line.compare(0, 8, "WARNING:") == 0 ||
             line.compare(0, 6, "DEBUG:") == 0) {
    Log("", line);
  } else {
    Log("DEBUG: ppmtovelmora: ", line);
  }
}

void HandleGhostscriptLine(const std::string& line, std::string* firstLine) {
  if (firstLine->empty()) *firstLine = line;
  Log("DEBUG: Ghostscript: ", line);
}

// Reads what is there from `reader`; returns false at its end.
template <typename Handler>
bool DrainLines(LineReader* reader, Handler handle) {
  char buffer[4096];
  const ssize_t n = ::read(reader->fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    if (!reader->pending.empty()) handle(reader->pending);
    reader->pending.clear();
    ::close(reader->fd);
    reader->fd = -1;
    return false;
  }
  reader->pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t end; (end = reader->pending.find('\n', start)) != std::string::npos;
       start = end + 1) {
    handle(reader->pending.substr(start, end - start));
  }
  reader->pending.erase(0, start);
  return true;
}

struct Job {
  JobSetup setup;
  int width = 0;
  int height = 0;
  std::string input;
  std::string rcPath;
  std::string copyPath;  // the rendered pages, for collated copies
};

// Runs Ghostscript and ppmtovelmora and moves the pages between them. Returns the exit
// status of the filter program.
int RunPipeline(const Job& job) {
  int gsOut[2];
  int gsErr[2];
  int filterIn[2];
  int filterErr[2];
  if (::pipe2(gsOut, O_CLOEXEC) != 0 || ::pipe2(gsErr, O_CLOEXEC) != 0 ||
      ::pipe2(filterIn, O_CLOEXEC) != 0 || ::pipe2(filterErr, O_CLOEXEC) != 0) {
    Log("ERROR: ", std::string("Cannot create pipes: ") + std::strerror(errno));
    return 1;
  }
  // Big pipes: a page is some 100 MB, moved in fewer, larger steps.
  ::fcntl(gsOut[0], F_SETPIPE_SZ, 1 << 20);
  ::fcntl(filterIn[0], F_SETPIPE_SZ, 1 << 20);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const char* filterProgram = std::getenv("VELMORA_FILTER");
  if (filterProgram == nullptr || *filterProgram == '\0') {
    filterProgram =
        job.setup.filterPath.empty() ? VELMORA_DEFAULT_FILTER : job.setup.filterPath.c_str();
  }
  std::map<std::string, std::optional<std::string>> filterEnv = job.setup.environment;
  filterEnv["TMPDIR"] = gTempDir;
  Child filter;
  filter.pid = Spawn({filterProgram, "-rc", job.rcPath, "-pi", job.setup.paperInfoPath},
                     ChildEnvironment(filterEnv), filterIn[0], 1, filterErr[1], SIGTERM);
  Log("DEBUG: ",
      std::string("started ") + filterProgram + " (PID " + std::to_string(filter.pid) + ")");

  // The page raster as PPM, the output that costs Ghostscript least (its PWG raster device
  // encodes every line, which the filter does again). Two rendering threads draw the bands of
  // a page side by side: image pages take less time and CPU, the same pixels.
  const std::vector<std::string> gsArgs = {
      "gs",
      "-q",
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-dNOINTERPOLATE",
      "-dNumRenderingThreads=2",
      "-sstdout=%stderr",
      "-sDEVICE=ppmraw",
      "-r600",
      "-g" + std::to_string(job.width) + "x" + std::to_string(job.height),
      "-dFIXEDMEDIA",
      "-dPDFFitPage",
      "-dPSFitPage",
      "-sOutputFile=-",
      job.input};
  Child gs;
  gs.pid = Spawn(gsArgs, ChildEnvironment({{"TMPDIR", gTempDir}, {"TEMP", gTempDir}}), devNull,
                 gsOut[1], gsErr[1], SIGKILL);
  Log("DEBUG: ", "started Ghostscript (PID " + std::to_string(gs.pid) + ")");
  ::close(gsOut[1]);
  ::close(gsErr[1]);
  ::close(filterIn[0]);
  ::close(filterErr[1]);
  ::close(devNull);
  ::fcntl(filterIn[1], F_SETFL, O_NONBLOCK);

  LineReader filterLines{filterErr[0], {}};
  LineReader gsLines{gsErr[0], {}};
  bool filterReported = false;
  std::string gsFirstLine;
  auto onFilterLine = [&](const std::string& line) { HandleFilterLine(line, &filterReported); };
  auto onGsLine = [&](const std::string& line) { HandleGhostscriptLine(line, &gsFirstLine); };

  const bool collatedCopies = job.setup.copies > 1 && job.setup.collate;
  const int sets = collatedCopies ? job.setup.copies : 1;
  const int passesPerPage = collatedCopies ? 1 : job.setup.copies;
  int copyFd = -1;
  if (collatedCopies) {
    copyFd = ::open(job.copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copyFd < 0) Log("WARNING: ", "Cannot keep the rendered pages; printing one copy");
  }

  bool gsStopped = false;
  auto StopGhostscript = [&]() {
    if (!gs.reaped) ::kill(gs.pid, SIGTERM);
    gsStopped = true;
  };
  int source = gsOut[0];
  int set = 0;
  PpmPageCounter counter(job.width, job.height);
  bool inputClosed = false;
  auto closeFilterInput = [&]() {
    if (!inputClosed) ::close(filterIn[1]);
    inputClosed = true;
  };
  std::vector<char> buffer(1 << 20);
  // A page counts as sent once ppmtovelmora has read its last byte from the pipe.
  std::uint64_t written = 0;
  std::deque<std::pair<std::uint64_t, int>> pageEnds;  // byte position, page number
  int setFirstPage = 0;                                // the counter's pages before this set
  std::vector<std::size_t> ends;
  auto emitPages = [&](bool all) {
    int unread = 0;
    if (!all && (inputClosed || ::ioctl(filterIn[1], FIONREAD, &unread) != 0)) return;
    const std::uint64_t consumed = written - static_cast<std::uint64_t>(unread);
    while (!pageEnds.empty() && (all || pageEnds.front().first <= consumed)) {
      for (int pass = 0; pass < passesPerPage; ++pass)
        std::fprintf(stderr, "PAGE: %d 1\n", pageEnds.front().second);
      pageEnds.pop_front();
    }
  };
  std::size_t begin = 0;
  std::size_t end = 0;
  bool sourceDone = false;
  bool failed = false;

  while (filterLines.fd >= 0 || gsLines.fd >= 0 || !inputClosed) {
    if (gCancelled && !inputClosed) {
      // Ghostscript stops; ppmtovelmora ends its job cleanly (at once during a page; between
      // pages the end of its input ends the job).
      Log("INFO: ", "Job cancelled");
      emitPages(false);
      StopGhostscript();
      ::kill(filter.pid, SIGTERM);
      closeFilterInput();
    }
    if (!inputClosed && sourceDone && begin == end) {
      // A set is through: check Ghostscript, then send the next set from the kept pages.
      if (set == 0) {
        Reap(&gs, true);
        const bool gsOk = WIFEXITED(gs.status) && WEXITSTATUS(gs.status) == 0;
        if (!gsOk || !counter.AtPageBoundary()) {
          failed = true;
          if (!counter.AtPageBoundary()) ::kill(filter.pid, SIGTERM);
          closeFilterInput();
          continue;
        }
      }
      if (++set < sets && copyFd >= 0 && ::lseek(copyFd, 0, SEEK_SET) == 0) {
        source = copyFd;
        sourceDone = false;
        setFirstPage = counter.pages();
      } else {
        closeFilterInput();
        continue;
      }
    }

    std::vector<pollfd> fds;
    fds.push_back({gWakePipe[0], POLLIN, 0});
    if (filterLines.fd >= 0) fds.push_back({filterLines.fd, POLLIN, 0});
    if (gsLines.fd >= 0) fds.push_back({gsLines.fd, POLLIN, 0});
    const bool wantRead = !inputClosed && !sourceDone && begin == end;
    const bool wantWrite = !inputClosed && begin < end;
    if (wantRead && source == gsOut[0]) fds.push_back({source, POLLIN, 0});
    if (wantWrite) fds.push_back({filterIn[1], POLLOUT, 0});
    const bool fileSource = wantRead && source != gsOut[0];
    const int timeout = fileSource ? 0 : (pageEnds.empty() || inputClosed ? -1 : 50);
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    emitPages(false);

    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == gWakePipe[0]) {
        char drain[16];
        [[maybe_unused]] const ssize_t ignored = ::read(gWakePipe[0], drain, sizeof drain);
      } else if (p.fd == filterLines.fd) {
        DrainLines(&filterLines, onFilterLine);
      } else if (p.fd == gsLines.fd) {
        DrainLines(&gsLines, onGsLine);
      }
    }
    if (inputClosed) continue;
    if (filterLines.fd < 0) {
      // ppmtovelmora has ended before its input did; its status tells why.
      StopGhostscript();
      closeFilterInput();
      continue;
    }
    if (wantRead) {
      const ssize_t n = ::read(source, buffer.data(), buffer.size());
      if (n > 0) {
        begin = 0;
        end = static_cast<std::size_t>(n);
        if (set == 0 && copyFd >= 0 && sets > 1 && !WriteAll(copyFd, buffer.data(), end)) {
          Log("WARNING: ", "Cannot keep the rendered pages; printing one copy");
          ::close(copyFd);
          copyFd = -1;
        }
      } else if (n == 0 || errno != EINTR) {
        sourceDone = true;
      }
    } else if (wantWrite) {
      const ssize_t n = ::write(filterIn[1], buffer.data() + begin, end - begin);
      if (n > 0) {
        ends.clear();
        const int completed =
            counter.Feed(buffer.data() + begin, static_cast<std::size_t>(n), &ends);
        for (std::size_t k = 0; k < ends.size(); ++k) {
          const int page = counter.pages() - static_cast<int>(ends.size() - k) + 1 - setFirstPage;
          pageEnds.emplace_back(written + ends[k], page);
        }
        written += static_cast<std::uint64_t>(n);
        begin += static_cast<std::size_t>(n);
        if (completed < 0) {
          Log("ERROR: ", counter.error());
          failed = true;
          StopGhostscript();
          ::kill(filter.pid, SIGTERM);
          closeFilterInput();
          continue;
        }
        emitPages(false);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // ppmtovelmora is gone; its status tells why.
        StopGhostscript();
        closeFilterInput();
      }
    }
  }
  if (copyFd >= 0) ::close(copyFd);
  ::close(gsOut[0]);

  Reap(&filter, true);
  Reap(&gs, true);
  const bool filterOk = WIFEXITED(filter.status) && WEXITSTATUS(filter.status) == 0;
  if (!filterOk) Log("ERROR: ", FilterStatusText(filter.status, job.setup.pageSize));
  const bool gsOk = WIFEXITED(gs.status) && WEXITSTATUS(gs.status) == 0;
  if (!gsOk && !gsStopped) {
    if (!gsFirstLine.empty()) Log("ERROR: Ghostscript: ", gsFirstLine);
    Log("ERROR: ",
        WIFSIGNALED(gs.status)
            ? "Ghostscript was killed by signal " + std::to_string(WTERMSIG(gs.status))
            : "Ghostscript failed with status " + std::to_string(WEXITSTATUS(gs.status)));
    failed = true;
  }
  if (!filterOk) return 1;
  if (gCancelled) return 0;
  emitPages(true);  // ppmtovelmora has read and printed every page
  if (failed) return 1;
  if (counter.pages() == 0) {
    Log("ERROR: ", "The document has no pages");
    return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: pdftovelmora job-id user title copies options [file]\n", stderr);
    return 1;
  }
  const char* ppdPath = std::getenv("PPD");
  if (ppdPath == nullptr) {
    Log("ERROR: ", "No PPD: the environment variable PPD is not set");
    return 1;
  }
  ppd_file_t* ppd = ppdOpenFile(ppdPath);
  if (ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    Log("ERROR: ", std::string("Cannot read the PPD ") + ppdPath + ": " + ppdErrorString(status) +
                       " (line " + std::to_string(line) + ")");
    return 1;
  }
  Job job;
  std::string error;
  const bool built =
      velmora::cups::BuildJobSetup(ppd, argv[5], std::atoi(argv[4]), &job.setup, &error);
  ppdClose(ppd);
  if (!built) {
    Log("ERROR: ", error);
    return 1;
  }
  std::map<std::string, std::pair<int, int>> rasters;
  if (!velmora::cups::ReadPaperInfoRecords(job.setup.paperInfoPath, &rasters, &error)) {
    Log("ERROR: ", "The printer's paper-info file: " + error);
    return 1;
  }
  const auto raster = rasters.find(job.setup.pageSize);
  if (raster == rasters.end()) {
    Log("ERROR: ",
        "The printer's paper-info file has no record for the page size " + job.setup.pageSize);
    return 1;
  }
  job.width = raster->second.first;
  job.height = raster->second.second;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pdftovelmora-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    Log("ERROR: ",
        "Cannot create a temporary folder under " + pattern + ": " + std::strerror(errno));
    return 1;
  }
  gTempDir = pattern;
  job.rcPath = gTempDir + "/job.rc";
  job.copyPath = gTempDir + "/pages.ppm";
  if (!WriteFile(job.rcPath, job.setup.rcText)) {
    Log("ERROR: ", "Cannot write the job's settings to " + job.rcPath);
    return 1;
  }
  for (std::size_t start = 0, end; (end = job.setup.rcText.find('\n', start)) != std::string::npos;
       start = end + 1) {
    Log("DEBUG: rc: ", job.setup.rcText.substr(start, end - start));
  }
  if (argc == 7) {
    job.input = argv[6];
  } else {
    job.input = gTempDir + "/input";
    std::size_t size = 0;
    if (!CopyInput(job.input, &size)) {
      Log("ERROR: ", "Cannot keep the job's input in " + job.input);
      return 1;
    }
    if (gCancelled) return 0;
    if (size == 0) {
      Log("ERROR: ", "The document is empty");
      return 1;
    }
  }
  if (gCancelled) return 0;
  // The title and user of the job reach the printer through the filter's environment.
  const auto attribute = [](const char* value) -> std::optional<std::string> {
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
  job.setup.environment["OWNER"] = attribute(argv[2]);
  job.setup.environment["TITLE"] = attribute(argv[3]);
  return RunPipeline(job);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction action = {};
  action.sa_handler = OnCancel;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int status = Run(argc, argv);
  RemoveTempDir();
  return status;
}
