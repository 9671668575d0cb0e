// velmora-ppd: writes the PPD of a printer model from its model folder, found in the printers
// folders as the filter finds it; or lists the models those folders hold.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cups/media_names.h"
#include "cups/ppd_writer.h"
#include "settings/printer_description.h"
#include "settings/printers_path.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must be the project's version"
#endif

namespace {

// Two forms: write one model's PPD, or list the models.
constexpr const char* kUsage =
    "usage: velmora-ppd [-printers DIR[:DIR...]] [-model-dir DIR] [-rc RCFILE] [-filter PATH]\n"
    "                   [-o PPDFILE] MODEL\n"
    "       velmora-ppd [-printers DIR[:DIR...]] -list\n";

// Exit status 1 is used for errors; Usage() returns 2 for bad command lines.
int Fail(const std::string& message) {
  std::fprintf(stderr, "velmora-ppd: %s\n", message.c_str());
  return 1;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The models of `path`, one line each: the name and the make and model.
int ListModels(const velmora::PrintersPath& path) {
  // A model that fails to load is reported on stderr and skipped. The listing goes on, and the
  // exit status stays 0.
  for (const std::string& name : velmora::ListPrinterModels(path)) {
    velmora::PrinterDescription description;
    char error[velmora::kDescriptionErrorSize];
    if (velmora::LoadPrinterDescription(path, name, &description, error)) {
      std::printf("%s\t%s\t%s\n", name.c_str(), description.makeAndModel, description.folder);
    } else {
      std::fprintf(stderr, "velmora-ppd: %s: %s\n", name.c_str(), error);
    }
  }
  // Buffered writes can fail only on the flush, so the flush result decides the exit status.
  return std::fflush(stdout) == 0 ? 0 : Fail("standard output: write failed");
}

}  // namespace

int main(int argc, char** argv) {
  std::string printers;
  std::string modelDir;
  std::string rcPath;
  std::string output;
  std::string filterPath;
  bool list = false;
  // getopt_long_only lets the long options take a single dash, as the usage text shows; -o comes
  // from the short option string.
  static const option kOptions[] = {{"printers", required_argument, nullptr, 'p'},
                                    {"model-dir", required_argument, nullptr, 'm'},
                                    {"rc", required_argument, nullptr, 'r'},
                                    {"filter", required_argument, nullptr, 'f'},
                                    {"list", no_argument, nullptr, 'l'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  int opt = 0;
  while ((opt = getopt_long_only(argc, argv, "o:", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 'p':
        printers = optarg;
        break;
      case 'm':
        modelDir = optarg;
        break;
      case 'r':
        rcPath = optarg;
        break;
      case 'f':
        filterPath = optarg;
        break;
      case 'o':
        output = optarg;
        break;
      case 'l':
        list = true;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      // An unknown option, or an option missing its argument, ends with status 2.
      default:
        return Usage();
    }
  }
  velmora::PrintersPath path = velmora::BuiltInPrintersPath();
  if (!printers.empty() && !path.Parse(printers)) {
    return Fail("-printers " + printers +
                ": not a colon-separated list of at most 8 absolute folders");
  }
  // -list takes no operands.
  if (list) return optind == argc ? ListModels(path) : Usage();
  const std::string model = optind < argc ? argv[optind] : "";
  // The model operand may be left out only when -model-dir is given, and one operand at most is
  // allowed. "-model-dir D" passes, while a bare call or "A B" fails.
  if (optind + (model.empty() ? 0 : 1) != argc || (model.empty() && modelDir.empty())) {
    return Usage();
  }

  // The model, read as the filter reads it.
  velmora::PrinterDescription description;
  char error[velmora::kDescriptionErrorSize];
  // -model-dir reads that one folder directly instead of searching the printers folders.
  const bool loaded = modelDir.empty()
                          ? velmora::LoadPrinterDescription(path, model, &description, error)
                          : velmora::LoadModelFolder(modelDir, &description, error);
  if (!loaded) return Fail(error);
  // When both are given, the folder must hold the named model.
  if (!model.empty() && model != description.name) {
    return Fail(modelDir + " holds the model " + description.name + ", not " + model);
  }
  if (!rcPath.empty() && !velmora::ReadDefaults(&description, rcPath.c_str(), error)) {
    return Fail(error);
  }
  // Must run before WritePpd, which expects the page sizes to be named already.
  velmora::cups::NamePageSizes(&description);

  velmora::ppd::PpdInput input;
  input.description = &description;
  input.printersPath = std::string(path.text());
  input.version = VELMORA_VERSION;
  input.filterPath = filterPath;
  std::string ppd;
  std::vector<std::string> leftOut;
  std::string reason;
  if (!velmora::ppd::WritePpd(input, &ppd, &leftOut, &reason)) return Fail(reason);
  // Page sizes left out produce warnings only; the PPD is still written.
  for (const std::string& line : leftOut)
    std::fprintf(stderr, "velmora-ppd: warning: page size %s; the PPD leaves it out\n",
                 line.c_str());

  // The file is opened only once the PPD text is complete, so an earlier failure never creates or
  // truncates it.
  std::FILE* file = output.empty() ? stdout : std::fopen(output.c_str(), "w");
  if (file == nullptr) return Fail(output + ": cannot be written");
  const bool written = std::fwrite(ppd.data(), 1, ppd.size(), file) == ppd.size();
  // Standard output is flushed, not closed; an output file is closed so that late write errors
  // show up.
  const bool closed = output.empty() ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (!written || !closed) {
    // A partly written file is removed, so no incomplete PPD remains.
    if (!output.empty()) std::remove(output.c_str());
    return Fail((output.empty() ? std::string("standard output") : output) + ": write failed");
  }
  return 0;
}
