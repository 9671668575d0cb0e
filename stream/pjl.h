// PJL job header and trailer around the gzip stream.
//
// Every literal is written byte for byte, lines end in LF only. The job's attributes come
// from the environment ("PASSWORD", "OWNER", "TITLE", "OUTPUTTRAY"; unset and empty are the
// same) and are read afresh at each use. The submitter's values are written with every
// control byte (0x00 to 0x1F, 0x7F) replaced by a blank and, inside quotes, every double
// quote by an apostrophe, so a value can neither add PJL commands nor end its quotes early.
#pragma once

namespace velmora {

struct JobSettings;

/// WritePjlHeader: the job header, from the universal exit to "@PJL ENTER LANGUAGE=PWGRASTER".
///   returns: 0; 1 when a write to the printer stream failed (nothing more was written).
[[nodiscard]] int WritePjlHeader(const JobSettings& settings);

/// WritePjlTrailer: UEL, "@PJL EOJ NAME=..." when TITLE is present, UEL, LF.
///   returns: 0; 1 when a write to the printer stream failed (nothing more was written).
[[nodiscard]] int WritePjlTrailer();

}  // namespace velmora
