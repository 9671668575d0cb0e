// Ghostscript's options and messages.
#include "cups/ghostscript.h"

namespace velmora::cups {

std::vector<std::string> GhostscriptRenderArgs(int width, int height, int resolution) {
  // The page raster as PPM, the output that costs Ghostscript least (its PWG raster device
  // encodes every line, which the job core does again). Two rendering threads draw the bands
  // of a page side by side: image pages take less time and CPU, the same pixels.
  return {"gs",
          "-q",
          "-dSAFER",
          "-dBATCH",
          "-dNOPAUSE",
          "-dNOINTERPOLATE",
          "-dNumRenderingThreads=2",
          "-sstdout=%stderr",
          "-sDEVICE=ppmraw",
          "-r" + std::to_string(resolution),
          "-g" + std::to_string(width) + "x" + std::to_string(height),
          "-dFIXEDMEDIA",
          "-dPDFFitPage",
          "-dPSFitPage",
          "-sOutputFile=-"};
}

std::string GhostscriptMessage(std::string_view line) {
  const auto trimFront = [&]() {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '*'))
      line.remove_prefix(1);
  };
  trimFront();
  if (const std::size_t colon = line.find(": ");
      colon != std::string_view::npos &&
      line.substr(0, colon).find("Ghostscript") != std::string_view::npos) {
    line.remove_prefix(colon + 2);
    trimFront();
  } else if (line.starts_with("GPL Ghostscript") || line.starts_with("Ghostscript")) {
    line = {};  // a banner without a message
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
    line.remove_suffix(1);
  return std::string(line);
}

bool IsGhostscriptReason(std::string_view message) {
  return !message.empty() && !message.starts_with("Warning") &&
         !message.starts_with("Output may be incorrect");
}

}  // namespace velmora::cups
