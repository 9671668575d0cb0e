// Complete check of a printer job: the PJL header and trailer framing, the gzip stream (its
// header, the deflate data, CRC-32 and length, nothing but the trailer after it), the sync
// word, every page header's fields against each other and every page's line records. Stops
// at the first problem and names it with its byte offset in the job file. A job cancelled by
// SIGTERM (5768 zero bytes inside the gzip stream, which is otherwise complete) is recognised
// as such.
//
// The file is read in order, piece by piece, and the raster stream is checked as it is
// inflated, line record by line record, keeping no page: what a check costs in memory does not
// depend on the file, and its time grows with the file alone (a few passes at most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/job_file.h"
#include "tools/printer_job.h"

namespace velmora::jobreader {

/// The zero bytes that the filter writes into the gzip stream when it is cancelled.
inline constexpr std::size_t kCancelPadding = 5768;
/// Compressed data leave the filter in blocks of this size; the padding follows whole blocks.
inline constexpr std::size_t kCompressedBlock = 1024;
/// Places where the padding is looked for when the stream as it stands fails: runs of zero
/// bytes after whole blocks first, then at the start of other runs, the first few of them.
inline constexpr int kPaddingTries = 4;
/// The longest PJL header read (far longer than any the filter writes, whose longest lines
/// carry the job's title).
inline constexpr std::size_t kMaxPjlHeaderBytes = 1 << 20;

struct Problem {
  std::uint64_t offset = 0;  // byte of the job file where the problem was found
  std::string message;       // what is wrong, in words
  // For problems inside the raster stream: the offset in the decompressed stream.
  std::optional<std::uint64_t> rasterOffset;
};

struct CheckedJob {
  std::uint64_t size = 0;                                     // bytes of the job file
  std::string header;                                         // the PJL header
  std::vector<std::pair<std::string, std::string>> settings;  // "@PJL SET NAME=VALUE" lines
  std::optional<std::string> jobName;                         // @PJL JOB NAME="..." of the header
  std::uint64_t gzipOffset = 0;   // where the gzip stream starts in the file
  std::uint64_t gzipBytes = 0;    // its bytes in the file (padding included), once whole
  std::uint64_t rasterBytes = 0;  // bytes of the raster stream (up to a gzip problem)
  std::size_t pages = 0;          // pages read completely, before any problem
  std::optional<std::uint64_t> cancelOffset;  // where the cancellation's zero bytes start
  std::uint64_t trailerOffset = 0;            // where the trailer starts
  std::uint64_t trailerBytes = 0;             // bytes from there to the end of the file
  std::string trailer;                        // its first bytes (kShownTrailerBytes at most)
  std::optional<std::string> eojName;         // @PJL EOJ NAME="..." of the trailer
  std::optional<Problem> problem;             // the first problem, or none for a well-formed job
  std::string readError;                      // the file could not be read: why (the rest is void)
};

/// The trailer bytes that CheckedJob keeps.
inline constexpr std::size_t kShownTrailerBytes = 4096;

/// CheckJob: checks the printer job in `file` completely, stopping at the first problem.
CheckedJob CheckJob(JobFile* file);

/// ListPages: reads again the pages that CheckJob read completely and hands them to
/// `observer` in order (OnPage, OnLines for the pages it decodes, OnPageEnd); reading stops
/// after them or when the observer says so.
///   returns: false when the file cannot be read (file->error()).
bool ListPages(JobFile* file, const CheckedJob& checked, RasterObserver* observer);

/// ColorSpaceName: "sRGB", "sGray", ... for a PWG colour space number; "" when unknown.
std::string ColorSpaceName(std::uint32_t colorSpace);

}  // namespace velmora::jobreader
