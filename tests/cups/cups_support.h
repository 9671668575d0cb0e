// Shared pieces of the CUPS driver tests: the programs and files under test, Ghostscript's
// own rendering of a document, and printer jobs decoded by the project's job reader and by
// libcups.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "settings/model_file.h"
#include "tools/printer_job.h"

namespace velmora::cupstest {

std::string PdfToVelmora();    // the CUPS filter of the build
std::string VelmoraPpd();      // velmora-ppd of the build
std::string SamplePpd();       // the sample printer's PPD as the build installs it
std::string TestPpd();         // the sample printer's PPD for the test build of the filter
std::string TestPrinterDir();  // the sample printer in the test printers folder
std::string Document();        // the test document (3 pages, PostScript)
std::string SourceDir();

/// The path of a system program, looked up in PATH, /usr/sbin and /sbin ("" if absent).
std::string Program(const std::string& name);

/// A folder of its own under /tmp (short paths, for Unix sockets); removed by its owner.
std::string MakeTempDir(const std::string& hint);

/// MakeServerBin: fills `bin` as a CUPS ServerBin for the build's filter: links to the
/// system's backend, daemon and other folders, and a filter folder holding the system's
/// filters with the build's pdftovelmora in place of any installed one.
///   returns: "" or what failed.
std::string MakeServerBin(const std::string& bin);

/// The RGB rasters of `document`'s pages, rendered by Ghostscript at `resolution` dpi into a
/// page of `width` x `height` pixels, as the filter renders them. Cached per size.
const std::vector<std::string>& GhostscriptPages(const std::string& document, int width, int height,
                                                 int resolution = kDefaultResolution);

/// A printer job read by the job reader, its pages checked against libcups's raster reader.
struct DecodedJob {
  jobreader::Job job;
  std::string error;  // empty when the job is well-formed and both readers agree
};
DecodedJob DecodeJob(const std::string& data);

/// How far a page printed by the filter is from the page Ghostscript rendered (`gray`: the
/// printed page is a gray page, compared with the gray of `expected`).
struct PageDifference {
  double differentPixels = 0;  // fraction of pixels differing by more than 32 in any byte
  bool sameSize = false;
  bool identical = false;
};
PageDifference ComparePage(const jobreader::Page& printed, const std::string& expected, bool gray);

/// A job cancelled during a page holds 5768 zero bytes at a block boundary of its gzip
/// stream; this is the job without them (unchanged when there are none).
std::string WithoutCancelPadding(const std::string& job);

/// The "PAGE: " lines of a filter's standard error.
std::vector<std::string> PageLines(const std::string& err);
/// Process ids named "started <program> (PID n)" on a filter's standard error.
std::vector<pid_t> StartedPids(const std::string& err);
/// True while `pid` exists (and is no zombie).
bool ProcessAlive(pid_t pid);

}  // namespace velmora::cupstest
