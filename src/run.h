#ifndef CHORDSIPHONATOR_RUN_H_
#define CHORDSIPHONATOR_RUN_H_

#include <memory>
#include <string_view>

#include "byte_source.h"
#include "console.h"
#include "track_sink.h"

namespace chordsiphonator {

/// What a run reads from and writes to; `SystemEnvironment` is the real one.
class RunEnvironment {
 public:
  virtual ~RunEnvironment() = default;

  /// Opens the archive `name`; null when it cannot be opened.
  virtual std::unique_ptr<ByteSource> openArchive(std::string_view name) = 0;

  /// Prepares the output folder `name` and returns a sink that writes tracks into it.
  virtual std::unique_ptr<TrackSink> openOutputFolder(std::string_view name) = 0;

  virtual Console& console() = 0;
};

/// How a run ended.
enum class RunOutcome {
  kDone,          ///< the archive was read to its end and every track reached the system
  kNoArchive,     ///< the archive cannot be opened; nothing was created
  kCannotCreate,  ///< an output file cannot be created
  kCannotWrite,   ///< an output file cannot be written, flushed or closed
  kCannotRead,    ///< reading the archive failed before its end
};

/// Extracts every track of the archive in the current folder into the output folder,
/// reporting progress on the environment's console.
RunOutcome runExtraction(RunEnvironment& environment);

/// Writes the line that closes a run that ended with `outcome`; returns the exit status.
int reportOutcome(RunOutcome outcome, Console& console);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_RUN_H_
