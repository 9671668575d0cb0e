// A job's output: the printer job made from a job's settings and its pages' RGB lines, sent
// to a sink (the printer's device).
//
// Calls come in this order: StartJob, then per page StartPage, SendRaster (any number of whole
// lines, top to bottom), EndPage; then EndJob, or Cancel at any point. A page receives exactly
// `height` lines of 3 x `width` bytes (red, green, blue); the page size is fixed by the job's
// settings. Every call returns false once the job has failed; error() then says why in one
// line, and printerFailed() tells whether the printer (the sink) was the cause.
//
// The printer job is made by ppmtovelmora itself: each job runs the filter as a child process,
// writes the pages into it as PPM and passes what it writes on to the sink, so the bytes are the
// filter's by construction. A cancel during a page ends the job as the filter does on SIGTERM.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::app {

/// Where the printer job goes. `write` returns false when the bytes could not be delivered.
struct OutputSink {
  void* context = nullptr;
  bool (*write)(void* context, const std::uint8_t* data, std::size_t size) = nullptr;
  bool (*flush)(void* context) = nullptr;
};

/// The job's attributes that the PJL header carries.
struct JobAttributes {
  std::string owner;
  std::string title;
  std::string holdPin;                    // empty: no hold
  std::optional<std::string> outputTray;  // OUTPUTTRAY; nullopt: no output-bin line
};

/// The filter program and the folder for the job's temporary files.
struct OutputSetup {
  std::string filter;   // ppmtovelmora
  std::string tempDir;  // where the job's private folder is made
};

class JobOutput {
 public:
  explicit JobOutput(OutputSetup setup) : setup_(std::move(setup)) {}
  JobOutput(const JobOutput&) = delete;
  JobOutput& operator=(const JobOutput&) = delete;
  ~JobOutput();  // a job still running is cancelled

  /// StartJob: begins the printer job.
  ///   rcText        - in: the job's rc file (its section names the printer).
  ///   paperInfoPath - in: the model's paper-info file.
  ///   width/height  - in: the page raster in pixels that the settings' page size has.
  [[nodiscard]] bool StartJob(const std::string& rcText, const std::string& paperInfoPath,
                              int width, int height, const JobAttributes& attributes,
                              OutputSink sink);
  [[nodiscard]] bool StartPage();
  /// SendRaster: `lines` holds whole lines (a multiple of 3 x width bytes).
  [[nodiscard]] bool SendRaster(std::span<const std::uint8_t> lines);
  /// EndPage: the page's lines must all have been sent.
  [[nodiscard]] bool EndPage();
  /// EndJob: ends the printer job (the gzip stream and the trailer) and waits for it.
  [[nodiscard]] bool EndJob();
  /// Cancel: during a page, ends the job as the filter ends a cancelled one (the pages sent,
  /// the padding, the end of the stream, the trailer); between pages, ends it after the pages
  /// sent; before the first page, sends nothing.
  [[nodiscard]] bool Cancel();

  const std::string& error() const { return error_; }
  bool printerFailed() const { return printerFailed_; }
  int pagesSent() const { return pages_; }

 private:
  bool Fail(const std::string& message);
  bool FailPrinter(const std::string& message);
  // Writes `size` bytes into the filter while passing its output on.
  bool Feed(const std::uint8_t* data, std::size_t size);
  // Reads what the filter has written, waiting at most `millis` (-1: until something).
  bool Drain(int millis);
  // Closes the filter's input (unless `keepInput`) and waits for it to end; `terminate` asks
  // it to cancel the page with SIGTERM until it does.
  bool Finish(bool terminate);
  void Kill();
  void RemoveTempDir();

  OutputSetup setup_;
  OutputSink sink_;
  std::string tempDir_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string stderrText_;
  std::size_t lineBytes_ = 0;
  int height_ = 0;
  int linesSent_ = 0;
  bool inPage_ = false;
  bool started_ = false;
  bool ended_ = false;
  int pages_ = 0;
  std::string error_;
  bool printerFailed_ = false;
};

}  // namespace velmora::app
