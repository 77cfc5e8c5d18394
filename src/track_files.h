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
/// system, a double in the tests. Every file made here is closed through `close`.
class TrackFiles {
 public:
  virtual ~TrackFiles() = default;

  /// Creates a file without a name in the folder, which vanishes with its last descriptor (and
  /// with the process) unless `name` gives it one: `kOk` or `kCannotCreate`; none when the
  /// folder's file system has no such files.
  virtual std::optional<Outcome> createAnonymous(platform::File& file) = 0;

  /// Creates `name` as a new, empty file, in place of whatever had the name (never written
  /// through, never the archive): `kOk` or `kCannotCreate`.
  virtual Outcome createNamed(std::string_view name, platform::File& file) = 0;

  /// Writes all of `bytes` into `file` from `offset` on, and sets `landed` to how many of them,
  /// from the first, reached it. May be called from several threads at once.
  virtual Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                          std::size_t& landed) = 0;

  /// Cuts `file` to its first `size` bytes.
  virtual Outcome truncate(const platform::File& file, std::uint64_t size) = 0;

  /// Gives the anonymous `file`, which holds `size` bytes, the name `name`, in place of whatever
  /// had it, as `createNamed` would: `kOk` or `kCannotCreate`. Where the system cannot name an
  /// anonymous file, a new file of that name gets a copy of its bytes and takes its place in
  /// `file`, and `copied` is set.
  virtual Outcome name(platform::File& file, std::string_view name, std::uint64_t size,
                       bool& copied) = 0;

  /// Closes `file`: `kCannotWrite` when its bytes did not all arrive.
  virtual Outcome close(platform::File& file) = 0;

  /// The path of the track `name` as the user sees it ("MUSIC/music03.wav").
  virtual std::string pathOf(std::string_view name) const = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_FILES_H_
