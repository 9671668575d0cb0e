// PAPPL's raster callbacks: one RasterJob per job, kept with papplJobSetData from the job's
// start to its end, feeding the printer job core.
#include "printer_app/raster_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "job/print_job.h"
#include "job/uncollated_copies.h"
#include "printer_app/device_wait.h"
#include "printer_app/job_choices.h"
#include "printer_app/page_copies.h"

namespace velmora::app {
namespace {

RasterSetup gSetup;

// Lines read back from a page's copy at a time.
constexpr std::size_t kCopyPieceBytes = 256 * 1024;

// The printer's device as the core's sink. PAPPL's device keeps a small buffer and its flush
// reports nothing, so the device's own byte count tells whether every byte went out.
struct DeviceSink {
  pappl_device_t* device = nullptr;
  std::size_t startBytes = 0;  // the device's count of bytes written when the job started
  std::size_t written = 0;     // bytes handed to the device by this job
};

struct RasterJob {
  pappl_job_t* job = nullptr;
  JobChoices choices;  // settings and the strings the PJL attributes point into
  DeviceSink sink;
  PrintJobPtr core;
  int passes = 1;             // each page this many times in a row (uncollated copies)
  int documentCopies = 1;     // the whole document this many times (collated copies)
  bool callerCopies = false;  // the document's driver makes the collated copies itself
  PageCopies copies;          // the page, or all pages of a collated job, for the copies
  bool keeping = false;       // the lines being sent are kept for the copies
  int pagesKept = 0;
  std::vector<std::uint8_t> line;  // one RGB line of the page raster
  int linesSent = 0;
  bool started = false;  // the core's StartJob ran: the printer job has begun
  bool pageOpen = false;
  bool failed = false;
  bool ended = false;  // the core's EndJob or CancelJob ran
};

RasterJob* Data(pappl_job_t* job) {
  return static_cast<RasterJob*>(papplJobGetData(job));
}

std::size_t DeviceBytes(pappl_device_t* device) {
  pappl_devmetrics_t metrics;
  papplDeviceGetMetrics(device, &metrics);
  return metrics.write_bytes;
}

int DeviceWrite(void* context, const void* data, std::size_t size) {
  auto* sink = static_cast<DeviceSink*>(context);
  errno = 0;
  if (papplDeviceWrite(sink->device, data, size) != static_cast<ssize_t>(size))
    return errno != 0 ? errno : EIO;
  sink->written += size;
  return 0;
}

int DeviceFlush(void* context) {
  auto* sink = static_cast<DeviceSink*>(context);
  errno = 0;
  papplDeviceFlush(sink->device);
  if (DeviceBytes(sink->device) - sink->startBytes != sink->written)
    return errno != 0 ? errno : EIO;
  return 0;
}

int LogLine(void* context, const char* line) {
  papplLogJob(static_cast<pappl_job_t*>(context), PAPPL_LOGLEVEL_ERROR, "%.*s",
              static_cast<int>(std::strcspn(line, "\n")), line);
  return 0;
}

const char* SidesKeyword(pappl_sides_t sides) {
  switch (sides) {
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE:
      return "two-sided-long-edge";
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE:
      return "two-sided-short-edge";
    default:
      return "one-sided";
  }
}

const char* QualityKeyword(ipp_quality_t quality) {
  switch (quality) {
    case IPP_QUALITY_DRAFT:
      return "draft";
    case IPP_QUALITY_HIGH:
      return "high";
    default:
      return "normal";
  }
}

// True when the job asked for a media-source of its own (in media-col).
bool NamesSource(pappl_job_t* job) {
  ipp_attribute_t* col = papplJobGetAttribute(job, "media-col");
  ipp_t* media = col != nullptr ? ippGetCollection(col, 0) : nullptr;
  return media != nullptr && ippFindAttribute(media, "media-source", IPP_TAG_ZERO) != nullptr;
}

// Collated copies unless the job asks for uncollated ones (PAPPL's default is collated).
bool Collated(pappl_job_t* job) {
  const char* handling =
      ippGetString(papplJobGetAttribute(job, "multiple-document-handling"), 0, nullptr);
  return handling == nullptr ||
         std::string_view(handling) != "separate-documents-uncollated-copies";
}

IppChoices ChoicesOf(pappl_job_t* job, const pappl_pr_options_t* options) {
  IppChoices choices;
  choices.media = options->media.size_name;
  choices.mediaWidth = options->media.size_width;
  choices.mediaLength = options->media.size_length;
  choices.mediaType = options->media.type;
  choices.source = options->media.source;
  if (!NamesSource(job)) {
    // PAPPL would take the first source whose ready media has the job's size; the printer's
    // default source (automatic: the printer's own choice of tray) is the filter's.
    auto data = std::make_unique<pappl_pr_driver_data_t>();
    if (papplPrinterGetDriverData(papplJobGetPrinter(job), data.get()) != nullptr)
      choices.source = data->media_default.source;
  }
  choices.sides = SidesKeyword(options->sides);
  choices.quality = QualityKeyword(options->print_quality);
  choices.colorMode = options->print_color_mode == PAPPL_COLOR_MODE_COLOR ? "color" : "monochrome";
  choices.outputBin = options->output_bin;
  // PAPPL prints the copies of an image itself, one image per copy; collated copies of a
  // document are the caller's (RasterJob::documentCopies), uncollated ones the settings'.
  const std::string_view format = papplJobGetFormat(job) != nullptr ? papplJobGetFormat(job) : "";
  const bool image = format == "image/jpeg" || format == "image/png";
  choices.copies = image || Collated(job) ? 1 : std::max(1, options->copies);
  for (int i = 0; i < options->num_vendor; ++i)
    choices.vendor.emplace_back(options->vendor[i].name, options->vendor[i].value);
  // PAPPL 1.3 gives a job only the vendor attributes it names; the others take the printer's
  // defaults ("velmora-toner-save-default"), which an administrator may have changed.
  ipp_t* printerAttributes = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  for (const OptionMeaning& option : PrinterOptions()) {
    if (!IsVendorOption(option) ||
        cupsGetOption(option.ipp, options->num_vendor, options->vendor) != nullptr) {
      continue;
    }
    const std::string name = std::string(option.ipp) + "-default";
    ipp_attribute_t* attribute = ippFindAttribute(printerAttributes, name.c_str(), IPP_TAG_ZERO);
    char value[256];
    if (attribute != nullptr && ippAttributeString(attribute, value, sizeof(value)) > 0)
      choices.vendor.emplace_back(option.ipp, value);
  }
  choices.owner = papplJobGetUsername(job) != nullptr ? papplJobGetUsername(job) : "";
  choices.title = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
  return choices;
}

// The message of the core's first fault: "Writing to the printer failed: Broken pipe".
std::string FaultText(const JobFault& fault) {
  std::string text = fault.what != nullptr ? fault.what : "The printer job failed";
  if (fault.error != 0) text += std::string(": ") + std::strerror(fault.error);
  return text;
}

// Ends the core's job, once: as cancelled (the padding first) or after the pages sent.
bool EndCore(RasterJob* data, bool cancel) {
  if (!data->started || data->ended) return true;
  data->ended = true;
  data->pageOpen = false;
  const std::int16_t status = cancel ? CancelJob(data->core.get()) : EndJob(data->core.get());
  return status == 0;
}

// Records the core's failure on the job and, when the printer stopped taking data, on the
// printer; the pages spooled completely still end the printer job while the printer works.
bool Failed(RasterJob* data) {
  if (data->failed) return false;
  data->failed = true;
  (void)EndCore(data, false);
  const JobFault& fault = JobFaultOf(data->core.get());
  const std::string message = FaultText(fault);
  papplLogJob(data->job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  AbortJob(data->job, message,
           fault.printerLost ? PAPPL_JREASON_PRINTER_STOPPED : PAPPL_JREASON_ERRORS_DETECTED);
  if (fault.printerLost) {
    papplPrinterSetReasons(papplJobGetPrinter(data->job), PAPPL_PREASON_OFFLINE,
                           PAPPL_PREASON_NONE);
  }
  return false;
}

// A Cancel-Job during a page: the printer job ends as the filter ends a cancelled one.
bool CancelNow(RasterJob* data) {
  if (!EndCore(data, true)) return Failed(data);
  papplLogJob(data->job, PAPPL_LOGLEVEL_INFO, "The printer job was ended as cancelled");
  return true;
}

// One or more whole lines of the page being sent, kept for its copies.
bool Send(RasterJob* data, std::span<const std::uint8_t> lines) {
  if (SendRaster(data->core.get(), lines) != 0) return Failed(data);
  if (data->keeping && !data->copies.Keep(lines)) {
    // As the filter does: the job goes on with one copy of this page and the ones after it.
    papplLogJob(data->job, PAPPL_LOGLEVEL_WARN,
                "Writing the page for its copies failed (%s): one copy of each page from now on",
                std::strerror(errno));
    data->keeping = false;
    data->passes = 1;
    data->documentCopies = 1;
  }
  return true;
}

// Sends white lines until the page holds `count` lines.
bool FillTo(RasterJob* data, int count) {
  std::fill(data->line.begin(), data->line.end(), std::uint8_t{255});
  for (; data->linesSent < count; ++data->linesSent) {
    if (!Send(data, data->line)) return false;
  }
  return true;
}

// Sends `pages` kept pages again, from the copy file's current place.
bool SendKeptPages(RasterJob* data, int pages) {
  const std::size_t lineBytes = data->line.size();
  const std::size_t pageBytes =
      lineBytes * static_cast<std::size_t>(data->choices.settings.pixelHeight);
  std::vector<std::uint8_t> piece(std::max(lineBytes, kCopyPieceBytes / lineBytes * lineBytes));
  for (int page = 0; page < pages; ++page) {
    if (StartPage(data->core.get()) != 0) return Failed(data);
    for (std::size_t done = 0; done < pageBytes;) {
      if (papplJobIsCanceled(data->job)) return CancelNow(data);
      const std::size_t size = std::min(piece.size(), pageBytes - done);
      if (!data->copies.ReadBack(std::span(piece).first(size))) {
        // The copy cannot be read back: it is left out, the job ends after the pages sent.
        const std::string message =
            std::string("Reading the pages for their copies failed: ") + std::strerror(errno);
        papplLogJob(data->job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
        data->failed = true;
        (void)EndCore(data, false);
        AbortJob(data->job, message, PAPPL_JREASON_ERRORS_DETECTED);
        return false;
      }
      if (SendRaster(data->core.get(), std::span(piece).first(size)) != 0) return Failed(data);
      done += size;
    }
    if (EndPage(data->core.get()) != 0) return Failed(data);
  }
  return true;
}

// Sends the kept lines again `copies` - 1 times: one page (uncollated) or the whole document
// (collated).
bool SendCopies(RasterJob* data, int copies, int pages) {
  for (int copy = 1; copy < copies; ++copy) {
    if (!data->copies.Rewind()) {
      papplLogJob(data->job, PAPPL_LOGLEVEL_ERROR, "Reading the pages for their copies failed: %s",
                  std::strerror(errno));
      return true;
    }
    if (!SendKeptPages(data, pages)) return false;
    if (data->ended) return true;  // cancelled
  }
  return true;
}

}  // namespace

void SetRasterSetup(RasterSetup setup) {
  gSetup = std::move(setup);
}

void SetRasterCallbacks(pappl_pr_driver_data_t* data) {
  data->rstartjob_cb = StartRasterJob;
  data->rstartpage_cb = StartRasterPage;
  data->rwriteline_cb = WriteRasterLine;
  data->rendpage_cb = EndRasterPage;
  data->rendjob_cb = EndRasterJob;
}

void AbortJob(pappl_job_t* job, const std::string& message, pappl_jreason_t reason) {
  papplJobSetMessage(job, "%s", message.c_str());
  papplJobSetReasons(job, static_cast<pappl_jreason_t>(PAPPL_JREASON_ABORTED_BY_SYSTEM | reason),
                     PAPPL_JREASON_NONE);
}

bool ToRgb(const unsigned char* line, unsigned width, unsigned bitsPerPixel,
           cups_cspace_t colorSpace, std::span<std::uint8_t> rgb) {
  const std::size_t outWidth = rgb.size() / 3;
  const std::size_t count = std::min<std::size_t>(width, outWidth);
  auto put = [&](std::size_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    rgb[3 * x] = r;
    rgb[3 * x + 1] = g;
    rgb[3 * x + 2] = b;
  };
  switch (colorSpace) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      if (bitsPerPixel != 24) return false;
      std::copy_n(line, 3 * count, rgb.begin());
      break;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      if (bitsPerPixel != 8) return false;
      for (std::size_t x = 0; x < count; ++x)
        put(x, line[x], line[x], line[x]);
      break;
    case CUPS_CSPACE_K:
      if (bitsPerPixel == 8) {
        for (std::size_t x = 0; x < count; ++x) {
          const auto v = static_cast<std::uint8_t>(255 - line[x]);
          put(x, v, v, v);
        }
      } else if (bitsPerPixel == 1) {
        for (std::size_t x = 0; x < count; ++x) {
          const bool black = (line[x / 8] & (0x80 >> (x % 8))) != 0;
          const std::uint8_t v = black ? 0 : 255;
          put(x, v, v, v);
        }
      } else {
        return false;
      }
      break;
    case CUPS_CSPACE_CMYK:
      if (bitsPerPixel != 32) return false;
      for (std::size_t x = 0; x < count; ++x) {
        const unsigned k = line[4 * x + 3];
        auto channel = [&](unsigned c) {
          return static_cast<std::uint8_t>(255 - std::min(255u, c + k));
        };
        put(x, channel(line[4 * x]), channel(line[4 * x + 1]), channel(line[4 * x + 2]));
      }
      break;
    default:
      return false;
  }
  std::fill(rgb.begin() + static_cast<std::ptrdiff_t>(3 * count), rgb.end(), std::uint8_t{255});
  return true;
}

bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  ClearDeviceWait(job);  // the device is open
  const PrinterModel* model =
      gSetup.models != nullptr
          ? FindModel(*gSetup.models, papplPrinterGetDriverName(papplJobGetPrinter(job)))
          : nullptr;
  if (model == nullptr) {
    AbortJob(job, "The printer's model is not installed", PAPPL_JREASON_ERRORS_DETECTED);
    return false;
  }
  auto data = std::make_unique<RasterJob>();
  data->job = job;
  std::string error;
  if (!MakeJobChoices(model->description, ChoicesOf(job, options), &data->choices, &error)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    AbortJob(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  const JobSettings& settings = data->choices.settings;
  data->sink.device = device;
  data->sink.startBytes = DeviceBytes(device);
  PrintJobSetup setup = {};
  setup.settings = settings;
  setup.attributes = data->choices.Attributes();
  setup.sink = PrinterSink{&data->sink, DeviceWrite, DeviceFlush};
  setup.log = JobLog{job, LogLine};
  data->core.reset(CreatePrintJob(setup));
  if (data->core == nullptr) {
    const std::string message =
        std::string("Setting up the printer job failed: ") + std::strerror(errno);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    AbortJob(job, message, PAPPL_JREASON_ERRORS_DETECTED);
    return false;
  }
  data->passes = ChoosePassesPerPage(settings);
  const std::string_view format = papplJobGetFormat(job) != nullptr ? papplJobGetFormat(job) : "";
  if (format != "image/jpeg" && format != "image/png" && Collated(job))
    data->documentCopies = std::max(1, options->copies);
  data->line.assign(static_cast<std::size_t>(settings.bytesPerLine), 255);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
              "Printing at %dx%d pixels, %d copies of each page, %d of the document",
              settings.pixelWidth, settings.pixelHeight, data->passes, data->documentCopies);
  papplJobSetData(job, data.release());
  return true;
}

RasterGeometry RasterJobGeometry(pappl_job_t* job) {
  const RasterJob* data = Data(job);
  if (data == nullptr) return {0, 0, 0};
  const JobSettings& settings = data->choices.settings;
  return {settings.pixelWidth, settings.pixelHeight, settings.dotsPerInch};
}

bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page) {
  (void)device;
  (void)page;
  RasterJob* data = Data(job);
  if (data == nullptr || data->failed || data->ended) return false;
  const cups_page_header2_t& header = options->header;
  std::vector<std::uint8_t> probe(3, 0);
  const std::uint8_t pixel[4] = {0, 0, 0, 0};
  if (!ToRgb(pixel, 1, header.cupsBitsPerPixel, header.cupsColorSpace, probe)) {
    data->failed = true;
    (void)EndCore(data, false);
    AbortJob(job,
             "Unsupported raster: " + std::to_string(header.cupsBitsPerPixel) +
                 " bits per pixel in colour space " + std::to_string(header.cupsColorSpace),
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  // The printer job begins with its first page, as the filter's does.
  if (!data->started) {
    data->started = true;
    if (StartJob(data->core.get()) != 0) return Failed(data);
  }
  data->linesSent = 0;
  data->pageOpen = true;
  if (StartPage(data->core.get()) != 0) return Failed(data);
  if (data->passes > 1 || (data->documentCopies > 1 && !data->callerCopies)) {
    // Uncollated copies keep the page, collated ones every page of the document.
    const bool fresh = data->passes > 1 || data->pagesKept == 0;
    data->keeping = !fresh || data->copies.Begin(gSetup.tempDir.c_str());
    if (!data->keeping) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                  "Making a file for the copies failed (%s): one copy of each page from now on",
                  std::strerror(errno));
      data->passes = 1;
      data->documentCopies = 1;
    }
  }
  return true;
}

bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line) {
  (void)device;
  RasterJob* data = Data(job);
  if (data == nullptr || data->failed || !data->pageOpen) return false;
  if (data->ended) return true;
  if (papplJobIsCanceled(job)) {
    // Cancel-Job during a page (PAPPL would go on to fill the page with white lines): the
    // printer job ends now, as a cancelled filter ends it.
    return CancelNow(data);
  }
  const int height = data->choices.settings.pixelHeight;
  if (static_cast<int>(y) >= height || static_cast<int>(y) < data->linesSent) return true;
  // Lines the caller skipped are white.
  if (!FillTo(data, static_cast<int>(y))) return false;
  const cups_page_header2_t& header = options->header;
  if (!ToRgb(line, header.cupsWidth, header.cupsBitsPerPixel, header.cupsColorSpace, data->line))
    return false;
  if (!Send(data, data->line)) return false;
  ++data->linesSent;
  return true;
}

bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page) {
  (void)options;
  (void)device;
  RasterJob* data = Data(job);
  if (data == nullptr || data->failed) return false;
  if (!data->pageOpen || data->ended) return true;
  if (papplJobIsCanceled(job) && data->linesSent < data->choices.settings.pixelHeight)
    return CancelNow(data);  // a page cut short by Cancel-Job
  if (!FillTo(data, data->choices.settings.pixelHeight)) return false;
  data->pageOpen = false;
  if (EndPage(data->core.get()) != 0) return Failed(data);
  if (data->keeping && data->passes > 1 && !SendCopies(data, data->passes, 1)) return false;
  if (data->keeping) ++data->pagesKept;
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u sent", page);
  return true;
}

int TakeDocumentCopies(pappl_job_t* job) {
  RasterJob* data = Data(job);
  if (data == nullptr) return 1;
  data->callerCopies = true;
  return data->documentCopies;
}

bool StopRasterJob(pappl_job_t* job) {
  std::unique_ptr<RasterJob> data(Data(job));
  papplJobSetData(job, nullptr);
  if (data == nullptr || data->failed) return false;
  return EndCore(data.get(), false) || Failed(data.get());
}

bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  (void)device;
  std::unique_ptr<RasterJob> data(Data(job));
  papplJobSetData(job, nullptr);
  if (data == nullptr || data->failed) return false;
  if (!data->started) {
    // No page began: nothing reached the printer (a cancelled job, or a document without
    // pages, which the filter refuses too).
    if (papplJobIsCanceled(job)) return true;
    AbortJob(job, "No pages found!", PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  // Collated copies: the whole document again, from the copy of its pages.
  if (data->keeping && data->documentCopies > 1 && !papplJobIsCanceled(job) &&
      !SendCopies(data.get(), data->documentCopies, data->pagesKept)) {
    return false;
  }
  // A cancel between pages ends the printer job after the pages sent, as the filter, which
  // ignores SIGTERM between pages, ends it when its input ends.
  if (!EndCore(data.get(), false)) return Failed(data.get());
  // The printer took the whole job: whatever stopped it before is over.
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  return true;
}

}  // namespace velmora::app
