// The job record of a test printer.
#include "tests/support/printer_settings.h"

#include "src_header/kxfiletool.h"

namespace velmora::test {

int LoadPrinterSettings(const TestPrinter& printer, JobSettings* settings) {
  gRcInfo = kDefaultRcInfo;
  *settings = JobSettings{};
  settings->input = stdin;
  settings->paperInfoPath = printer.paperInfoPath().c_str();
  settings->rcPath = printer.rcPath().c_str();
  return LoadJobSettings(settings);
}

}  // namespace velmora::test
