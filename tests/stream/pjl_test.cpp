// PJL job header and trailer, keyed on what the printer is told: an rc line of a test printer
// goes in through LoadJobSettings, the PJL lines that the option value stands for come out of
// WritePjlHeader. Also the values no rc file can give (they fall to the default line), the job
// attributes as the filter takes them from the environment (hold password, owner, title,
// output tray) with the neutralising of control bytes and quotes in them, the trailer with
// and without a title, and the status of every writer on a sink that fails.
#include "stream/pjl.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/job_settings.h"
#include "src_header/kxfiletool.h"
#include "stream/printer_stream.h"
#include "tests/support/filter_run.h"
#include "tests/support/printer_settings.h"
#include "tests/support/raster_decode.h"
#include "tests/support/test_printer.h"

namespace velmora {
namespace {

using test::kDefaultPjlHeader;
using test::kPlainTrailer;
using test::PaperSize;
using test::TestPrinter;

const std::string kUel(test::kUel);

const char* const kAttributes[] = {"PASSWORD", "OWNER", "TITLE", "OUTPUTTRAY"};

// `text` with its one occurrence of `from` replaced by `to` (empty when `from` is missing or
// occurs more than once).
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return "";
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// Collects what the header and trailer writers put on the printer stream.
class PjlTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kAttributes)
      ::unsetenv(name);
    stream_ = ::open_memstream(&data_, &size_);
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    std::fclose(stream_);
    std::free(data_);
    for (const char* name : kAttributes)
      ::unsetenv(name);
    gRcInfo = kDefaultRcInfo;
  }

  // The job record of a test printer whose rc file holds `rcLines` and whose paper files
  // describe the paper `paper`.
  static JobSettings SettingsOf(const std::vector<std::string>& rcLines,
                                const std::string& paper = "A4") {
    PaperSize size;
    size.name = paper;
    TestPrinter printer(rcLines, {size});
    JobSettings settings{};
    EXPECT_EQ(test::LoadPrinterSettings(printer, &settings), 0) << "the test printer's files";
    settings.paperInfoPath = nullptr;  // the printer's files are gone with it
    settings.rcPath = nullptr;
    return settings;
  }

  // What was written since the last call.
  std::string Take() {
    std::fflush(stream_);
    std::string text(data_ + taken_, size_ - taken_);
    taken_ = size_;
    return text;
  }

  // The header and trailer for the attributes the environment gives now.
  std::string Header(const JobSettings& settings) {
    EXPECT_EQ(WritePjlHeader(settings, PjlAttributesFromEnvironment(), StdioSink(stream_)), 0);
    return Take();
  }
  std::string Trailer() {
    EXPECT_EQ(WritePjlTrailer(PjlAttributesFromEnvironment(), StdioSink(stream_)), 0);
    return Take();
  }

  std::FILE* stream_ = nullptr;

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t taken_ = 0;
};

TEST_F(PjlTest, NoEnvironmentGivesThePlainHeaderAndTheNineteenByteTrailer) {
  EXPECT_EQ(Header(SettingsOf({})), kDefaultPjlHeader);
  const std::string trailer = Trailer();
  EXPECT_EQ(trailer, kPlainTrailer);
  EXPECT_EQ(trailer, kUel + kUel + "\n");
  EXPECT_EQ(trailer.size(), 19u);
}

// --- rc lines ----------------------------------------------------------------------------

// The rc lines of a test printer, and the PJL lines that replace the default header's lines
// for the options they set.
struct RcCase {
  std::vector<std::string> rcLines;
  std::string from;          // the lines of the default header that the options govern
  std::string to;            // what the printer must be told instead
  std::string paper = "A4";  // the paper the printer's paper files describe
};

void PrintTo(const RcCase& c, std::ostream* os) {
  for (const std::string& line : c.rcLines)
    *os << "\"" << line << "\" ";
}

const std::string kPaperA4 = "@PJL SET PAPER=A4\n";
const std::string kMediaRegular = "@PJL SET MEDIATYPE=REGULAR\n";
const std::string kSourceAuto = "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n";
const std::string kRenderAuto = "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=ON\n";
const std::string kTonerSaveOff = "@PJL SET ECONOPRINT=OFF\n";
const std::string kFine = "@PJL SET APTMODE=ON\n";
const std::string kSimplex = "@PJL SET DUPLEX=OFF\n";
const std::string kImproveOff = "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=OFF\n";
const std::string kMatchingAuto = "@PJL SET COLORMODE=AUTO\n";

// The seven adjustment lines that follow every colour matching but Auto, with every
// adjustment at its default.
const std::string kDefaultAdjustments =
    "@PJL SET IMPROVEGRAY=OFF\n@PJL SET UCRGCRFORIMAGE=OFF\n@PJL SET BRIGHTNESS=0\n"
    "@PJL SET CONTRAST=0\n@PJL SET DENSITYRED=0\n@PJL SET DENSITYGREEN=0\n"
    "@PJL SET DENSITYBLUE=0\n";

std::vector<RcCase> PaperCases() {
  // PageSize value, paper name the printer knows it by.
  const std::vector<std::pair<std::string, std::string>> papers = {
      {"A4", "A4"},
      {"Letter", "LETTER"},
      {"Legal", "LEGAL"},
      {"Executive", "EXECUTIVE"},
      {"A5", "A5"},
      {"PRA5Rotated", "A5L"},
      {"A6", "A6"},
      {"ISOB5", "B5"},
      {"JISB5", "JISB5"},
      {"JISB6", "JISB6"},
      {"EnvDL", "DL"},
      {"EnvC5", "C5"},
      {"Env10", "COM10"},
      {"EnvMonarch", "MONARCH"},
      {"Kx3x5", "P3X5"},
      {"FanFoldGermanLegal", "FOLIO"},
      {"Postcard", "POSTCARD"},
      {"EnvYou4", "ENVYOU4"},
      {"EnvChou3", "JENVCHOU3"},
      {"210x270mm", "A4SHORT"},
      {"195x270mm", "SIXTEENK195X270"},
      {"184x260mm", "SIXTEENK184X260"},
      {"197x273mm", "ROC16K"},
      {"MexicanLegal", "MEXICANLEGAL"},
      {"IndianLegal", "INDIALEGAL"},
  };
  std::vector<RcCase> cases;
  for (const auto& [value, name] : papers) {
    cases.push_back({{"PageSize=" + value}, kPaperA4, "@PJL SET PAPER=" + name + "\n", value});
  }
  return cases;
}

std::vector<RcCase> MediaCases() {
  const std::vector<std::pair<std::string, std::string>> media = {
      {"Plain", "REGULAR"},
      {"Thin", "THIN"},
      {"Thick", "THICK"},
      {"Thicker", "THICK2"},
      {"BOND", "BOND"},
      {"Recycled", "RECYCLED"},
      {"Env", "ENVELOPES"},
      {"EnvThin", "ENVTHIN"},
      {"EnvThick", "ENVTHICK"},
      {"PostCard", "POSTCARD"},
      {"Label", "LABEL"},
      {"Glossy", "GLOSSY"},
      // Not value names of MediaType: the default stays.
      {"Postcard", "REGULAR"},
      {"Bond", "REGULAR"},
  };
  std::vector<RcCase> cases;
  for (const auto& [value, name] : media) {
    cases.push_back({{"MediaType=" + value}, kMediaRegular, "@PJL SET MEDIATYPE=" + name + "\n"});
  }
  return cases;
}

std::vector<RcCase> SourceCases() {
  const std::vector<std::pair<std::string, std::string>> trays = {
      {"AutoSelect", "AUTO"}, {"Tray1", "TRAY1"}, {"Tray2", "TRAY2"},   {"Tray3", "TRAY3"},
      {"Tray4", "TRAY4"},     {"Tray5", "TRAY5"}, {"MPTray", "MPTRAY"},
  };
  std::vector<RcCase> cases;
  for (const auto& [value, name] : trays) {
    cases.push_back({{"InputSlot=" + value},
                     kSourceAuto,
                     "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=" + name + "\n"});
  }
  // Manual feed has no source tray.
  cases.push_back({{"InputSlot=Manual"}, kSourceAuto, "@PJL SET MANUALFEED=ON\n"});
  return cases;
}

std::vector<RcCase> OtherCases() {
  return {
      {{"KXMonoColor=Auto"}, kRenderAuto, kRenderAuto},
      {{"KXMonoColor=FullColor"},
       kRenderAuto,
       "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=OFF\n"},
      {{"KXMonoColor=Mono"},
       kRenderAuto,
       "@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET COLORADAPT=OFF\n"},
      // On and off name different PJL variables.
      {{"TonerSaveMode=OFF"}, kTonerSaveOff, kTonerSaveOff},
      {{"TonerSaveMode=ON"}, kTonerSaveOff, "@PJL SET ECONOMODE=ON\n"},
      {{"KXResolution=Fine"}, kFine, kFine},
      {{"KXResolution=Normal"}, kFine, "@PJL SET APTMODE=OFF\n"},
      {{"KXDuplex=None"}, kSimplex, kSimplex},
      {{"KXDuplex=DuplexTumble"}, kSimplex, "@PJL SET DUPLEX=ON\n@PJL SET BINDING=SHORTEDGE\n"},
      {{"KXDuplex=DuplexNoTumble"}, kSimplex, "@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n"},
      {{"KXImproveOutput=OFF"}, kImproveOff, kImproveOff},
      {{"KXImproveOutput=KXLessPaperCurl"},
       kImproveOff,
       "@PJL SET LESSPAPERCURL=ON\n@PJL SET FIXINTENSITYUP=OFF\n"},
      {{"KXImproveOutput=KXFixIntensity"},
       kImproveOff,
       "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=ON\n"},
      // Automatic colour matching leaves the adjustments to the printer.
      {{"KXColorMatching=Auto", "KXGray=ON", "KXEnhanceBlkPrt=ON", "Brightness=-5"},
       kMatchingAuto,
       kMatchingAuto},
      {{"KXColorMatching=Vivid"},
       kMatchingAuto,
       "@PJL SET COLORMODE=VIVID\n" + kDefaultAdjustments},
      {{"KXColorMatching=Normal"},
       kMatchingAuto,
       "@PJL SET COLORMODE=NORMAL\n" + kDefaultAdjustments},
      {{"KXColorMatching=None"}, kMatchingAuto, "@PJL SET COLORMODE=NONE\n" + kDefaultAdjustments},
      {{"KXColorMatching=Normal", "KXGray=ON", "KXEnhanceBlkPrt=ON", "Brightness=-5", "Contrast=12",
        "RedKey=-32768", "GreenKey=32767", "BlueKey=-1"},
       kMatchingAuto,
       "@PJL SET COLORMODE=NORMAL\n@PJL SET IMPROVEGRAY=ON\n@PJL SET UCRGCRFORIMAGE=ON\n"
       "@PJL SET BRIGHTNESS=-5\n@PJL SET CONTRAST=12\n@PJL SET DENSITYRED=-32768\n"
       "@PJL SET DENSITYGREEN=32767\n@PJL SET DENSITYBLUE=-1\n"},
      // Numbers are kept as their low 16 bits, which the header shows signed.
      {{"KXColorMatching=None", "Brightness=40000", "Contrast=65535", "RedKey=70000"},
       kMatchingAuto,
       "@PJL SET COLORMODE=NONE\n@PJL SET IMPROVEGRAY=OFF\n@PJL SET UCRGCRFORIMAGE=OFF\n"
       "@PJL SET BRIGHTNESS=-25536\n@PJL SET CONTRAST=-1\n@PJL SET DENSITYRED=4464\n"
       "@PJL SET DENSITYGREEN=0\n@PJL SET DENSITYBLUE=0\n"},
      // Options that the printer is not told about.
      {{"Copies=7", "Collate=ON", "KXReverse=ON", "Saturation=50", "KXSkipBlank=ON",
        "Language=canada"},
       kDefaultPjlHeader,
       kDefaultPjlHeader},
      // Everything at once: each option writes its own lines, in the header's order.
      {{"PageSize=Legal", "KXMonoColor=Mono", "TonerSaveMode=ON", "KXResolution=Normal",
        "KXDuplex=DuplexNoTumble", "MediaType=Thick", "InputSlot=Tray2",
        "KXImproveOutput=KXFixIntensity", "KXColorMatching=Vivid", "Contrast=3"},
       kPaperA4 + kRenderAuto + kTonerSaveOff + kFine + kSimplex + kMediaRegular + kSourceAuto +
           kImproveOff + kMatchingAuto,
       "@PJL SET PAPER=LEGAL\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET COLORADAPT=OFF\n"
       "@PJL SET ECONOMODE=ON\n@PJL SET APTMODE=OFF\n@PJL SET DUPLEX=ON\n"
       "@PJL SET BINDING=LONGEDGE\n@PJL SET MEDIATYPE=THICK\n@PJL SET MANUALFEED=OFF\n"
       "@PJL SET SOURCETRAY=TRAY2\n@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=ON\n"
       "@PJL SET COLORMODE=VIVID\n@PJL SET IMPROVEGRAY=OFF\n@PJL SET UCRGCRFORIMAGE=OFF\n"
       "@PJL SET BRIGHTNESS=0\n@PJL SET CONTRAST=3\n@PJL SET DENSITYRED=0\n"
       "@PJL SET DENSITYGREEN=0\n@PJL SET DENSITYBLUE=0\n",
       "Legal"},
  };
}

class PjlRcTest : public PjlTest, public testing::WithParamInterface<RcCase> {};

TEST_P(PjlRcTest, TellsThePrinterWhatTheRcLineChose) {
  const RcCase& c = GetParam();
  const std::string expected = Replaced(kDefaultPjlHeader, c.from, c.to);
  ASSERT_FALSE(expected.empty()) << "the case's lines are not in the default header once";
  EXPECT_EQ(Header(SettingsOf(c.rcLines, c.paper)), expected);
  EXPECT_EQ(Trailer(), kPlainTrailer);
}

INSTANTIATE_TEST_SUITE_P(PageSize, PjlRcTest, testing::ValuesIn(PaperCases()));
INSTANTIATE_TEST_SUITE_P(MediaType, PjlRcTest, testing::ValuesIn(MediaCases()));
INSTANTIATE_TEST_SUITE_P(InputSlot, PjlRcTest, testing::ValuesIn(SourceCases()));
INSTANTIATE_TEST_SUITE_P(OtherOptions, PjlRcTest, testing::ValuesIn(OtherCases()));

// --- Values that no rc file gives --------------------------------------------------------

// A job record field set to a value outside its option's choices: the header falls to the
// line for "any other value".
struct OutsideCase {
  const char* label;
  std::int16_t JobSettings::*field;
  std::int16_t value;
  std::string from;  // in the default header
  std::string to;
};

void PrintTo(const OutsideCase& c, std::ostream* os) {
  *os << c.label << " " << c.value;
}

class PjlOutsideValueTest : public PjlTest, public testing::WithParamInterface<OutsideCase> {};

TEST_P(PjlOutsideValueTest, FallsToTheDefaultLine) {
  const OutsideCase& c = GetParam();
  JobSettings settings = SettingsOf({});
  settings.*c.field = c.value;
  const std::string expected = Replaced(kDefaultPjlHeader, c.from, c.to);
  ASSERT_FALSE(expected.empty()) << "the case's lines are not in the default header once";
  EXPECT_EQ(Header(settings), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PjlOutsideValueTest,
    testing::Values(
        OutsideCase{"paperSize", &JobSettings::paperSize, 0, kPaperA4, "@PJL SET PAPER=LETTER\n"},
        OutsideCase{"paperSize", &JobSettings::paperSize, 12345, kPaperA4,
                    "@PJL SET PAPER=LETTER\n"},
        OutsideCase{"mediaType", &JobSettings::mediaType, 4, kMediaRegular, kMediaRegular},
        OutsideCase{"mediaType", &JobSettings::mediaType, 13, kMediaRegular, kMediaRegular},
        OutsideCase{"mediaType", &JobSettings::mediaType, -1, kMediaRegular, kMediaRegular},
        OutsideCase{"mediaType", &JobSettings::mediaType, 32767, kMediaRegular, kMediaRegular},
        OutsideCase{"inputSlot", &JobSettings::inputSlot, 8, kSourceAuto, kSourceAuto},
        OutsideCase{"inputSlot", &JobSettings::inputSlot, -3, kSourceAuto, kSourceAuto},
        OutsideCase{"colorMode", &JobSettings::colorMode, 5, kRenderAuto,
                    "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=OFF\n"},
        OutsideCase{"tonerSave", &JobSettings::tonerSave, 2, kTonerSaveOff,
                    "@PJL SET ECONOMODE=ON\n"},
        OutsideCase{"resolution", &JobSettings::resolution, 0, kFine, "@PJL SET APTMODE=OFF\n"},
        OutsideCase{"duplex", &JobSettings::duplex, 3, kSimplex, kSimplex},
        OutsideCase{"improveOutput", &JobSettings::improveOutput, 3, kImproveOff, kImproveOff},
        OutsideCase{"colorMatching", &JobSettings::colorMatching, 9, kMatchingAuto,
                    "@PJL SET COLORMODE=NONE\n" + kDefaultAdjustments}));

// --- Environment -------------------------------------------------------------------------

struct EnvironmentCase {
  std::string label;
  std::vector<std::pair<const char*, std::string>> env;
  std::string from;  // in the default header
  std::string to;
  std::string trailer;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) {
  *os << c.label;
}

const std::string kHoldOff = "@PJL SET HOLD=OFF\n";
const std::string kTray = "@PJL SET SOURCETRAY=AUTO\n";

std::string Hold(const std::string& key) {
  return "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=" + key + "\n";
}

// The four attribute lines for the already neutralised owner and title.
std::string Attributes(const std::string& owner, const std::string& title) {
  return "@PJL SET USERNAME=\"" + owner + "\"\n@PJL SET JOBNAME=\"" + title +
         "\"\n@PJL SET LOGINUSER=\"" + owner + "\"\n@PJL JOB NAME=\"" + title + "\"\n";
}

std::string TitleTrailer(const std::string& title) {
  return kUel + "@PJL EOJ NAME=\"" + title + "\"\n" + kUel + "\n";
}

std::vector<EnvironmentCase> EnvironmentCases() {
  return {
      {"PASSWORD empty", {{"PASSWORD", ""}}, kHoldOff, kHoldOff, kPlainTrailer},
      {"PASSWORD set", {{"PASSWORD", "4711"}}, kHoldOff, Hold("4711"), kPlainTrailer},
      {"OWNER and TITLE",
       {{"OWNER", "alice"}, {"TITLE", "Quarterly report"}},
       kHoldOff,
       kHoldOff + Attributes("alice", "Quarterly report"),
       TitleTrailer("Quarterly report")},
      {"OWNER only",
       {{"OWNER", "bob"}},
       kHoldOff,
       kHoldOff + "@PJL SET USERNAME=\"bob\"\n@PJL SET LOGINUSER=\"bob\"\n",
       kPlainTrailer},
      {"TITLE only",
       {{"TITLE", "t"}},
       kHoldOff,
       kHoldOff + "@PJL SET JOBNAME=\"t\"\n@PJL JOB NAME=\"t\"\n",
       TitleTrailer("t")},
      {"OWNER and TITLE empty", {{"OWNER", ""}, {"TITLE", ""}}, kHoldOff, kHoldOff, kPlainTrailer},
      {"PASSWORD, OWNER and TITLE",
       {{"PASSWORD", "pw"}, {"OWNER", "o"}, {"TITLE", "T"}},
       kHoldOff,
       Hold("pw") + Attributes("o", "T"),
       TitleTrailer("T")},
      {"OUTPUTTRAY OFF",
       {{"OUTPUTTRAY", "OFF"}},
       kTray,
       kTray + "@PJL SET OUTBIN=UPPER\n@PJL SET FINISH=NONE\n",
       kPlainTrailer},
      {"OUTPUTTRAY off",
       {{"OUTPUTTRAY", "off"}},
       kTray,
       kTray + "@PJL SET OUTBIN=AUTO\n",
       kPlainTrailer},
      {"OUTPUTTRAY 'OFF '",
       {{"OUTPUTTRAY", "OFF "}},
       kTray,
       kTray + "@PJL SET OUTBIN=AUTO\n",
       kPlainTrailer},
      {"OUTPUTTRAY OFFX",
       {{"OUTPUTTRAY", "OFFX"}},
       kTray,
       kTray + "@PJL SET OUTBIN=AUTO\n",
       kPlainTrailer},
      {"OUTPUTTRAY empty", {{"OUTPUTTRAY", ""}}, kTray, kTray, kPlainTrailer},
      // A submitter's values can neither start new PJL lines nor close their quotes early.
      {"TITLE with a quote and a line break",
       {{"TITLE", "a\"b\n@PJL SET HOLD=OFF"}},
       kHoldOff,
       kHoldOff + "@PJL SET JOBNAME=\"a'b @PJL SET HOLD=OFF\"\n@PJL JOB NAME=\"a'b @PJL SET "
                  "HOLD=OFF\"\n",
       TitleTrailer("a'b @PJL SET HOLD=OFF")},
      {"OWNER with every kind of control byte",
       {{"OWNER", "\x01x\ty\r\n\x1b%-12345X\x1f\x7f\"\""}},
       kHoldOff,
       kHoldOff + "@PJL SET USERNAME=\" x y   %-12345X  ''\"\n"
                  "@PJL SET LOGINUSER=\" x y   %-12345X  ''\"\n",
       kPlainTrailer},
      {"PASSWORD keeps its quotes but loses its control bytes",
       {{"PASSWORD", "\"12\"\n@PJL ENTER LANGUAGE=PCL\r"}},
       kHoldOff,
       Hold("\"12\" @PJL ENTER LANGUAGE=PCL "),
       kPlainTrailer},
      {"non-ASCII bytes stay unchanged",
       {{"OWNER", "J\xc3\xbcrgen"}, {"TITLE", "\xe2\x80\x9cRapport\xe2\x80\x9d \xff\x80"}},
       kHoldOff,
       kHoldOff + Attributes("J\xc3\xbcrgen", "\xe2\x80\x9cRapport\xe2\x80\x9d \xff\x80"),
       TitleTrailer("\xe2\x80\x9cRapport\xe2\x80\x9d \xff\x80")},
  };
}

class PjlEnvironmentTest : public PjlTest, public testing::WithParamInterface<EnvironmentCase> {};

TEST_P(PjlEnvironmentTest, WritesTheJobAttributes) {
  const EnvironmentCase& c = GetParam();
  const JobSettings settings = SettingsOf({});
  for (const auto& [name, value] : c.env)
    ::setenv(name, value.c_str(), 1);
  const std::string expected = Replaced(kDefaultPjlHeader, c.from, c.to);
  ASSERT_FALSE(expected.empty()) << "the case's lines are not in the default header once";
  EXPECT_EQ(Header(settings), expected);
  EXPECT_EQ(Trailer(), c.trailer);
}

INSTANTIATE_TEST_SUITE_P(Attributes, PjlEnvironmentTest, testing::ValuesIn(EnvironmentCases()));

TEST_F(PjlTest, TheAttributesAreTheJobsNotTheEnvironments) {
  // A front end other than the filter hands its own attributes; the environment plays no part.
  const JobSettings settings = SettingsOf({});
  ::setenv("TITLE", "environment", 1);
  ::setenv("OUTPUTTRAY", "OFF", 1);
  const PjlAttributes attributes = {nullptr, "owner", "job", ""};
  EXPECT_EQ(WritePjlHeader(settings, attributes, StdioSink(stream_)), 0);
  const std::string header = Take();
  EXPECT_NE(header.find("@PJL SET JOBNAME=\"job\"\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET USERNAME=\"owner\"\n"), std::string::npos) << header;
  EXPECT_EQ(header.find("environment"), std::string::npos) << header;
  EXPECT_EQ(header.find("OUTBIN"), std::string::npos) << "an empty tray is an absent one";
  EXPECT_EQ(WritePjlTrailer(attributes, StdioSink(stream_)), 0);
  EXPECT_EQ(Take(), TitleTrailer("job"));
}

// --- A printer stream that fails ---------------------------------------------------------

// A stream on which every write fails at once (no buffer hides it).
std::FILE* FullStream() {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full != nullptr) std::setvbuf(full, nullptr, _IONBF, 0);
  return full;
}

TEST_F(PjlTest, HeaderAndTrailerReportAFailingSink) {
  const JobSettings settings = SettingsOf({"KXColorMatching=Normal"});
  std::FILE* full = FullStream();
  ASSERT_NE(full, nullptr);
  const PrinterSink sink = StdioSink(full);
  EXPECT_EQ(WritePjlHeader(settings, PjlAttributes{}, sink), ENOSPC);
  EXPECT_EQ(WritePjlTrailer(PjlAttributes{}, sink), ENOSPC);
  const PjlAttributes all = {"p", "o", "t", "OFF"};
  EXPECT_EQ(WritePjlHeader(settings, all, sink), ENOSPC);
  EXPECT_EQ(WritePjlTrailer(all, sink), ENOSPC);
  std::fclose(full);
}

TEST(WriteOutput, ReportsWhetherTheItemWasWritten) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = ::open_memstream(&data, &size);
  ASSERT_NE(memory, nullptr);
  const PrinterSink sink = StdioSink(memory);
  EXPECT_EQ(WriteOutput(sink, "abc", 3), 0);
  EXPECT_EQ(WriteOutput(sink, "x", 0), 0);
  EXPECT_EQ(FlushOutput(sink), 0);
  EXPECT_EQ(std::string(data, size), "abc");

  std::FILE* full = FullStream();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(WriteOutput(StdioSink(full), "abc", 3), ENOSPC);
  EXPECT_EQ(WriteOutput(StdioSink(full), "abc", 0), 0);  // nothing to write, nothing failed
  // A closed descriptor: the sink gives the system's error number of the write.
  std::FILE* closed = std::fopen("/dev/null", "wb");
  ASSERT_NE(closed, nullptr);
  std::setvbuf(closed, nullptr, _IONBF, 0);
  ::close(::fileno(closed));
  EXPECT_EQ(WriteOutput(StdioSink(closed), "abc", 3), EBADF);
  std::fclose(closed);
  std::fclose(full);
  std::fclose(memory);
  std::free(data);
}

}  // namespace
}  // namespace velmora
