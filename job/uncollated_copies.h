// Uncollated copies: with Collate OFF and Copies n > 1 every page is sent n times in a row.
// The page's raster is read from the input once; its first pass also writes it to a copy
// file in TMPDIR (/tmp without it, the root folder when it is empty), and the later passes
// read it back from there.
//
// A copy file holds the whole raw page (about 100 MB at 600 dpi), written band by band as the
// first pass reads them. It has no name (an unnamed file, see stream/unnamed_file.h), so it is
// gone however the process ends, SIGKILL included; it is closed after the page's last pass and
// at every other end of the job. When it cannot be created or written, the job goes on
// printing one copy of each remaining page, as the message promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

struct JobSettings;

extern int copyFile;  // the current page's copy file, or -1

/// ChoosePassesPerPage: the passes per page for `copies` and `collate`: 1 unless uncollated
/// copies are made. Called at the job's first page.
[[nodiscard]] int ChoosePassesPerPage(const JobSettings& settings);

/// UncollatedCopies: true when collate is off and there is more than one pass per page.
[[nodiscard]] bool UncollatedCopies(const JobSettings& settings, int passesPerPage);

/// CopyFileDirectory: where copy files are made: TMPDIR, "/tmp" when it is unset, "/" when
/// it is empty.
[[nodiscard]] const char* CopyFileDirectory();

/// CreateCopyFile: creates a new, empty, unnamed copy file (mode 0600) in CopyFileDirectory.
///   returns: its descriptor, open for reading and writing, or -1.
[[nodiscard]] int CreateCopyFile();

/// CreatePageCopyFile: the step before a page's first pass: creates its copy file.
///   returns: 0; 1 when it cannot be created ("ERROR: Unable to create a temporay file").
[[nodiscard]] int CreatePageCopyFile();

/// SaveRasterToCopyFile: on the first pass, appends a band of the page raster to the copy
/// file, if there is one.
///   returns: 0; 1 when the write falls short: reported ("...just ONE copy will be
///            printed!"), and the file closed.
[[nodiscard]] int SaveRasterToCopyFile(std::span<const std::uint8_t> band);

/// LoadRasterFromCopyFile: fills `band` from the copy file on a later pass, from `offset`.
///   returns: 0; 1 when there is no copy file (silently) or it cannot be read completely
///            ("ERROR: Reading raster data from temporary file failed!").
[[nodiscard]] int LoadRasterFromCopyFile(std::span<std::uint8_t> band, std::size_t offset);

/// RemoveCopyFile: closes the copy file, if there is one (which frees it).
void RemoveCopyFile();

}  // namespace velmora
