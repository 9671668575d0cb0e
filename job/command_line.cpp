// Command line parsing. The paths point at the argument strings themselves.
#include "job/command_line.h"

#include <cstdio>
#include <cstring>

#include "settings/error_report.h"
#include "settings/job_settings.h"

namespace velmora {

int ParseCommandLine(int argc, char** argv, JobSettings* settings) {
  // Defaults first: with no file name the input stays stdin.
  settings->input = stdin;
  settings->paperInfoPath = nullptr;
  settings->rcPath = nullptr;
  if (argc <= 1) return Fail(ErrorCode::kInvalidOption);

  bool inputOpened = false;
  for (int i = 1; i < argc;) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "-pi") == 0) {
      // A repeated option keeps its last path; as the last argument it leaves the path null, which
      // the final check rejects, and i passes argc, ending the loop.
      settings->paperInfoPath = i + 1 < argc ? argv[i + 1] : nullptr;
      i += 2;
    } else if (std::strcmp(argument, "-rc") == 0) {
      settings->rcPath = i + 1 < argc ? argv[i + 1] : nullptr;
      i += 2;
    } else {
      if (inputOpened) return Fail(ErrorCode::kInvalidOption, argument);
      std::FILE* file = std::fopen(argument, "rb");
      if (file == nullptr) return Fail(ErrorCode::kCannotOpenFile, argument);
      settings->input = file;
      inputOpened = true;
      i += 1;
    }
  }
  // Both paths are required, the input is not: "-pi a -rc b" reads stdin and returns 0.
  if (settings->rcPath != nullptr && settings->paperInfoPath != nullptr) return 0;
  return Fail(ErrorCode::kInvalidOption);
}

}  // namespace velmora
