// The job record of a test printer.
#include "tests/support/printer_settings.h"

#include "src_header/kxfiletool.h"

namespace velmora::test {

int LoadPrinterSettings(const TestPrinter& printer, JobSettings* settings) {
  gRcInfo = kDefaultRcInfo;
  *settings = JobSettings{};
  settings->input = stdin;
  // The record keeps raw pointers into `printer`'s strings, so `printer` must outlive any use of
  // `settings`.
  settings->paperInfoPath = printer.paperInfoPath().c_str();
  settings->rcPath = printer.rcPath().c_str();
  return LoadJobSettings(settings);
}

// The names match the member names, so a test can report which field of two records differs by
// walking this table.
const std::vector<std::pair<const char*, SettingsField>> kSettingsFields = {
    {"mediaType", &JobSettings::mediaType},
    {"resolution", &JobSettings::resolution},
    {"paperSize", &JobSettings::paperSize},
    {"paperWidth", &JobSettings::paperWidth},
    {"paperHeight", &JobSettings::paperHeight},
    {"pixelWidth", &JobSettings::pixelWidth},
    {"pixelHeight", &JobSettings::pixelHeight},
    {"inputSlot", &JobSettings::inputSlot},
    {"copies", &JobSettings::copies},
    {"colorMode", &JobSettings::colorMode},
    {"collate", &JobSettings::collate},
    {"colorMatching", &JobSettings::colorMatching},
    {"enhanceBlackPrint", &JobSettings::enhanceBlackPrint},
    {"improveOutput", &JobSettings::improveOutput},
    {"brightness", &JobSettings::brightness},
    {"contrast", &JobSettings::contrast},
    {"redKey", &JobSettings::redKey},
    {"greenKey", &JobSettings::greenKey},
    {"blueKey", &JobSettings::blueKey},
    {"duplex", &JobSettings::duplex},
    {"tonerSave", &JobSettings::tonerSave},
    {"gray", &JobSettings::gray},
    {"skipBlank", &JobSettings::skipBlank},
};

}  // namespace velmora::test
