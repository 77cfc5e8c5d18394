#ifndef CHORDSIPHONATOR_TRACK_SINK_H_
#define CHORDSIPHONATOR_TRACK_SINK_H_

#include <string>
#include <string_view>

#include "byte_view.h"
#include "outcome.h"

namespace chordsiphonator {

/// Where the splitter writes its tracks: one file at a time, each written front to back. A
/// sink's first failure is final: that call and every later one report it, and nothing more
/// is written or created.
class TrackSink {
 public:
  virtual ~TrackSink() = default;

  /// Closes the current track, if any, and creates the file `name` (in place of whatever had
  /// that name) for the next: `kCannotWrite` when the closed track's bytes did not all reach the
  /// system, `kCannotCreate` when the file cannot be created. A sink may do both later, once
  /// the current track's writes have completed; its failures then come from a later call.
  [[nodiscard]] virtual Outcome startTrack(std::string_view name) = 0;

  /// Appends `bytes` to the current track: `kCannotWrite` when the system refuses them,
  /// `kCannotRead` when they could not be read (archive bytes gone from under a mapping).
  [[nodiscard]] virtual Outcome append(ByteView bytes) = 0;

  /// Closes the current track, if any: `kCannotWrite` when its bytes did not all arrive.
  [[nodiscard]] virtual Outcome finish() = 0;

  /// The path of the file the sink's failure concerns, as the user sees it
  /// ("MUSIC/music03.wav"); the last file it created or tried to create, before any failure.
  virtual std::string failedPath() const = 0;

  /// Whether the failed track's bytes were dropped because another file had its name when it
  /// was to be named (an earlier run's track, or another run's), which keeps it.
  virtual bool failedTrackLeftToAnother() const { return false; }

  /// The archive could not be read on, for `outcome`: the current track, if any, ends after
  /// the bytes appended so far as a failed one, and the run ends with `outcome`.
  virtual void failTrack(Outcome outcome) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_SINK_H_
