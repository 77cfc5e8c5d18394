#ifndef CHORDSIPHONATOR_RUN_H_
#define CHORDSIPHONATOR_RUN_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_reader.h"
#include "console.h"
#include "extraction.h"
#include "outcome.h"
#include "output_folder.h"
#include "track_sink.h"

namespace chordsiphonator {

/// The output folder a run writes into, as it was prepared.
struct OpenedFolder {
  std::unique_ptr<TrackSink> sink;  ///< writes the tracks, never over the archive
  OutputFolder folder;              ///< where they go, and why not into the folder when not
};

/// What a run reads from and writes to; `SystemEnvironment` is the real one.
class RunEnvironment {
 public:
  virtual ~RunEnvironment() = default;

  /// Opens the archive `name`: its reader, or why there is none that can be read.
  virtual OpenedArchive openArchive(std::string_view name) = 0;

  /// Prepares the output folder `name` and returns a sink that writes tracks into it, never
  /// over `archive`, or beside the archive when the folder cannot be used.
  virtual OpenedFolder openOutputFolder(std::string_view name, const ArchiveReader& archive) = 0;

  /// The names in `folder` (empty: the current folder) that `trackNumberOf` takes for a
  /// track's, letter case ignored where the system ignores it.
  virtual std::vector<std::string> trackNamesIn(std::string_view folder) = 0;

  /// Standard output.
  virtual Console& console() = 0;

  /// Standard error: why a run failed, and how far a long one has come.
  virtual Console& errors() = 0;

  /// Whether `errors()` is a terminal someone may be watching, where a long run shows how far
  /// it has come; never a file or a pipe.
  virtual bool errorsAreWatched() = 0;

  /// A clock that never goes back, in milliseconds from any start; it paces that display.
  virtual std::uint64_t milliseconds() = 0;

  /// The system's words for its error `error`, as standard error's text.
  virtual std::string describeError(int error) = 0;

  /// The lines that show a player who is stuck the way on after `extraction`: where the system
  /// refused a track, and for `unused`, the arguments the run did not use; empty where there
  /// is none.
  virtual std::string wayOnLines(const Extraction& extraction,
                                 std::span<const std::string> unused) = 0;
};

/// Extracts every track of the archive in the current folder into the output folder,
/// reporting progress on the environment's consoles.
Extraction runExtraction(RunEnvironment& environment);

/// Writes the line that closes a run that ended with `outcome`; returns the exit status.
int reportOutcome(Outcome outcome, Console& console);

/// The line that tells standard error why `extraction` failed, the file and the system's reason
/// ("chordsiphonator: MUSIC/music03.wav: No space left on device\n"); empty after a success.
std::string failureLine(const Extraction& extraction, RunEnvironment& environment);

/// What standard error gets after the closing line of `extraction`, a line each: where the
/// tracks went when not into the output folder, why the run failed, that it found no track,
/// that older tracks remain beyond its last; then the environment's way on, for `unused`, the
/// arguments the run did not use, too. Empty after a run with nothing unexpected.
std::string errorLines(const Extraction& extraction, std::span<const std::string> unused,
                       RunEnvironment& environment);

/// What the command line asks for. Only its first argument counts, and only when it is a word for
/// help (`--help`, `-h`, on Windows also `/?`) or `--version`; any other argument is not used.
enum class Request { kExtract, kHelp, kVersion };

/// The request of `word` as the first argument: help, the version, or none (an extraction).
Request requestOfWord(std::string_view word) noexcept;

/// The request of the command-line `arguments` (those after the program's name).
inline Request requestOf(std::span<const std::string> arguments) {
  return arguments.empty() ? Request::kExtract : requestOfWord(arguments.front());
}

/// Answers the command-line `arguments`: the usage text or the version line on the console,
/// or the extraction and its closing line; returns the exit status.
int answer(std::span<const std::string> arguments, RunEnvironment& environment);

/// Writes `text` to standard output, or to standard error where `toErrors`, allocating nothing.
using WriteWithoutMemory = void (*)(std::string_view text, bool toErrors) noexcept;

/// Ends a run that has not the memory to go on, or even to start: the closing line of a track
/// that cannot be written, and why, written by `write`; where the first argument `first` asks
/// for help or the version, only that there was no memory to show it. Returns the exit status.
int answerWithoutMemory(WriteWithoutMemory write, std::string_view first = {}) noexcept;

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_RUN_H_
