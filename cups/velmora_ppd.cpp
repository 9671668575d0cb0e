// velmora-ppd: writes the PPD of a printer from the filter's option table, the printer's rc
// file (its name and default choices) and its paper files.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cups/ppd_writer.h"
#include "settings/rc_reader.h"
#include "src_header/kxfiletool.h"

#ifndef VELMORA_PRINTERS_DIR
#error "VELMORA_PRINTERS_DIR must name the printers folder of the filter"
#endif
#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must be the project's version"
#endif

namespace {

constexpr const char* kUsage =
    "usage: velmora-ppd -rc RCFILE -pi PAPERINFO [-inf FOLDER] [-pi-path PATH] [-filter PATH]\n"
    "                   [-o PPDFILE]\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "velmora-ppd: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rcPath;
  std::string paperInfo;
  std::string infDir;
  std::string paperInfoPath;
  std::string output;
  std::string filterPath;
  static const option kOptions[] = {{"rc", required_argument, nullptr, 'r'},
                                    {"pi", required_argument, nullptr, 'p'},
                                    {"inf", required_argument, nullptr, 'i'},
                                    {"pi-path", required_argument, nullptr, 'P'},
                                    {"filter", required_argument, nullptr, 'f'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  int opt = 0;
  while ((opt = getopt_long_only(argc, argv, "o:", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 'r':
        rcPath = optarg;
        break;
      case 'p':
        paperInfo = optarg;
        break;
      case 'i':
        infDir = optarg;
        break;
      case 'P':
        paperInfoPath = optarg;
        break;
      case 'f':
        filterPath = optarg;
        break;
      case 'o':
        output = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      default:
        std::fputs(kUsage, stderr);
        return 2;
    }
  }
  if (rcPath.empty() || paperInfo.empty() || optind != argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The rc file is read by the filter's own reader, so names and defaults are the filter's.
  if (velmora::ReadRcFile(rcPath.c_str(), &velmora::gRcInfo) != 0) {
    return Fail(rcPath + ": not a valid rc file");
  }
  velmora::ppd::PpdInput input;
  input.printerName = velmora::gRcInfo.szPrinterName;
  if (input.printerName.empty()) return Fail(rcPath + ": no [PrinterName] header");
  if (infDir.empty()) infDir = std::string(VELMORA_PRINTERS_DIR) + "/" + input.printerName + "/inf";
  if (paperInfoPath.empty()) {
    char* absolute = realpath(paperInfo.c_str(), nullptr);
    if (absolute == nullptr) return Fail(paperInfo + ": cannot be read");
    paperInfoPath = absolute;
    std::free(absolute);
  }
  input.paperInfoPath = paperInfoPath;
  input.version = VELMORA_VERSION;
  input.filterPath = filterPath;
  std::string error;
  if (!velmora::ppd::ReadPaperSizes(paperInfo, infDir, &input.sizes, &error)) return Fail(error);
  std::string ppd;
  if (!velmora::ppd::WritePpd(input, &ppd, &error)) return Fail(error);

  std::FILE* file = output.empty() ? stdout : std::fopen(output.c_str(), "w");
  if (file == nullptr) return Fail(output + ": cannot be written");
  const bool written = std::fwrite(ppd.data(), 1, ppd.size(), file) == ppd.size();
  const bool closed = output.empty() ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (!written || !closed) {
    if (!output.empty()) std::remove(output.c_str());
    return Fail((output.empty() ? std::string("standard output") : output) + ": write failed");
  }
  return 0;
}
