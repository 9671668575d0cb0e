// Ghostscript as the driver's programs run it: the options that render a document at a
// printer's page raster, and the message in a line of what it writes on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cups {

/// GhostscriptRenderArgs: "gs" and its options to render a document as PPM on standard
/// output, every page at exactly `width` x `height` pixels at `resolution` dots per inch (the
/// page raster of the job's page size). The caller appends page options and the document.
std::vector<std::string> GhostscriptRenderArgs(int width, int height, int resolution);

/// GhostscriptMessage: the message a line of Ghostscript's standard error carries, without the
/// markers around it ("   **** Error: ..." gives "Error: ...", "GPL Ghostscript 10.00.0: text"
/// gives "text", a banner alone gives "").
std::string GhostscriptMessage(std::string_view line);

/// IsGhostscriptReason: whether a message can tell a user why Ghostscript failed (not empty,
/// not a warning, not the note that follows every error).
bool IsGhostscriptReason(std::string_view message);

}  // namespace velmora::cups
