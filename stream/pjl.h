// PJL job header and trailer around the gzip stream.
//
// Every literal is written byte for byte, lines end in LF only. The job's attributes come
// from the job (the filter takes them from the environment: "PASSWORD", "OWNER", "TITLE",
// "OUTPUTTRAY"; unset and empty are the same). The submitter's values are written with every
// control byte (0x00 to 0x1F, 0x7F) replaced by a blank and, inside quotes, every double
// quote by an apostrophe, so a value can neither add PJL commands nor end its quotes early.
#pragma once

#include "stream/printer_stream.h"

namespace velmora {

struct JobSettings;

/// The job's attributes that the PJL header and trailer carry. A null or empty string is an
/// absent attribute. The filter fills them from "PASSWORD", "OWNER", "TITLE" and "OUTPUTTRAY".
struct PjlAttributes {
  const char* password;    // hold key: the job is stored as a private job
  const char* owner;       // USERNAME and LOGINUSER
  const char* title;       // JOBNAME, JOB NAME and EOJ NAME
  const char* outputTray;  // "OFF": upper bin without finishing; any other value: automatic bin
};

/// PjlAttributesFromEnvironment: the attributes as the environment gives them now.
[[nodiscard]] PjlAttributes PjlAttributesFromEnvironment();

/// WritePjlHeader: the job header, from the universal exit to "@PJL ENTER LANGUAGE=PWGRASTER".
///   returns: 0; the sink's error number when a write failed (nothing more was written).
[[nodiscard]] int WritePjlHeader(const JobSettings& settings, const PjlAttributes& attributes,
                                 const PrinterSink& sink);

/// WritePjlTrailer: UEL, "@PJL EOJ NAME=..." when the title is present, UEL, LF.
///   returns: 0; the sink's error number when a write failed (nothing more was written).
[[nodiscard]] int WritePjlTrailer(const PjlAttributes& attributes, const PrinterSink& sink);

}  // namespace velmora
