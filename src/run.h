#ifndef CHORDSIPHONATOR_RUN_H_
#define CHORDSIPHONATOR_RUN_H_

#include <memory>
#include <span>
#include <string_view>

#include "archive_reader.h"
#include "console.h"
#include "outcome.h"
#include "track_sink.h"

namespace chordsiphonator {

/// What a run reads from and writes to; `SystemEnvironment` is the real one.
class RunEnvironment {
 public:
  virtual ~RunEnvironment() = default;

  /// Opens the archive `name`; null when there is none that can be read.
  virtual std::unique_ptr<ArchiveReader> openArchive(std::string_view name) = 0;

  /// Prepares the output folder `name` and returns a sink that writes tracks into it, never
  /// over `archive`.
  virtual std::unique_ptr<TrackSink> openOutputFolder(std::string_view name,
                                                      const ArchiveReader& archive) = 0;

  virtual Console& console() = 0;
};

/// Extracts every track of the archive in the current folder into the output folder,
/// reporting progress on the environment's console.
Outcome runExtraction(RunEnvironment& environment);

/// Writes the line that closes a run that ended with `outcome`; returns the exit status.
int reportOutcome(Outcome outcome, Console& console);

/// What the command line asks for. Only its first argument counts, and only when it is a word for
/// help (`--help`, `-h`, on Windows also `/?`) or `--version`; any other argument is ignored.
enum class Request { kExtract, kHelp, kVersion };

/// The request of the command-line `arguments` (those after the program's name).
Request requestOf(std::span<const char* const> arguments);

/// Answers `request`: the usage text or the version line on the console, or the extraction and
/// its closing line; returns the exit status.
int answer(Request request, RunEnvironment& environment);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_RUN_H_
