// pdftovelmora: the CUPS filter of Velmora printers. Renders a PDF or PostScript job with
// Ghostscript at the printer model's resolution, exactly at the page raster that the model's
// paper-info file gives for the job's page size, and pipes the pages through ppmtovelmora, whose
// printer job passes through this filter to standard output. The model is the PPD's
// *VelmoraPrinterName, read from the printers folders of its *VelmoraPrinters as the filter
// reads it.
//
//   pdftovelmora job-id user title copies options [file]
//
// Uncollated copies are ppmtovelmora's own (each page rendered once). For collated copies the
// document is rendered again for every copy: a copy costs Ghostscript's time, never disk.
//
// CUPS's "PAGE:" lines count the pages in the printer job as it passes on to the printer, so
// they say what the printer got, whatever copies, skipped blank pages, faults or a
// cancellation made of the document. A job that could not be printed as asked (a page that
// could not be copied, a document that Ghostscript could not render, a printer stream that
// failed) ends with an "ERROR:" line and status 1; a cancelled job ends with status 0.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cups/child_process.h"
#include "cups/ghostscript.h"
#include "cups/job_options.h"
#include "cups/media_names.h"
#include "cups/ppm_pages.h"
#include "cups/printed_pages.h"
#include "job/messages.h"
#include "settings/printer_description.h"
#include "settings/printers_path.h"

#ifndef VELMORA_DEFAULT_FILTER
#error "VELMORA_DEFAULT_FILTER must name the installed ppmtovelmora"
#endif

#if defined(__SANITIZE_ADDRESS__)
// libcups 2.4's PPD cache, which cupsMarkOptions builds for IPP options such as "sides",
// keeps a few strings that ppdClose does not free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\nleak:libcups.so\n";
}
#endif

namespace {

using velmora::cups::Child;
using velmora::cups::Fd;
using velmora::cups::JobSetup;
using velmora::cups::LineReader;
using velmora::cups::PpmPageCounter;
using velmora::cups::PrintedPageCounter;
using Clock = std::chrono::steady_clock;

// The copies argument of CUPS, as ppmtovelmora's rc file can carry it (a signed 16-bit number).
constexpr long kMaxCopies = 32767;
// Pipes of 1 MiB: a page is some 100 MB, moved in fewer, larger steps.
constexpr int kPipeSize = 1 << 20;
// While ppmtovelmora is being stopped, SIGTERM is sent again this often: it ignores the signal
// between two page passes, and only a pass takes it.
constexpr auto kStopInterval = std::chrono::milliseconds(50);

// The files that the filter itself puts into the job's folder.
constexpr const char* kRcName = "job.rc";
constexpr const char* kInputName = "input";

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
  // The filter's own files go by name, which needs no descriptor: with none left, only
  // files of others (Ghostscript's) can stay, and with them the folder.
  for (const char* name : {kRcName, kInputName})
    ::unlink((gTempDir + "/" + name).c_str());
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

int CreateFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Closes `fd`; true when it was written completely (`written`) and closes cleanly.
bool Closed(int fd, bool written) {
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = saved;
  return written && closed;
}

bool WriteFile(const std::string& path, const std::string& content) {
  const int fd = CreateFile(path);
  return fd >= 0 && Closed(fd, WriteAll(fd, content.data(), content.size()));
}

// Copies standard input into `path` (Ghostscript needs a file it can seek in for PDF).
bool CopyInput(const std::string& path, std::size_t* size) {
  const int fd = CreateFile(path);
  if (fd < 0) return false;
  std::vector<char> buffer(1 << 16);
  *size = 0;
  for (;;) {
    const ssize_t n = ::read(0, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      if (gCancelled) return Closed(fd, true);
      continue;
    }
    if (n <= 0) return Closed(fd, n == 0);
    if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) return Closed(fd, false);
    *size += static_cast<std::size_t>(n);
  }
}

// The copies argument: a decimal number from 1 to 32767, or nothing.
std::optional<int> ParseCopies(const char* text) {
  long copies = 0;
  if (*text == '\0') return std::nullopt;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    copies = copies * 10 + (*c - '0');
    if (copies > kMaxCopies) return std::nullopt;
  }
  if (copies < 1) return std::nullopt;
  return static_cast<int>(copies);
}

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
    case 8:
      return "The printer's model.conf is malformed";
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

std::string ChildStatusText(const char* name, int status) {
  return WIFSIGNALED(status)
             ? std::string(name) + " was killed by signal " + std::to_string(WTERMSIG(status))
             : std::string(name) + " failed with status " + std::to_string(WEXITSTATUS(status));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

struct Job {
  JobSetup setup;
  std::string paperInfoPath;  // the model's paperinfo, for ppmtovelmora
  int resolution = 0;         // the model's, in dots per inch
  int width = 0;
  int height = 0;
  std::string input;
  std::string rcPath;
};

// Runs Ghostscript (once per set of pages) and ppmtovelmora, moves the rendered pages to
// ppmtovelmora and its printer job to standard output, and counts the pages sent.
class Pipeline {
 public:
  explicit Pipeline(const Job& job)
      : job_(job),
        sets_(job.setup.collate && job.setup.copies > 1 ? job.setup.copies : 1),
        pages_(job.width, job.height) {}

  // Returns the filter's exit status.
  int Run();

 private:
  bool StartFilter();
  bool StartGhostscript();
  void StopGhostscript();
  void StopFilter();
  void CloseInput();
  void EndOfSet();
  void OnFilterLine(const std::string& line);
  void OnGhostscriptLine(const std::string& line);
  void ReadRendered();
  void WriteToFilter();
  void SpliceRaster();
  void ReadPrinterJob();
  void WriteToPrinter();
  bool Done() const;
  int Finish();

  const Job& job_;
  const int sets_;  // renderings of the document: the collated copies
  Fd devNull_;

  Child filter_;
  Fd filterIn_;  // its standard input (our end)
  Fd filterOut_;
  std::optional<LineReader> filterErr_;
  bool inputClosed_ = false;
  bool stopping_ = false;  // asked to end its job with the whole pages it has
  Clock::time_point lastStop_;
  bool filterReportedError_ = false;
  bool copiesFailed_ = false;

  Child gs_;
  Fd gsOut_;
  std::optional<LineReader> gsErr_;
  bool gsStopped_ = false;
  int set_ = 0;
  int firstSetPages_ = 0;
  PpmPageCounter pages_;   // the rendered pages of the current set, as they are sent on
  std::string gsReason_;   // the first message of the current Ghostscript that says why
  std::string gsFailure_;  // why the rendering failed; empty while it has not
  std::vector<char> rendered_ = std::vector<char>(kPipeSize);
  std::size_t renderedBegin_ = 0;
  std::size_t renderedEnd_ = 0;
  bool renderedAll_ = false;  // the current Ghostscript's output has ended
  // A page's raster moves from Ghostscript's pipe to ppmtovelmora's by splice(2), without a
  // copy through this process; only the page headers pass through `rendered_`.
  bool spliceable_ = true;   // false once the system refused to splice these pipes
  bool filterFull_ = false;  // the last splice found ppmtovelmora's input full

  std::array<std::uint8_t, 64 * 1024> jobBytes_ = {};
  std::size_t jobBegin_ = 0;
  std::size_t jobEnd_ = 0;
  PrintedPageCounter printed_;
  bool countLost_ = false;
  std::string outputFailure_;

  bool failed_ = false;  // a failure of the filter itself, already reported
  bool cancelled_ = false;
};

bool Pipeline::StartFilter() {
  Fd inRead;
  Fd outWrite;
  Fd errRead;
  Fd errWrite;
  if (!velmora::cups::MakePipe(&inRead, &filterIn_) ||
      !velmora::cups::MakePipe(&filterOut_, &outWrite) ||
      !velmora::cups::MakePipe(&errRead, &errWrite)) {
    Log("ERROR: ", std::string("Cannot create pipes: ") + std::strerror(errno));
    return false;
  }
  ::fcntl(inRead.get(), F_SETPIPE_SZ, kPipeSize);
  ::fcntl(filterIn_.get(), F_SETFL, O_NONBLOCK);
  const char* program = std::getenv("VELMORA_FILTER");
  if (program == nullptr || *program == '\0') {
    program =
        job_.setup.filterPath.empty() ? VELMORA_DEFAULT_FILTER : job_.setup.filterPath.c_str();
  }
  std::map<std::string, std::optional<std::string>> env = job_.setup.environment;
  env["TMPDIR"] = gTempDir;
  if (!filter_.Start({program, "-rc", job_.rcPath, "-pi", job_.paperInfoPath},
                     velmora::cups::ChildEnvironment(env), inRead.get(), outWrite.get(),
                     errWrite.get(), SIGTERM)) {
    Log("ERROR: ", std::string("Cannot start ppmtovelmora: ") + std::strerror(errno));
    return false;
  }
  filterErr_.emplace(std::move(errRead));
  Log("DEBUG: ",
      std::string("started ") + program + " (PID " + std::to_string(filter_.pid()) + ")");
  return true;
}

bool Pipeline::StartGhostscript() {
  Fd outWrite;
  Fd errRead;
  Fd errWrite;
  if (!velmora::cups::MakePipe(&gsOut_, &outWrite) ||
      !velmora::cups::MakePipe(&errRead, &errWrite)) {
    Log("ERROR: ", std::string("Cannot create pipes: ") + std::strerror(errno));
    gsOut_.Close();
    return false;
  }
  ::fcntl(gsOut_.get(), F_SETPIPE_SZ, kPipeSize);
  std::vector<std::string> args =
      velmora::cups::GhostscriptRenderArgs(job_.width, job_.height, job_.resolution);
  args.push_back(job_.input);
  if (!gs_.Start(args, velmora::cups::ChildEnvironment({{"TMPDIR", gTempDir}, {"TEMP", gTempDir}}),
                 devNull_.get(), outWrite.get(), errWrite.get(), SIGKILL)) {
    gsOut_.Close();
    Log("ERROR: ", std::string("Cannot start Ghostscript: ") + std::strerror(errno));
    return false;
  }
  gsErr_.emplace(std::move(errRead));
  gsStopped_ = false;
  gsReason_.clear();
  renderedAll_ = false;
  pages_ = PpmPageCounter(job_.width, job_.height);
  Log("DEBUG: ", "started Ghostscript (PID " + std::to_string(gs_.pid()) + ")");
  return true;
}

void Pipeline::StopGhostscript() {
  if (!gs_.reaped() && !gsStopped_) gs_.Signal(SIGTERM);
  gsStopped_ = true;
  renderedAll_ = true;
  renderedBegin_ = renderedEnd_ = 0;
  gsOut_.Close();
}

// ppmtovelmora ends its job with the whole pages it has. Closing its input in the middle of a
// page would print that page cut short, so the input stays open until everything sent has
// been read and ends at a page boundary, and SIGTERM is sent again until a page pass takes it.
void Pipeline::StopFilter() {
  if (stopping_) return;
  stopping_ = true;
  renderedBegin_ = renderedEnd_ = 0;
  filter_.Signal(SIGTERM);
  lastStop_ = Clock::now();
}

void Pipeline::CloseInput() {
  filterIn_.Close();
  inputClosed_ = true;
}

// The current Ghostscript has ended and everything it rendered has been sent on.
void Pipeline::EndOfSet() {
  gs_.Reap(true);
  const int status = gs_.status();
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!exited || pages_.pages() == 0 || !pages_.AtPageBoundary() ||
      (set_ > 0 && pages_.pages() != firstSetPages_)) {
    if (!exited) Log("DEBUG: ", ChildStatusText("Ghostscript", status));
    if (!gsReason_.empty()) {
      gsFailure_ = "Ghostscript: " + gsReason_;
    } else if (!exited) {
      gsFailure_ = ChildStatusText("Ghostscript", status);
    } else if (pages_.pages() == 0) {
      gsFailure_ = "The document has no pages";
    } else if (!pages_.AtPageBoundary()) {
      gsFailure_ = "Ghostscript's output ends inside a page";
    } else {
      gsFailure_ = "Ghostscript rendered " + std::to_string(pages_.pages()) + " pages for copy " +
                   std::to_string(set_ + 1) + ", " + std::to_string(firstSetPages_) +
                   " for the first";
    }
    if (pages_.AtPageBoundary()) {
      CloseInput();
    } else {
      StopFilter();
    }
    return;
  }
  if (set_ == 0) {
    firstSetPages_ = pages_.pages();
    if (!gsReason_.empty() && gsReason_.find("rror") != std::string::npos)
      Log("WARNING: Ghostscript: ", gsReason_);
  }
  if (++set_ < sets_ && !gCancelled) {
    if (!StartGhostscript()) {
      failed_ = true;
      CloseInput();
    }
  } else {
    CloseInput();
  }
}

void Pipeline::OnFilterLine(const std::string& line) {
  static constexpr std::string_view kErrorHead = "Error: ";
  static constexpr std::string_view kErrorTail = " !!";
  const std::string_view text = line;
  if (StartsWith(text, kErrorHead)) {
    std::string_view message = text.substr(kErrorHead.size());
    if (message.size() >= kErrorTail.size() &&
        message.substr(message.size() - kErrorTail.size()) == kErrorTail)
      message.remove_suffix(kErrorTail.size());
    Log("ERROR: ppmtovelmora: ", std::string(message));
    filterReportedError_ = true;
  } else if (StartsWith(text, "ERROR:")) {
    // The job's messages are whole lines, their line feed included.
    const std::string message = line + "\n";
    // Given no page, ppmtovelmora finds none: Ghostscript's reason or the cancel explains
    // that. Once the printer stream has failed, it meets a pipe that the filter closed.
    const bool givenNoPage = (!gsFailure_.empty() || cancelled_) && printed_.pages() == 0;
    if ((givenNoPage && message == std::string("ERROR: ") + velmora::messages::kNoPagesFound) ||
        !outputFailure_.empty()) {
      Log("DEBUG: ppmtovelmora: ", line);
      return;
    }
    Log("", line);
    filterReportedError_ = true;
    if (message == velmora::messages::kCopyFileCreateFailed ||
        message == velmora::messages::kCopyFileWriteFailed)
      copiesFailed_ = true;
  } else if (StartsWith(text, "INFO:") || StartsWith(text, "WARNING:") ||
             StartsWith(text, "DEBUG:")) {
    Log("", line);
  } else {
    Log("DEBUG: ppmtovelmora: ", line);
  }
}

void Pipeline::OnGhostscriptLine(const std::string& line) {
  Log("DEBUG: Ghostscript: ", line);
  if (gsReason_.empty()) {
    std::string message = velmora::cups::GhostscriptMessage(line);
    if (velmora::cups::IsGhostscriptReason(message)) gsReason_ = std::move(message);
  }
}

// Reads what the pipe `from` holds into `buffer`: the number of bytes, or 0 when there are
// none yet or the pipe has ended (then it is closed; a failure ends it too).
std::size_t ReadPipe(Fd* from, void* buffer, std::size_t size) {
  const ssize_t n = ::read(from->get(), buffer, size);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) from->Close();
  return 0;
}

void Pipeline::ReadRendered() {
  renderedBegin_ = 0;
  renderedEnd_ = ReadPipe(&gsOut_, rendered_.data(), rendered_.size());
  if (!gsOut_.open()) renderedAll_ = true;  // Ghostscript's status tells the rest
}

void Pipeline::WriteToFilter() {
  const ssize_t n =
      ::write(filterIn_.get(), rendered_.data() + renderedBegin_, renderedEnd_ - renderedBegin_);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    // ppmtovelmora is gone; its status tells why.
    StopGhostscript();
    CloseInput();
    return;
  }
  const char* sent = rendered_.data() + renderedBegin_;
  renderedBegin_ += static_cast<std::size_t>(n);
  if (pages_.Feed(sent, static_cast<std::size_t>(n)) < 0) {
    Log("ERROR: ", pages_.error());
    failed_ = true;
    StopGhostscript();
    StopFilter();
  }
}

void Pipeline::SpliceRaster() {
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(pages_.RasterLeft(), kPipeSize));
  const ssize_t n = ::splice(gsOut_.get(), nullptr, filterIn_.get(), nullptr, want,
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  if (n > 0) {
    // The count cannot fail: no more than the raster's rest was asked for.
    [[maybe_unused]] const int pages = pages_.SkipRaster(static_cast<std::size_t>(n));
    return;
  }
  if (n == 0) {
    // Ghostscript's output has ended; its status tells the rest.
    gsOut_.Close();
    renderedAll_ = true;
    return;
  }
  if (errno == EINTR) return;
  if (errno == EAGAIN) {
    // Ghostscript's pipe had data, so ppmtovelmora's input is full: wait until it takes more.
    filterFull_ = true;
    return;
  }
  if (errno == EPIPE) {
    // ppmtovelmora is gone; its status tells why.
    StopGhostscript();
    CloseInput();
    return;
  }
  // Pipes that cannot be spliced: the raster goes through `rendered_` as the headers do.
  spliceable_ = false;
}

void Pipeline::ReadPrinterJob() {
  jobBegin_ = 0;
  jobEnd_ = ReadPipe(&filterOut_, jobBytes_.data(), jobBytes_.size());
}

void Pipeline::WriteToPrinter() {
  const ssize_t n = ::write(1, jobBytes_.data() + jobBegin_, jobEnd_ - jobBegin_);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    // Nothing more reaches the printer; ppmtovelmora is stopped, and its next write fails.
    outputFailure_ = std::string("Writing to the printer failed: ") + std::strerror(errno);
    Log("ERROR: ", outputFailure_);
    jobBegin_ = jobEnd_ = 0;
    filterOut_.Close();
    StopGhostscript();
    StopFilter();
    return;
  }
  const std::span<const std::uint8_t> sent(jobBytes_.data() + jobBegin_,
                                           static_cast<std::size_t>(n));
  jobBegin_ += static_cast<std::size_t>(n);
  if (countLost_) return;
  const int before = printed_.pages();
  const bool followed = printed_.Feed(sent) >= 0;
  for (int page = before + 1; page <= printed_.pages(); ++page)
    std::fprintf(stderr, "PAGE: %d 1\n", page);
  if (!followed) {
    countLost_ = true;
    Log("WARNING: ", "Cannot count the pages sent to the printer any further: " + printed_.error());
  }
}

bool Pipeline::Done() const {
  return inputClosed_ && !filterOut_.open() && jobBegin_ == jobEnd_ && !filterErr_->open() &&
         !gsOut_.open() && !(gsErr_ && gsErr_->open());
}

int Pipeline::Run() {
  devNull_ = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull_.open()) {
    Log("ERROR: ", std::string("Cannot open /dev/null: ") + std::strerror(errno));
    return 1;
  }
  if (!StartFilter()) return 1;
  if (gCancelled || !StartGhostscript()) {
    // Before its first page ppmtovelmora ends on SIGTERM without a word.
    failed_ = !gCancelled;
    StopFilter();
  }

  while (!Done()) {
    if (gCancelled && !cancelled_) {
      cancelled_ = true;
      Log("INFO: ", "Job cancelled");
      StopGhostscript();
      StopFilter();
    }
    if (stopping_ && filterErr_->open()) {
      int unread = 0;
      if (!inputClosed_ && pages_.AtPageBoundary() &&
          ::ioctl(filterIn_.get(), FIONREAD, &unread) == 0 && unread == 0)
        CloseInput();
      if (Clock::now() - lastStop_ >= kStopInterval) {
        filter_.Signal(SIGTERM);
        lastStop_ = Clock::now();
      }
    }
    if (!inputClosed_ && !stopping_ && !gsStopped_ && renderedAll_ &&
        renderedBegin_ == renderedEnd_ && !(gsErr_ && gsErr_->open()))
      EndOfSet();

    std::vector<pollfd> fds;
    fds.push_back({gWakePipe[0], POLLIN, 0});
    if (filterErr_->open()) fds.push_back({filterErr_->fd(), POLLIN, 0});
    if (gsErr_ && gsErr_->open()) fds.push_back({gsErr_->fd(), POLLIN, 0});
    const bool relaying = jobBegin_ < jobEnd_;
    if (relaying) fds.push_back({1, POLLOUT, 0});
    if (!relaying && filterOut_.open()) fds.push_back({filterOut_.get(), POLLIN, 0});
    const bool sending = !inputClosed_ && !stopping_ && renderedBegin_ < renderedEnd_;
    const bool taking = !inputClosed_ && !stopping_ && !sending && !renderedAll_ && gsOut_.open();
    const bool splicing = taking && spliceable_ && pages_.RasterLeft() > 0;
    if (sending || (splicing && filterFull_)) {
      fds.push_back({filterIn_.get(), POLLOUT, 0});
    } else if (taking) {
      fds.push_back({gsOut_.get(), POLLIN, 0});
    }
    const int timeout = stopping_ ? static_cast<int>(kStopInterval.count()) : -1;
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      Log("ERROR: ", std::string("poll failed: ") + std::strerror(errno));
      return 1;
    }

    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == gWakePipe[0]) {
        char drain[16];
        [[maybe_unused]] const ssize_t ignored = ::read(gWakePipe[0], drain, sizeof drain);
      } else if (filterErr_->open() && p.fd == filterErr_->fd()) {
        filterErr_->Read([this](const std::string& line) { OnFilterLine(line); });
      } else if (gsErr_ && gsErr_->open() && p.fd == gsErr_->fd()) {
        gsErr_->Read([this](const std::string& line) { OnGhostscriptLine(line); });
      } else if (p.fd == 1) {
        WriteToPrinter();
      } else if (p.fd == filterOut_.get()) {
        ReadPrinterJob();
      } else if (p.fd == filterIn_.get()) {
        if (sending) {
          WriteToFilter();
        } else {
          filterFull_ = false;  // the next splice waits for Ghostscript's pipe again
        }
      } else if (p.fd == gsOut_.get()) {
        if (splicing) {
          SpliceRaster();
        } else {
          ReadRendered();
        }
      }
    }
    if (!filterErr_->open() && !inputClosed_) {
      // ppmtovelmora has ended before its input did; its status tells why.
      StopGhostscript();
      CloseInput();
    }
  }
  return Finish();
}

int Pipeline::Finish() {
  filter_.Reap(true);
  gs_.Reap(true);
  const int status = filter_.status();
  const bool filterOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (cancelled_) {
    // A cancelled job ends with 0 whatever ppmtovelmora made of the request (before its
    // first page SIGTERM ends it).
    if (!filterOk) Log("DEBUG: ", FilterStatusText(status, job_.setup.pageSize));
    return 0;
  }
  // These were said where they happened; what ppmtovelmora made of them follows from them.
  if (!outputFailure_.empty() || failed_) return 1;
  if (!gsFailure_.empty()) {
    // Without a rendered page ppmtovelmora found none (status 1), which the rendering
    // explains; any other failure of its own is said first.
    const bool foundNone = WIFEXITED(status) && WEXITSTATUS(status) == 1 && printed_.pages() == 0;
    if (!filterOk && !foundNone) Log("ERROR: ", FilterStatusText(status, job_.setup.pageSize));
    Log("ERROR: ", gsFailure_);
    return 1;
  }
  if (!filterOk) {
    Log("ERROR: ", FilterStatusText(status, job_.setup.pageSize));
    return 1;
  }
  if (copiesFailed_) {
    Log("ERROR: ", "Copies could not be made: the printer got " + std::to_string(printed_.pages()) +
                       " pages, one copy of each page from the failure on");
    return 1;
  }
  if (filterReportedError_) {
    Log("ERROR: ", "ppmtovelmora could not print every page: the printer got " +
                       std::to_string(printed_.pages()) + " pages");
    return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: pdftovelmora job-id user title copies options [file]\n", stderr);
    return 1;
  }
  const std::optional<int> copies = ParseCopies(argv[4]);
  if (!copies) {
    Log("ERROR: ", std::string("The number of copies \"") + argv[4] +
                       "\" is not a number from 1 to " + std::to_string(kMaxCopies));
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
  // The printer model, read as ppmtovelmora reads it: from the PPD's printers folders.
  const ppd_attr_t* printer = ppdFindAttr(ppd, "VelmoraPrinterName", nullptr);
  const ppd_attr_t* folders = ppdFindAttr(ppd, "VelmoraPrinters", nullptr);
  if (printer == nullptr || printer->value == nullptr) {
    ppdClose(ppd);
    Log("ERROR: ", "The PPD has no *VelmoraPrinterName: it is not a Velmora PPD");
    return 1;
  }
  velmora::PrintersPath path = velmora::BuiltInPrintersPath();
  if (folders != nullptr && folders->value != nullptr && !path.Parse(folders->value)) {
    Log("ERROR: ",
        std::string("The PPD's *VelmoraPrinters is not a list of folders: ") + folders->value);
    ppdClose(ppd);
    return 1;
  }
  auto description = std::make_unique<velmora::PrinterDescription>();
  char loadError[velmora::kDescriptionErrorSize];
  if (!velmora::LoadPrinterDescription(path, printer->value, description.get(), loadError)) {
    Log("ERROR: ", std::string("The printer model: ") + loadError);
    ppdClose(ppd);
    return 1;
  }
  velmora::cups::NamePageSizes(description.get());

  Job job;
  std::string error;
  const bool built =
      velmora::cups::BuildJobSetup(ppd, *description, argv[5], *copies, &job.setup, &error);
  ppdClose(ppd);
  if (!built) {
    Log("ERROR: ", error);
    return 1;
  }
  const velmora::PageSize* paper = description->FindPageSize(job.setup.pageSize);
  if (paper == nullptr || !paper->printable()) {
    Log("ERROR: ",
        "The printer " + std::string(description->name) + " cannot print " + job.setup.pageSize +
            ": " +
            (paper != nullptr ? velmora::PageSizeFaultText(paper->fault) : "no such page size"));
    return 1;
  }
  job.width = paper->pixelWidth;
  job.height = paper->pixelHeight;
  job.resolution = description->resolution;
  job.paperInfoPath = std::string(description->folder) + "/paperinfo";

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pdftovelmora-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    Log("ERROR: ",
        "Cannot create a temporary folder under " + pattern + ": " + std::strerror(errno));
    return 1;
  }
  gTempDir = pattern;
  job.rcPath = gTempDir + "/" + kRcName;
  if (!WriteFile(job.rcPath, job.setup.rcText)) {
    Log("ERROR: ",
        "Cannot write the job's settings to " + job.rcPath + ": " + std::strerror(errno));
    return 1;
  }
  for (std::size_t start = 0, end; (end = job.setup.rcText.find('\n', start)) != std::string::npos;
       start = end + 1) {
    Log("DEBUG: rc: ", job.setup.rcText.substr(start, end - start));
  }
  if (argc == 7) {
    job.input = argv[6];
  } else {
    job.input = gTempDir + "/" + kInputName;
    std::size_t size = 0;
    if (!CopyInput(job.input, &size)) {
      Log("ERROR: ", "Cannot keep the job's input in " + job.input + ": " + std::strerror(errno));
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
  const auto pipeline = std::make_unique<Pipeline>(job);  // its buffers are large
  return pipeline->Run();
}

}  // namespace

int main(int argc, char** argv) {
  // Standard streams that are closed at start are opened on /dev/null, so that no pipe of the
  // filter can take their numbers (standard output read-only: writing to it fails).
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR) != fd)
      return 1;
  }
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    Log("ERROR: ", std::string("Cannot create pipes: ") + std::strerror(errno));
    return 1;
  }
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
