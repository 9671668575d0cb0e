// The job record of a test printer, as the filter builds it at start-up from the printer's
// rc file and paper files.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "settings/job_settings.h"
#include "tests/support/test_printer.h"

namespace velmora::test {

/// LoadPrinterSettings: resets the process's option table to its defaults, then runs
/// LoadJobSettings on a zero-filled record that names `printer`'s rc and paper-info files.
/// The option table keeps the rc file's choices afterwards.
///   returns: LoadJobSettings's code (0 on success).
int LoadPrinterSettings(const TestPrinter& printer, JobSettings* settings);

/// A 16-bit field of the job record.
using SettingsField = std::int16_t JobSettings::*;

/// Every 16-bit field of the job record, with its name.
extern const std::vector<std::pair<const char*, SettingsField>> kSettingsFields;

}  // namespace velmora::test
