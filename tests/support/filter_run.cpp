// Whole printer jobs for the tests.
#include "tests/support/filter_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "raster/page_encoder.h"
#include "raster/page_header.h"
#include "settings/model_file.h"

extern char** environ;

namespace velmora::test {
namespace {

// Every job variable in kJobEnvironment is first marked for removal, and then `env` overrides the
// marks. Inherited entries whose names appear in the map are dropped, and the map's entries with
// values are appended. A nullopt in `env` therefore deletes a variable. For example, an inherited
// FOO=0 with env {FOO: "1"} ends as FOO=1 alone.
std::vector<std::string> ChildEnvironment(const Environment& env) {
  Environment changes;
  for (const std::string& name : kJobEnvironment)
    changes[name] = std::nullopt;
  for (const auto& [name, value] : env)
    changes[name] = value;
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry without '=' uses its whole text as the name, because find returns npos and substr
    // then takes everything.
    if (changes.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value.has_value()) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers point into the strings' own buffers, so `texts` must outlive them and stay
// unchanged until execve. The trailing null ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Any file in /tmp with the prefix counts, whichever process made it.
std::vector<std::string> SpoolFilesLeft() {
  std::vector<std::string> found;
  DIR* dir = ::opendir("/tmp");
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with(kSpoolNamePrefix)) found.push_back("/tmp/" + name);
  }
  ::closedir(dir);
  return found;
}

void ExpectNoSpoolFileLeft() {
  const std::vector<std::string> left = SpoolFilesLeft();
  // gtest evaluates the streamed message only when the expectation fails, so front() is reached
  // only when there is at least one entry.
  EXPECT_TRUE(left.empty()) << left.size() << " spool files left, e.g. " << left.front();
  for (const std::string& path : left)
    ::unlink(path.c_str());
}

FilterRun RunFilter(const std::vector<std::string>& args, const std::string& input,
                    const Environment& env) {
  ProcessOptions options;
  options.args = args;
  options.env = env;
  RunningProcess process(FilterProgram(), options);
  FilterRun run;
  run.pid = process.pid();
  process.Write(input);
  // Wait first closes the child's input, so the filter sees end of file after `input`. The spool
  // scan runs only after the child has been reaped.
  run.result = process.Wait(options.timeoutSeconds);
  run.leftSpoolFiles = SpoolFilesLeft();
  return run;
}

FilterRun RunJob(const TestPrinter& printer, const std::string& input, const Environment& env) {
  return RunFilter(printer.Args(), input, env);
}

FilterRun RunFilterControlled(const std::vector<std::string>& args, const std::string& input,
                              const Environment& env, const ChildSetup& setup) {
  // Input comes from a file in a scratch folder rather than a pipe. The scratch folder is removed
  // once the output has been read.
  const std::string scratch = MakeScratchDir("child");
  const std::string inPath = scratch + "/stdin";
  const std::string outPath = setup.stdoutPath.empty() ? scratch + "/stdout" : setup.stdoutPath;
  const std::string errPath = scratch + "/stderr";
  WriteFile(inPath, input);

  std::vector<std::string> argTexts = {FilterProgram()};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = ChildEnvironment(env);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);

  // The go pipe holds the child between fork and exec: it reads one byte before it opens anything,
  // so beforeStart sees the final process id before the filter runs. O_CLOEXEC keeps the read end
  // from reaching the filter.
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(go[1]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(125);  // the test gave up before the start
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 126 marks a child that could not open its three files, 125 a child that was never
    // started, and 127 a failed execve.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // inChild runs after the descriptors are in place and the signal state is reset, so it acts on
    // what the filter will inherit.
    if (setup.inChild) setup.inChild();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(go[0]);
  if (setup.beforeStart) setup.beforeStart(pid);
  const char start = 1;
  // The write fails when the child is already gone; the status is then not the filter's (see the
  // exit code below).
  const bool started = ::write(go[1], &start, 1) == 1;
  ::close(go[1]);

  FilterRun run;
  run.pid = pid;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(setup.timeoutSeconds);
  // The child is polled every 5 ms rather than waited for, so that the deadline can kill it; a
  // killed child is then reaped with a blocking wait.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > end) {
      run.result.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) {
    // When the start byte was never delivered, the child's own 125 is reported as -1.
    run.result.exitCode = started ? WEXITSTATUS(status) : -1;
  } else if (WIFSIGNALED(status)) {
    run.result.termSignal = WTERMSIG(status);
  }
  run.result.err = ReadFile(errPath);
  // Output sent to setup.stdoutPath is left in place for the test; only the scratch copy is read
  // back.
  if (setup.stdoutPath.empty()) run.result.out = ReadFile(outPath);
  run.leftSpoolFiles = SpoolFilesLeft();
  RemoveTree(scratch);
  return run;
}

// The checks run in order, and the first one that fails is reported. A timed-out run is reported
// as a time-out even if it also has an exit status.
testing::AssertionResult PrintedJob(const FilterRun& run, PrinterJob* job) {
  const ProcessResult& result = run.result;
  if (result.timedOut) return testing::AssertionFailure() << "the filter timed out";
  if (result.exitCode != 0) {
    return testing::AssertionFailure() << "exit status " << result.exitCode << " (signal "
                                       << result.termSignal << "), stderr:\n"
                                       << result.err;
  }
  const std::string_view err = result.err;
  // The ready line must be the very last bytes on standard error, including its newline.
  if (err.size() < kReadyLine.size() || err.substr(err.size() - kReadyLine.size()) != kReadyLine) {
    return testing::AssertionFailure() << "stderr does not end with the ready line:\n" << err;
  }
  if (!run.leftSpoolFiles.empty()) {
    return testing::AssertionFailure() << "spool file left: " << run.leftSpoolFiles.front();
  }
  std::string error;
  if (!SplitPrinterJob(result.out, job, &error)) {
    return testing::AssertionFailure() << "cannot split the printer job: " << error;
  }
  return testing::AssertionSuccess();
}

// The sizes are narrowed to 16 bits, so each must fit in int16_t (up to 32767). Fields not set
// here stay zero.
JobSettings RasterSettings(const PaperSize& paper, int colorMode) {
  JobSettings settings = {};
  settings.paperWidth = static_cast<std::int16_t>(paper.paperWidth);
  settings.paperHeight = static_cast<std::int16_t>(paper.paperHeight);
  settings.pixelWidth = static_cast<std::int16_t>(paper.pixelWidth);
  settings.pixelHeight = static_cast<std::int16_t>(paper.pixelHeight);
  settings.bytesPerLine = 3 * paper.pixelWidth;
  settings.colorMode = static_cast<std::int16_t>(colorMode);
  settings.dotsPerInch = kDefaultResolution;
  return settings;
}

std::string PageRecords(const JobSettings& settings, const std::string& raster) {
  char* data = nullptr;
  std::size_t size = 0;
  // open_memstream collects the encoder's FILE output in a growing heap buffer.
  std::FILE* out = ::open_memstream(&data, &size);
  if (out == nullptr) throw std::runtime_error("open_memstream failed");
  const EncodeStatus status = EncodePage(
      settings, {reinterpret_cast<const std::uint8_t*>(raster.data()), raster.size()}, out);
  // `data` and `size` are final only after fclose, so the copy is made after it. The buffer is
  // freed before the status check, so a failed encode does not leave it allocated.
  std::fclose(out);
  std::string records(data, size);
  std::free(data);
  if (status != EncodeStatus::kOk) throw std::runtime_error("EncodePage failed");
  return records;
}

// Every page uses the same header. An empty `rasters` list gives just "RaS2".
std::string ExpectedRasterStream(const JobSettings& settings,
                                 const std::vector<std::string>& rasters) {
  const PageHeader header = BuildPageHeader(settings);
  std::string stream = "RaS2";
  for (const std::string& raster : rasters) {
    stream.append(reinterpret_cast<const char*>(header.data()), header.size());
    stream += PageRecords(settings, raster);
  }
  return stream;
}

}  // namespace velmora::test
