// PAPPL's raster callbacks: one RasterJob per job, kept with papplJobSetData from the job's
// start to its end.
#include "printer_app/raster_job.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "printer_app/job_output.h"
#include "printer_app/job_rc.h"

namespace velmora::app {
namespace {

RasterSetup gSetup;

// The printer's device as the job's sink. PAPPL's device keeps a small buffer and its flush
// reports nothing, so the device's own byte count tells whether every byte went out.
struct DeviceSink {
  pappl_device_t* device = nullptr;
  std::size_t startBytes = 0;  // the device's count of bytes written when the job started
  std::size_t written = 0;     // bytes handed to the device by this job
};

struct RasterJob {
  explicit RasterJob(OutputSetup setup) : output(std::move(setup)) {}
  JobOutput output;
  const PageSize* size = nullptr;
  DeviceSink sink;
  std::vector<std::uint8_t> line;  // one RGB line of the page raster
  int linesSent = 0;
  bool failed = false;
  bool pageOpen = false;
  bool cancelled = false;  // the printer job has been ended as a cancelled one
};

RasterJob* Data(pappl_job_t* job) {
  return static_cast<RasterJob*>(papplJobGetData(job));
}

std::size_t DeviceBytes(pappl_device_t* device) {
  pappl_devmetrics_t metrics;
  papplDeviceGetMetrics(device, &metrics);
  return metrics.write_bytes;
}

bool DeviceWrite(void* context, const std::uint8_t* data, std::size_t size) {
  auto* sink = static_cast<DeviceSink*>(context);
  errno = 0;
  const ssize_t written = papplDeviceWrite(sink->device, data, size);
  if (written != static_cast<ssize_t>(size)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  sink->written += size;
  return true;
}

bool DeviceFlush(void* context) {
  auto* sink = static_cast<DeviceSink*>(context);
  errno = 0;
  papplDeviceFlush(sink->device);
  if (DeviceBytes(sink->device) - sink->startBytes != sink->written) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}

const PrinterModel* ModelOf(pappl_job_t* job) {
  const char* driver = papplPrinterGetDriverName(papplJobGetPrinter(job));
  if (driver == nullptr || gSetup.models == nullptr) return nullptr;
  for (const PrinterModel& model : *gSetup.models)
    if (model.driverName == driver) return &model;
  return nullptr;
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

IppChoices ChoicesOf(pappl_job_t* job, const pappl_pr_options_t* options) {
  IppChoices choices;
  choices.media = options->media.size_name;
  choices.mediaType = options->media.type;
  choices.source = options->media.source;
  choices.sides = SidesKeyword(options->sides);
  choices.quality = QualityKeyword(options->print_quality);
  choices.monochrome = options->print_color_mode != PAPPL_COLOR_MODE_COLOR;
  // PAPPL prints the copies of an image itself, one image per copy.
  const std::string_view format = papplJobGetFormat(job) != nullptr ? papplJobGetFormat(job) : "";
  choices.copies =
      format == "image/jpeg" || format == "image/png" ? 1 : std::max(1, options->copies);
  choices.outputBin = options->output_bin;
  for (int i = 0; i < options->num_vendor; ++i)
    choices.vendor[options->vendor[i].name] = options->vendor[i].value;
  choices.owner = papplJobGetUsername(job) != nullptr ? papplJobGetUsername(job) : "";
  choices.title = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
  return choices;
}

// Records the failure of `data`'s output on the job and the printer.
bool Failed(pappl_job_t* job, RasterJob* data) {
  if (!data->failed) {
    data->failed = true;
    const bool printer = data->output.printerFailed();
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", data->output.error().c_str());
    AbortJob(job, data->output.error(),
             printer ? PAPPL_JREASON_PRINTER_STOPPED : PAPPL_JREASON_ERRORS_DETECTED);
    if (printer)
      papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  }
  return false;
}

// Sends white lines until the page holds `count` lines.
bool FillTo(RasterJob* data, int count) {
  std::fill(data->line.begin(), data->line.end(), std::uint8_t{255});
  while (data->linesSent < count) {
    if (!data->output.SendRaster(data->line)) return false;
    ++data->linesSent;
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
  const PrinterModel* model = ModelOf(job);
  if (model == nullptr) {
    AbortJob(job, "The printer's model is not installed", PAPPL_JREASON_ERRORS_DETECTED);
    return false;
  }
  JobSettingsText settings;
  std::string error;
  if (!MakeJobSettings(*model, ChoicesOf(job, options), &settings, &error)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    AbortJob(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    return false;
  }
  auto data = std::make_unique<RasterJob>(OutputSetup{gSetup.filter, gSetup.tempDir});
  data->size = settings.size;
  data->sink.device = device;
  data->sink.startBytes = DeviceBytes(device);
  data->line.assign(static_cast<std::size_t>(settings.size->pixelWidth) * 3, 255);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Printing on %s (%dx%d pixels)", settings.size->rc.c_str(),
              settings.size->pixelWidth, settings.size->pixelHeight);
  if (!data->output.StartJob(settings.rcText, model->paperInfoPath, settings.size->pixelWidth,
                             settings.size->pixelHeight, settings.attributes,
                             OutputSink{&data->sink, DeviceWrite, DeviceFlush})) {
    return Failed(job, data.get());
  }
  papplJobSetData(job, data.release());
  return true;
}

std::pair<int, int> RasterJobPageSize(pappl_job_t* job) {
  const RasterJob* data = Data(job);
  if (data == nullptr) return {0, 0};
  return {data->size->pixelWidth, data->size->pixelHeight};
}

bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page) {
  (void)device;
  (void)page;
  RasterJob* data = Data(job);
  if (data == nullptr || data->failed) return false;
  const cups_page_header2_t& header = options->header;
  std::vector<std::uint8_t> probe(3, 0);
  const std::uint8_t pixel[4] = {0, 0, 0, 0};
  if (!ToRgb(pixel, 1, header.cupsBitsPerPixel, header.cupsColorSpace, probe)) {
    (void)data->output.Cancel();
    AbortJob(job,
             "Unsupported raster: " + std::to_string(header.cupsBitsPerPixel) +
                 " bits per pixel in colour space " + std::to_string(header.cupsColorSpace),
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    data->failed = true;
    return false;
  }
  data->linesSent = 0;
  data->pageOpen = true;
  if (!data->output.StartPage()) return Failed(job, data);
  return true;
}

bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line) {
  (void)device;
  RasterJob* data = Data(job);
  if (data == nullptr || data->failed || !data->pageOpen) return false;
  if (data->cancelled) return true;
  if (papplJobIsCanceled(job)) {
    // Cancel-Job during a page (PAPPL goes on to fill the page with white lines): the printer
    // job ends now, as a cancelled filter ends it.
    data->cancelled = true;
    if (!data->output.Cancel()) return Failed(job, data);
    return true;
  }
  const int height = data->size->pixelHeight;
  if (static_cast<int>(y) >= height) return true;
  // Lines the caller skipped are white.
  if (static_cast<int>(y) > data->linesSent && !FillTo(data, static_cast<int>(y)))
    return Failed(job, data);
  if (static_cast<int>(y) < data->linesSent) return true;
  const cups_page_header2_t& header = options->header;
  if (!ToRgb(line, header.cupsWidth, header.cupsBitsPerPixel, header.cupsColorSpace, data->line))
    return false;
  if (!data->output.SendRaster(data->line)) return Failed(job, data);
  ++data->linesSent;
  return true;
}

bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page) {
  (void)options;
  (void)device;
  (void)page;
  RasterJob* data = Data(job);
  if (data == nullptr || data->failed) return false;
  if (!data->pageOpen) return true;
  data->pageOpen = false;
  if (data->cancelled) return true;
  if (papplJobIsCanceled(job) && data->linesSent < data->size->pixelHeight) {
    // A page cut short by Cancel-Job: the printer job ends as a cancelled filter ends it.
    data->cancelled = true;
    return data->output.Cancel() || Failed(job, data);
  }
  if (!FillTo(data, data->size->pixelHeight) || !data->output.EndPage()) return Failed(job, data);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u sent", page);
  return true;
}

bool StopRasterJob(pappl_job_t* job) {
  std::unique_ptr<RasterJob> data(Data(job));
  papplJobSetData(job, nullptr);
  if (data == nullptr || data->failed) return false;
  return data->output.Cancel() || Failed(job, data.get());
}

bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  (void)device;
  std::unique_ptr<RasterJob> data(Data(job));
  papplJobSetData(job, nullptr);
  if (data == nullptr) return false;
  if (data->failed) return false;
  if (data->cancelled) return true;
  const bool ended = papplJobIsCanceled(job) ? data->output.Cancel() : data->output.EndJob();
  if (!ended) return Failed(job, data.get());
  // The printer took the whole job: whatever stopped it before is over.
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  return true;
}

}  // namespace velmora::app
