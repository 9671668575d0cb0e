// The model file, model.conf in a model's folder: what the programs know about a printer
// model beyond its paper files and its settings. Every line is optional:
//
//   # The sample printer.
//   Manufacturer: Velmora
//   Model: Sample Color Laser
//   DeviceID: MFG:Velmora;MDL:Sample Color Laser;CMD:PJL,PWGRaster;
//   Resolution: 600
//
// A line is "Key: value" (blanks around the value are dropped), a comment ("#" first) or
// empty. Keys are the four above, each at most once; values are printable ASCII without '"' and
// at most kModelTextSize - 1 characters (the device ID twice that), the maker and the model
// made of letters, digits, blanks and "./-+" (what a PPD's model name may hold), the device
// ID with MFG: and MDL: and a final ';', the resolution a whole number of dots per inch from
// kMinResolution to kMaxResolution. Anything else makes the file malformed,
// so a mistyped key is found, not passed over. A folder without the file has the defaults below.
#pragma once

#include <cstddef>

namespace velmora {

/// The resolution of a model that does not name one, in dots per inch (both directions).
inline constexpr int kDefaultResolution = 600;
inline constexpr int kMinResolution = 72;
inline constexpr int kMaxResolution = 9600;

/// The maker of a model that does not name one.
inline constexpr const char* kDefaultManufacturer = "Velmora";

inline constexpr std::size_t kModelTextSize = 128;   // a value, its terminating zero included
inline constexpr std::size_t kModelLineSize = 1024;  // a line, its newline included

/// What model.conf says; an empty text is a line the file does not have.
struct ModelFile {
  char manufacturer[kModelTextSize];
  char model[kModelTextSize];
  char deviceId[kModelTextSize * 2];
  int resolution;  // 0: the file has no Resolution line
};

/// How reading the file went.
enum class ModelFileStatus {
  kRead,        // the file was read
  kAbsent,      // there is no such file: every value is the default
  kUnreadable,  // the file exists but cannot be read
  kMalformed,   // a line breaks the rules above; `problem` says which and why
};

/// ReadModelFile: reads model.conf at `path` into `out` (all empty and 0 when the result is
/// not kRead).
///   problem - out: for kMalformed, "line N: what is wrong" (cut to `problemSize` - 1).
[[nodiscard]] ModelFileStatus ReadModelFile(const char* path, ModelFile* out, char* problem,
                                            std::size_t problemSize);

}  // namespace velmora
