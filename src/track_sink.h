#ifndef CHORDSIPHONATOR_TRACK_SINK_H_
#define CHORDSIPHONATOR_TRACK_SINK_H_

#include <string>
#include <string_view>

#include "byte_view.h"
#include "outcome.h"

namespace chordsiphonator {

/// Where the splitter writes its tracks, handed over in the archive's order. Several tracks may
/// be on their way at once, their bytes written in any order, and a failure may come from a
/// call after the one whose track failed. A sink's first failure reported is final: that call
/// and every later one report it (the earliest failing track's), and no later track is made or
/// named.
class TrackSink {
 public:
  virtual ~TrackSink() = default;

  /// Ends the current track, if any, and starts the next, named `name`: a file is made for it,
  /// under `name` or a name of its own until the track is whole and named, and then under
  /// `name`, in place of whatever had it.
  /// `kCannotWrite` when a track's bytes did not all reach the system, `kCannotCreate` when a
  /// file cannot be made or named. A sink may end and name tracks later, once their writes have
  /// completed; their failures then come from a later call.
  [[nodiscard]] virtual Outcome startTrack(std::string_view name) = 0;

  /// Appends `bytes` to the current track: `kCannotWrite` when the system refuses them,
  /// `kCannotRead` when they could not be read (archive bytes gone from under a mapping).
  [[nodiscard]] virtual Outcome append(ByteView bytes) = 0;

  /// Ends the current track, if any, and waits until every track is named or discarded:
  /// `kOk`, or the failure of the earliest failing track.
  [[nodiscard]] virtual Outcome finish() = 0;

  /// The path of the track the sink's failure concerns, as the user sees it
  /// ("MUSIC/music03.wav"): the earliest failing one in the archive's order.
  virtual std::string failedPath() const = 0;

  /// Whether the failed track's bytes were dropped because another file had its name when it
  /// was to be named (an earlier run's track, or another run's), which keeps it.
  virtual bool failedTrackLeftToAnother() const { return false; }

  /// Whether the failed track keeps its name though the system reported an error when it was
  /// closed (a file had the name before), so that it may not be whole.
  virtual bool failedTrackMayNotBeWhole() const { return false; }

  /// The archive could not be read on, for `outcome`: the current track, if any, ends after
  /// the bytes appended so far as a failed one, and the run ends with `outcome` (unless an
  /// earlier track failed).
  virtual void failTrack(Outcome outcome) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_SINK_H_
