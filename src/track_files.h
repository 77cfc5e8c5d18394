#ifndef CHORDSIPHONATOR_TRACK_FILES_H_
#define CHORDSIPHONATOR_TRACK_FILES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_view.h"
#include "outcome.h"
#include "platform.h"

namespace chordsiphonator {

/// The file operations a track writer uses, in its one folder: `SystemTrackFiles` on the real
/// system, a double in the tests. Every file made here ends in `keep` or `discard`.
class TrackFiles {
 public:
  virtual ~TrackFiles() = default;

  /// Creates a file for a track under no track's name, which vanishes however the process ends
  /// unless `keep` gives it one: `kOk` or `kCannotCreate`; none when the folder has no such
  /// files. May be called from several threads at once.
  virtual std::optional<Outcome> createAnonymous(platform::File& file) = 0;

  /// Creates a new, empty file for the track `name` under a temporary name of its own, which
  /// `keep` turns into `name` once the track is whole: `kOk` or `kCannotCreate`.
  virtual Outcome createTemporary(std::string_view name, platform::File& file) = 0;

  /// Writes all of `bytes` into `file` from `offset` on, and sets `landed` to how many of them,
  /// from the first, reached it. May be called from several threads at once.
  virtual Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                          std::size_t& landed) = 0;

  /// Cuts `file` to its first `size` bytes.
  virtual Outcome truncate(const platform::File& file, std::uint64_t size) = 0;

  /// Closes the track `file`, which holds `size` bytes, and gives it the name `name` in one
  /// step, in place of whatever had it (never written through, never the archive): `kOk`;
  /// `kCannotCreate` when it cannot have the name, `kCannotWrite` when its bytes did not all
  /// arrive, and then the name keeps what it had. Where the system cannot name an anonymous
  /// file, a temporary file gets a copy of its bytes, and `copied` is set.
  virtual Outcome keep(platform::File& file, std::string_view name, std::uint64_t size,
                       bool& copied) = 0;

  /// Closes `file` (made for the track `name`; empty for one made ahead) without a name: it
  /// vanishes. May be called from several threads at once.
  virtual void discard(platform::File& file, std::string_view name) = 0;

  /// How many anonymous files to keep made ahead for the next tracks from now on, which
  /// `createAnonymous` hands out first; 0 discards those made. Files that make none ignore it.
  virtual void keepAhead(unsigned count) { (void)count; }

  /// Makes one more file ahead where fewer than asked are made: false when none was wanted or
  /// its creation failed. May be called from several threads at once.
  virtual bool makeOneAhead() { return false; }

  /// The path of the track `name` as the user sees it ("MUSIC/music03.wav").
  virtual std::string pathOf(std::string_view name) const = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_FILES_H_
