// The PDF/PostScript filter: Ghostscript as a child writing PPM pages into a pipe, each page
// handed line by line to the raster callbacks, the job's cancel checked at every line.
#include "printer_app/pdf_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cups/ghostscript.h"
#include "printer_app/raster_job.h"

namespace velmora::app {
namespace {

// What one document may cost Ghostscript: CPU seconds and address space.
constexpr rlim_t kRenderCpuSeconds = 600;
constexpr rlim_t kRenderMemoryBytes = rlim_t{4} << 30;
constexpr std::size_t kStderrMax = 16 * 1024;
// How often a wait for Ghostscript's pages looks whether the job was cancelled.
constexpr int kStopCheckMillis = 100;
// PAPPL's last page of a job whose number of pages it does not know.
constexpr unsigned kNoLastPage = INT_MAX;

// Ghostscript's reason for a failure: its first message that can tell a user why, as the CUPS
// filter finds it, or else its first line.
std::string GhostscriptReason(const std::string& text) {
  std::string first;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    std::string message = cups::GhostscriptMessage(line);
    if (cups::IsGhostscriptReason(message)) return message;
    if (first.empty()) first = cups::GhostscriptMessage(line);
    start = end + 1;
  }
  return first;
}

// Standard error of Ghostscript, collected on a thread of its own so that neither pipe can
// fill up while the other is read.
class StderrCollector {
 public:
  explicit StderrCollector(int fd) : thread_([this, fd] { Run(fd); }) {}
  ~StderrCollector() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& text() const { return text_; }

 private:
  void Run(int fd) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (text_.size() < kStderrMax) text_.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  std::string text_;
  std::thread thread_;
};

// One rendering of the document by Ghostscript, its pages into the raster callbacks from
// page number `page` + 1 on.
//   page    - in/out: the pages sent so far.
//   problem - out: why the document could not be printed (Ghostscript's reason), if so.
//   returns: false when the callbacks failed (they recorded why).
bool RenderOnce(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                unsigned* page, std::string* problem) {
  const auto [width, height, resolution] = RasterJobGeometry(job);
  std::vector<std::string> args = cups::GhostscriptRenderArgs(width, height, resolution);
  // page-ranges: PAPPL gives the first and last page asked for (the last unbounded when the
  // range is open).
  if (options->first_page > 1) args.push_back("-dFirstPage=" + std::to_string(options->first_page));
  if (options->last_page >= options->first_page && options->last_page < kNoLastPage)
    args.push_back("-dLastPage=" + std::to_string(options->last_page));
  args.push_back("-f");
  args.push_back(papplJobGetFilename(job));
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  static char kPath[] = "PATH=/usr/bin:/bin";
  char* envp[] = {kPath, nullptr};

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    *problem = std::string("Creating a pipe failed: ") + std::strerror(errno);
    return true;
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "gs", &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  if (devNull >= 0) ::close(devNull);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    *problem = std::string("Starting Ghostscript failed: ") + std::strerror(spawned);
    return true;
  }
  const rlimit cpu = {kRenderCpuSeconds, kRenderCpuSeconds};
  const rlimit memory = {kRenderMemoryBytes, kRenderMemoryBytes};
  ::prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
  ::prlimit(pid, RLIMIT_AS, &memory, nullptr);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started Ghostscript (PID %d) at %dx%d pixels",
              static_cast<int>(pid), width, height);

  StderrCollector gsErrors(err[0]);
  // A cancel while Ghostscript renders is noticed at once, not when the next page is out.
  PpmReader reader(
      out[0], [](void* context) { return papplJobIsCanceled(static_cast<pappl_job_t*>(context)); },
      job);
  options->header.cupsWidth = static_cast<unsigned>(width);
  options->header.cupsHeight = static_cast<unsigned>(height);
  options->header.cupsBitsPerColor = 8;
  options->header.cupsBitsPerPixel = 24;
  options->header.cupsBytesPerLine = static_cast<unsigned>(width) * 3;
  options->header.cupsColorSpace = CUPS_CSPACE_SRGB;
  options->header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  std::vector<unsigned char> line(static_cast<std::size_t>(width) * 3);
  const unsigned firstPage = *page;
  bool ok = true;
  for (;;) {
    int pageWidth = 0;
    int pageHeight = 0;
    const PpmReader::Result next = reader.NextPage(&pageWidth, &pageHeight);
    if (next == PpmReader::Result::kEnd || reader.stopped() || papplJobIsCanceled(job)) break;
    if (next == PpmReader::Result::kError || pageWidth != width || pageHeight != height) {
      *problem = next == PpmReader::Result::kError ? reader.error()
                                                   : "Ghostscript rendered a page of another size";
      break;
    }
    ++*page;
    papplJobSetImpressionsCompleted(job, 1);
    if (!StartRasterPage(job, options, device, *page)) {
      ok = false;
      break;
    }
    unsigned y = 0;
    for (; y < static_cast<unsigned>(height) && !papplJobIsCanceled(job); ++y) {
      if (!reader.Read(line.data(), line.size()) || reader.stopped()) break;
      if (!WriteRasterLine(job, options, device, y, line.data())) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    if (y < static_cast<unsigned>(height) && !papplJobIsCanceled(job)) {
      // The page is not printed: the printer job ends without it.
      *problem = "Ghostscript stopped in the middle of page " + std::to_string(*page - firstPage);
      break;
    }
    if (!EndRasterPage(job, options, device, *page)) ok = false;
    if (!ok || papplJobIsCanceled(job)) break;
  }
  // Ghostscript is not needed any more once the job stops taking pages.
  ::kill(pid, SIGKILL);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  gsErrors.Join();
  const bool rendered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok && problem->empty() && !papplJobIsCanceled(job) && !rendered) {
    *problem = GhostscriptReason(gsErrors.text());
    if (problem->empty()) *problem = "Ghostscript failed";
  }
  if (ok && problem->empty() && *page == firstPage && !papplJobIsCanceled(job))
    *problem = "The document has no pages";
  if (!problem->empty())
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript said: %s", gsErrors.text().c_str());
  return ok;
}

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)data;
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
  if (options == nullptr) {
    AbortJob(job, "No memory for the job's options", PAPPL_JREASON_ERRORS_DETECTED);
    return false;
  }
  struct OptionsOwner {
    pappl_pr_options_t* options;
    ~OptionsOwner() { papplJobDeletePrintOptions(options); }
  } owner{options};
  if (!StartRasterJob(job, options, device)) return false;
  // Collated copies: the document rendered again for each copy.
  const int copies = TakeDocumentCopies(job);
  unsigned page = 0;
  std::string problem;
  bool ok = true;
  for (int copy = 0; copy < copies && ok && problem.empty() && !papplJobIsCanceled(job); ++copy)
    ok = RenderOnce(job, options, device, &page, &problem);
  if (!problem.empty()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", problem.c_str());
    // The pages before the fault are printed in full; the job ends aborted with the reason.
    (void)StopRasterJob(job);
    AbortJob(job, problem, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    return false;
  }
  if (!ok) {
    (void)EndRasterJob(job, options, device);
    return false;
  }
  return EndRasterJob(job, options, device);
}

// The printer's own format is never passed through to the printer unchecked: a document
// PAPPL could not recognise ends here.
bool RefuseRaw(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)device;
  (void)data;
  AbortJob(job, "The document is not in a format this printer can print",
           PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
  return false;
}

}  // namespace

void AddDocumentFilters(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", RenderDocument, nullptr);
  papplSystemAddMIMEFilter(system, "application/postscript", "image/pwg-raster", RenderDocument,
                           nullptr);
  papplSystemAddMIMEFilter(system, "application/vnd.velmora-pjl", "application/vnd.velmora-pjl",
                           RefuseRaw, nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", "application/vnd.velmora-pjl",
                           RefuseRaw, nullptr);
}

int PpmReader::Get() {
  if (pos_ == end_) {
    if (eof_) return -1;
    for (;;) {
      if (stop_ != nullptr) {
        pollfd in = {fd_, POLLIN, 0};
        const int ready = ::poll(&in, 1, kStopCheckMillis);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
          if (stop_(context_)) {
            stopped_ = true;
            error_ = "Stopped";
            eof_ = true;
            return -1;
          }
          continue;
        }
      }
      const ssize_t n = ::read(fd_, buffer_, sizeof(buffer_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = std::string("Reading Ghostscript's pages failed: ") + std::strerror(errno);
        eof_ = true;
        return -1;
      }
      if (n == 0) {
        eof_ = true;
        return -1;
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      break;
    }
  }
  return buffer_[pos_++];
}

bool PpmReader::Token(std::string* token) {
  token->clear();
  int c = Get();
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      c = Get();
    if (c != '#') break;
    while (c != -1 && c != '\n')
      c = Get();
  }
  while (c != -1 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
    if (token->size() > 16) return false;
    token->push_back(static_cast<char>(c));
    c = Get();
  }
  return !token->empty();
}

PpmReader::Result PpmReader::NextPage(int* width, int* height) {
  std::string token;
  int c = Get();
  if (c == -1) return error_.empty() ? Result::kEnd : Result::kError;
  pos_--;
  std::string magic;
  std::string w;
  std::string h;
  std::string maximum;
  if (!Token(&magic) || magic != "P6" || !Token(&w) || !Token(&h) || !Token(&maximum) ||
      maximum != "255") {
    if (error_.empty()) error_ = "Ghostscript's output is not a PPM page";
    return Result::kError;
  }
  *width = std::atoi(w.c_str());
  *height = std::atoi(h.c_str());
  return Result::kPage;
}

bool PpmReader::Read(unsigned char* buffer, std::size_t size) {
  while (size > 0) {
    if (pos_ == end_) {
      const int c = Get();
      if (c == -1) return false;
      *buffer++ = static_cast<unsigned char>(c);
      --size;
      continue;
    }
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(buffer, buffer_ + pos_, n);
    pos_ += n;
    buffer += n;
    size -= n;
  }
  return true;
}

}  // namespace velmora::app
