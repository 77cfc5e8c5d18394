#ifndef CHORDSIPHONATOR_TRACK_FILES_H_
#define CHORDSIPHONATOR_TRACK_FILES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_view.h"
#include "file.h"
#include "outcome.h"

namespace chordsiphonator {

/// What keeping a track showed of the system besides its outcome: whether tracks are to be
/// made another way from now on, and why.
enum class Fallback : unsigned char {
  kNone,         ///< the next tracks are made as this one was
  kNamedByCopy,  ///< the system named no anonymous file: a temporary file took a copy of its
                 ///< bytes, so tracks are made under temporary names from now on
};

/// What keeping a track gave.
struct Kept {
  Outcome outcome = Outcome::kOk;
  Fallback fallback = Fallback::kNone;
};

/// The file operations a track writer uses, in its one folder: `SystemTrackFiles` on the real
/// system, a double in the tests. `TrackFile` makes, keeps and discards through them.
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
  /// arrive, and then the name keeps what it had. `file` is closed either way.
  virtual Kept keep(platform::File& file, std::string_view name, std::uint64_t size) = 0;

  /// Closes `file` (made for the track `name`; empty for an anonymous one) without a name: it
  /// vanishes. Allocates nothing. May be called from several threads at once.
  virtual void discard(platform::File& file, std::string_view name) noexcept = 0;

  /// The path of the track `name` as the user sees it ("MUSIC/music03.wav").
  virtual std::string pathOf(std::string_view name) const = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_FILES_H_
