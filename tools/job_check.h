// Complete check of a printer job: the PJL header and trailer framing, the gzip stream (its
// header, the deflate data, CRC-32 and length, nothing but the trailer after it), the sync
// word, every page header's fields against each other and every page's line records. Stops
// at the first problem and names it with its byte offset in the job file. A job cancelled by
// SIGTERM (5768 zero bytes inside the gzip stream, which is otherwise complete) is recognised
// as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/printer_job.h"

namespace velmora::jobreader {

/// The zero bytes that the filter writes into the gzip stream when it is cancelled.
inline constexpr std::size_t kCancelPadding = 5768;

struct Problem {
  std::size_t offset = 0;  // byte of the job file where the problem was found
  std::string message;     // what is wrong, in words
  // For problems inside the raster stream: the offset in the decompressed stream.
  std::optional<std::size_t> rasterOffset;
};

struct CheckedJob {
  Job job;                        // header, gzip stream (padding taken out), raster, trailer, pages
  std::size_t size = 0;           // bytes of the job file
  std::size_t gzipOffset = 0;     // where the gzip stream starts in the file
  std::size_t gzipBytes = 0;      // its bytes in the file (padding included)
  std::size_t trailerOffset = 0;  // where the trailer starts
  std::optional<std::size_t> cancelOffset;  // where the cancellation's zero bytes start
  std::vector<std::pair<std::string, std::string>> settings;  // "@PJL SET NAME=VALUE" lines
  std::optional<std::string> jobName;                         // @PJL JOB NAME="..." of the header
  std::optional<std::string> eojName;                         // @PJL EOJ NAME="..." of the trailer
  std::optional<Problem> problem;  // the first problem, or none for a well-formed job
};

/// CheckJob: checks the printer job `data` completely, stopping at the first problem; the
/// pages before it are in the result. `keepPixels` false drops each page's decoded pixels
/// once checked.
CheckedJob CheckJob(std::string_view data, bool keepPixels = true);

/// ColorSpaceName: "sRGB", "sGray", ... for a PWG colour space number; "" when unknown.
std::string ColorSpaceName(std::uint32_t colorSpace);

}  // namespace velmora::jobreader
