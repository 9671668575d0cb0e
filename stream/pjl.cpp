// PJL job header and trailer.
#include "stream/pjl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "settings/job_settings.h"
#include "settings/printer_options.h"
#include "src_header/kxfiletool.h"
#include "stream/printer_stream.h"

namespace velmora {
namespace {

// The universal exit sequence: it opens the header and is written twice in the trailer, once
// before and once after the EOJ line.
constexpr std::string_view kUel = "\x1b%-12345X";

// An attribute's value, or nullptr when it is absent or empty.
const char* Attribute(const char* value) {
  // Null and empty are treated alike, so an unset variable and one set to "" both leave their PJL
  // lines out.
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Only 0x00 to 0x1F and DEL count; the unsigned byte keeps 0x80 and above out of this test, so
// UTF-8 values, which the header declares with STRINGCODESET=UTF8, pass through unchanged.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The writes of one header or trailer; after the first failure nothing more is written.
class PjlWriter {
 public:
  // Only a reference to the sink is kept, so the sink must outlive the writer; every write goes
  // through Bytes and the first failure stops all later ones.
  explicit PjlWriter(const PrinterSink& sink) : sink_(sink) {}

  void Write(std::string_view text) { Bytes(text.data(), text.size()); }

  // A submitter's value: control bytes become blanks and, when `quoted`, double quotes
  // become apostrophes. Runs of unchanged bytes are written as they stand.
  void Value(const char* value, bool quoted) {
    // `run` marks the start of the bytes not yet written. For the quoted value a"b the writes are
    // "a", then "'", then "b".
    const char* run = value;
    const char* p = value;
    for (; *p != '\0'; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      const char* replacement = IsControl(c) ? " " : (quoted && c == '"') ? "'" : nullptr;
      if (replacement == nullptr) continue;
      // The pending run can be empty when two replaced bytes are adjacent; WriteOutput writes
      // nothing for a length of 0.
      Bytes(run, static_cast<std::size_t>(p - run));
      Bytes(replacement, 1);
      run = p + 1;
    }
    // The tail after the last replaced byte, or the whole value when nothing was replaced.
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
    // The int16 value is widened to int for %d, so -5 gives "@PJL SET <name>=-5" and a newline.
    char line[50];
    const int length =
        std::snprintf(line, sizeof line, "@PJL SET %s=%d\n", name, static_cast<int>(value));
    // A negative snprintf result writes nothing and leaves the status unchanged.
    if (length > 0) Bytes(line, static_cast<std::size_t>(length));
  }

  [[nodiscard]] int status() const { return status_; }

 private:
  void Bytes(const char* data, std::size_t length) {
    // The first failing write's error number is kept and every later write is skipped, so a header
    // stops at its first failure.
    if (status_ == 0) status_ = WriteOutput(sink_, data, length);
  }

  const PrinterSink& sink_;
  int status_ = 0;
};

}  // namespace

PjlAttributes PjlAttributesFromEnvironment() {
  // getenv gives nullptr for an unset variable; the pointers are not copied and refer to the
  // environment itself.
  return PjlAttributes{std::getenv("PASSWORD"), std::getenv("OWNER"), std::getenv("TITLE"),
                       std::getenv("OUTPUTTRAY")};
}

int WritePjlHeader(const JobSettings& settings, const PjlAttributes& attributes,
                   const PrinterSink& sink) {
  PjlWriter out(sink);
  out.Write(kUel);
  out.Write("@PJL \n");

  // The hold key is written unquoted, so only control bytes are replaced; double quotes stay as
  // they are.
  if (const char* password = Attribute(attributes.password); password != nullptr) {
    out.Write("@PJL SET HOLD=STORE\n");
    out.Write("@PJL SET HOLDTYPE=PRIVATE\n");
    out.Write("@PJL SET HOLDKEY=");
    out.Value(password, false);
    out.Write("\n");
  } else {
    out.Write("@PJL SET HOLD=OFF\n");
  }
  // Owner and title each appear twice: USERNAME, JOBNAME, LOGINUSER, then JOB NAME, each only when
  // the attribute is present.
  if (const char* owner = Attribute(attributes.owner)) out.QuotedLine("@PJL SET USERNAME=", owner);
  if (const char* title = Attribute(attributes.title)) out.QuotedLine("@PJL SET JOBNAME=", title);
  if (const char* owner = Attribute(attributes.owner)) out.QuotedLine("@PJL SET LOGINUSER=", owner);
  if (const char* title = Attribute(attributes.title)) out.QuotedLine("@PJL JOB NAME=", title);
  out.Write("@PJL SET STRINGCODESET=UTF8");
  out.Write("\n");

  // The settings: each option's choice names its own lines (settings/printer_options.h).
  out.Write(PjlLines(Row::kPageSize, settings.paperSize));
  out.Write(PjlLines(Row::kMonoColor, settings.colorMode));
  out.Write(PjlLines(Row::kTonerSaveMode, settings.tonerSave));
  out.Write(PjlLines(Row::kResolution, settings.resolution));
  out.Write(PjlLines(Row::kDuplex, settings.duplex));
  out.Write(PjlLines(Row::kMediaType, settings.mediaType));
  out.Write(PjlLines(Row::kInputSlot, settings.inputSlot));

  if (const char* tray = Attribute(attributes.outputTray); tray != nullptr) {
    // The comparison is exact and case-sensitive: only "OFF" chooses the upper bin without
    // finishing, any other present value gives AUTO, and an absent attribute writes no OUTBIN
    // line.
    if (std::strcmp(tray, "OFF") == 0) {
      out.Write("@PJL SET OUTBIN=UPPER\n");
      out.Write("@PJL SET FINISH=NONE\n");
    } else {
      out.Write("@PJL SET OUTBIN=AUTO\n");
    }
  }

  out.Write(PjlLines(Row::kImproveOutput, settings.improveOutput));
  out.Write(PjlLines(Row::kColorMatching, settings.colorMatching));
  // Automatic colour matching leaves gray, black and the colour adjustments to the printer.
  if (settings.colorMatching != kColorMatchingAuto) {
    out.Write(PjlLines(Row::kGray, settings.gray));
    out.Write(PjlLines(Row::kEnhanceBlackPrint, settings.enhanceBlackPrint));
    // The five adjustments are written in this order, each as a number line named by its row's
    // pjlNumber.
    for (const auto& [row, value] :
         {std::pair{Row::kBrightness, settings.brightness},
          std::pair{Row::kContrast, settings.contrast}, std::pair{Row::kRedKey, settings.redKey},
          std::pair{Row::kGreenKey, settings.greenKey},
          std::pair{Row::kBlueKey, settings.blueKey}}) {
      out.NumberLine(OptionOfRow(row).pjlNumber, value);
    }
  }

  out.Write("@PJL SET FIDELITY=TRUE\n");
  // The header always ends here; the gzip stream follows this line directly.
  out.Write("@PJL ENTER LANGUAGE=PWGRASTER\n");
  return out.status();
}

int WritePjlTrailer(const PjlAttributes& attributes, const PrinterSink& sink) {
  PjlWriter out(sink);
  out.Write(kUel);
  // EOJ NAME is written only when a title is present; the surrounding UEL and LF are always
  // written.
  if (const char* title = Attribute(attributes.title)) out.QuotedLine("@PJL EOJ NAME=", title);
  out.Write(kUel);
  out.Write("\n");
  return out.status();
}

}  // namespace velmora
