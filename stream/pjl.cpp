// PJL job header and trailer.
#include "stream/pjl.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/job_settings.h"

namespace velmora {
namespace {

constexpr std::string_view kUel = "\x1b%-12345X";

struct CodeName {
  int code;
  std::string_view name;
};

constexpr std::array<CodeName, 24> kPaperNames = {{
    {9, "A4\n"},
    {5, "LEGAL\n"},
    {7, "EXECUTIVE\n"},
    {11, "A5\n"},
    {61, "A5L\n"},
    {70, "A6\n"},
    {13, "B5\n"},
    {34, "JISB5\n"},
    {69, "JISB6\n"},
    {27, "DL\n"},
    {28, "C5\n"},
    {20, "COM10\n"},
    {37, "MONARCH\n"},
    {261, "P3X5\n"},
    {14, "FOLIO\n"},
    {43, "POSTCARD\n"},
    {91, "ENVYOU4\n"},
    {73, "JENVCHOU3\n"},
    {74, "A4SHORT\n"},
    {77, "SIXTEENK195X270\n"},
    {76, "SIXTEENK184X260\n"},
    {75, "ROC16K\n"},
    {78, "MEXICANLEGAL\n"},
    {79, "INDIALEGAL\n"},
}};

constexpr std::array<CodeName, 12> kMediaNames = {{
    {0, "REGULAR\n"},
    {1, "THIN\n"},
    {2, "THICK\n"},
    {3, "THICK2\n"},
    {5, "RECYCLED\n"},
    {6, "BOND\n"},
    {7, "ENVELOPES\n"},
    {8, "ENVTHIN\n"},
    {9, "ENVTHICK\n"},
    {10, "POSTCARD\n"},
    {11, "LABEL\n"},
    {12, "GLOSSY\n"},
}};

constexpr std::array<CodeName, 7> kTrayNames = {{
    {0, "AUTO\n"},
    {1, "TRAY1\n"},
    {2, "TRAY2\n"},
    {3, "TRAY3\n"},
    {4, "TRAY4\n"},
    {5, "TRAY5\n"},
    {6, "MPTRAY\n"},
}};

constexpr int kManualFeed = 7;
constexpr int kColorModeAuto = 2;
constexpr int kColorModeMono = 0;
constexpr int kColorMatchingAuto = 3;

template <std::size_t N>
std::string_view Lookup(const std::array<CodeName, N>& table, int code, std::string_view other) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return other;
}

// An attribute's value, or nullptr when it is absent or empty.
const char* Attribute(const char* value) {
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The writes of one header or trailer; after the first failure nothing more is written.
class PjlWriter {
 public:
  explicit PjlWriter(const PrinterSink& sink) : sink_(sink) {}

  void Write(std::string_view text) { Bytes(text.data(), text.size()); }

  // A submitter's value: control bytes become blanks and, when `quoted`, double quotes
  // become apostrophes. Runs of unchanged bytes are written as they stand.
  void Value(const char* value, bool quoted) {
    const char* run = value;
    const char* p = value;
    for (; *p != '\0'; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      const char* replacement = IsControl(c) ? " " : (quoted && c == '"') ? "'" : nullptr;
      if (replacement == nullptr) continue;
      Bytes(run, static_cast<std::size_t>(p - run));
      Bytes(replacement, 1);
      run = p + 1;
    }
    Bytes(run, static_cast<std::size_t>(p - run));
  }

  void QuotedLine(std::string_view prefix, const char* value) {
    Write(prefix);
    Write("\"");
    Value(value, true);
    Write("\"\n");
  }

  // "@PJL SET <name>=<value>\n" with the value as signed decimal.
  void NumberLine(const char* name, std::int16_t value) {
    char line[50];
    const int length =
        std::snprintf(line, sizeof line, "@PJL SET %s=%d\n", name, static_cast<int>(value));
    if (length > 0) Bytes(line, static_cast<std::size_t>(length));
  }

  [[nodiscard]] int status() const { return status_; }

 private:
  void Bytes(const char* data, std::size_t length) {
    if (status_ == 0) status_ = WriteOutput(sink_, data, length);
  }

  const PrinterSink& sink_;
  int status_ = 0;
};

const char* OnOff(bool on) {
  return on ? "ON\n" : "OFF\n";
}

}  // namespace

std::string_view PjlPaperName(int paperSize) {
  return Lookup(kPaperNames, paperSize, "LETTER\n");
}

std::string_view PjlMediaName(int mediaType) {
  return Lookup(kMediaNames, mediaType, "REGULAR\n");
}

std::string_view PjlSourceTray(int inputSlot) {
  if (inputSlot == kManualFeed) return {};
  return Lookup(kTrayNames, inputSlot, "AUTO\n");
}

PjlAttributes PjlAttributesFromEnvironment() {
  return PjlAttributes{std::getenv("PASSWORD"), std::getenv("OWNER"), std::getenv("TITLE"),
                       std::getenv("OUTPUTTRAY")};
}

int WritePjlHeader(const JobSettings& settings, const PjlAttributes& attributes,
                   const PrinterSink& sink) {
  PjlWriter out(sink);
  out.Write(kUel);
  out.Write("@PJL \n");

  if (const char* password = Attribute(attributes.password); password != nullptr) {
    out.Write("@PJL SET HOLD=STORE\n");
    out.Write("@PJL SET HOLDTYPE=PRIVATE\n");
    out.Write("@PJL SET HOLDKEY=");
    out.Value(password, false);
    out.Write("\n");
  } else {
    out.Write("@PJL SET HOLD=OFF\n");
  }
  if (const char* owner = Attribute(attributes.owner)) out.QuotedLine("@PJL SET USERNAME=", owner);
  if (const char* title = Attribute(attributes.title)) out.QuotedLine("@PJL SET JOBNAME=", title);
  if (const char* owner = Attribute(attributes.owner)) out.QuotedLine("@PJL SET LOGINUSER=", owner);
  if (const char* title = Attribute(attributes.title)) out.QuotedLine("@PJL JOB NAME=", title);
  out.Write("@PJL SET STRINGCODESET=UTF8");
  out.Write("\n");

  out.Write("@PJL SET PAPER=");
  out.Write(PjlPaperName(settings.paperSize));

  if (settings.colorMode == kColorModeAuto) {
    out.Write("@PJL SET RENDERMODE=COLOR\n");
    out.Write("@PJL SET COLORADAPT=ON\n");
  } else if (settings.colorMode == kColorModeMono) {
    out.Write("@PJL SET RENDERMODE=GRAYSCALE\n");
    out.Write("@PJL SET COLORADAPT=OFF\n");
  } else {
    out.Write("@PJL SET RENDERMODE=COLOR\n");
    out.Write("@PJL SET COLORADAPT=OFF\n");
  }

  // On and off name different PJL variables.
  out.Write(settings.tonerSave != 0 ? "@PJL SET ECONOMODE=ON\n" : "@PJL SET ECONOPRINT=OFF\n");
  out.Write(settings.resolution == 2 ? "@PJL SET APTMODE=ON\n" : "@PJL SET APTMODE=OFF\n");

  if (settings.duplex == 1) {
    out.Write("@PJL SET DUPLEX=ON\n");
    out.Write("@PJL SET BINDING=SHORTEDGE\n");
  } else if (settings.duplex == 2) {
    out.Write("@PJL SET DUPLEX=ON\n");
    out.Write("@PJL SET BINDING=LONGEDGE\n");
  } else {
    out.Write("@PJL SET DUPLEX=OFF\n");
  }

  out.Write("@PJL SET MEDIATYPE=");
  out.Write(PjlMediaName(settings.mediaType));

  if (settings.inputSlot == kManualFeed) {
    out.Write("@PJL SET MANUALFEED=ON\n");
  } else {
    out.Write("@PJL SET MANUALFEED=OFF\n");
    out.Write("@PJL SET SOURCETRAY=");
    out.Write(PjlSourceTray(settings.inputSlot));
  }

  if (const char* tray = Attribute(attributes.outputTray); tray != nullptr) {
    if (std::strcmp(tray, "OFF") == 0) {
      out.Write("@PJL SET OUTBIN=UPPER\n");
      out.Write("@PJL SET FINISH=NONE\n");
    } else {
      out.Write("@PJL SET OUTBIN=AUTO\n");
    }
  }

  out.Write("@PJL SET LESSPAPERCURL=");
  out.Write(OnOff(settings.improveOutput == 1));
  out.Write("@PJL SET FIXINTENSITYUP=");
  out.Write(OnOff(settings.improveOutput == 2));

  switch (settings.colorMatching) {
    case kColorMatchingAuto:
      out.Write("@PJL SET COLORMODE=AUTO\n");
      break;
    case 2:
      out.Write("@PJL SET COLORMODE=VIVID\n");
      break;
    case 1:
      out.Write("@PJL SET COLORMODE=NORMAL\n");
      break;
    default:
      out.Write("@PJL SET COLORMODE=NONE\n");
      break;
  }
  if (settings.colorMatching != kColorMatchingAuto) {
    out.Write(settings.gray != 0 ? "@PJL SET IMPROVEGRAY=ON\n" : "@PJL SET IMPROVEGRAY=OFF\n");
    out.Write(settings.enhanceBlackPrint != 0 ? "@PJL SET UCRGCRFORIMAGE=ON\n"
                                              : "@PJL SET UCRGCRFORIMAGE=OFF\n");
    out.NumberLine("BRIGHTNESS", settings.brightness);
    out.NumberLine("CONTRAST", settings.contrast);
    out.NumberLine("DENSITYRED", settings.redKey);
    out.NumberLine("DENSITYGREEN", settings.greenKey);
    out.NumberLine("DENSITYBLUE", settings.blueKey);
  }

  out.Write("@PJL SET FIDELITY=TRUE\n");
  out.Write("@PJL ENTER LANGUAGE=PWGRASTER\n");
  return out.status();
}

int WritePjlTrailer(const PjlAttributes& attributes, const PrinterSink& sink) {
  PjlWriter out(sink);
  out.Write(kUel);
  if (const char* title = Attribute(attributes.title)) out.QuotedLine("@PJL EOJ NAME=", title);
  out.Write(kUel);
  out.Write("\n");
  return out.status();
}

}  // namespace velmora
