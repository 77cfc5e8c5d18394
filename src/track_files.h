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
  kNamedByCopy,  ///< no link named the anonymous file (the system refused it, or no temporary
                 ///< name of its own could be had: its lock held, the path too long, every name
                 ///< tried taken): a temporary file took a copy of its bytes, so tracks are made
                 ///< under temporary names from now on
};

/// What keeping a track gave.
struct Kept {
  Outcome outcome = Outcome::kOk;
  Fallback fallback = Fallback::kNone;
  /// A file that stays (`InTheWay::kStays`) had the name: the track was discarded, and the
  /// outcome is `kCannotCreate`.
  bool leftToAnother = false;
  /// The system reported an error when the track was closed, once it had its name, and the
  /// name keeps it, as it took a file's name (or cannot tell): the outcome is `kCannotWrite`.
  bool mayNotBeWhole = false;
};

/// How far a held track's bytes are on their way to the disk.
enum class WriteBack : unsigned char {
  kNone,     ///< not started: keeping the track waits for its bytes, where it replaces a file
  kStarted,  ///< started as the track was held
  kDone,     ///< its bytes reached the disk, which may still hold them in its cache
  kOnDisk,   ///< a flush after that made them stay: keeping it waits for nothing
};

/// A track's file on its way to its name, as the system holds it.
struct PendingFile {
  platform::File file;
  std::string temporaryName;  ///< the folder's entry it lies under; empty for an anonymous file
  WriteBack writeBack = WriteBack::kNone;
};

/// What keeping a track does to a file that has its name.
enum class InTheWay : unsigned char {
  kReplaced,  ///< the track is whole: it takes the name in one step
  kStays,     ///< the track was cut short by a failure: it is named only where the name is free
};

/// The file operations a track writer uses, in its one folder: `SystemTrackFiles` on the real
/// system, a double in the tests. `TrackFile` makes, keeps and discards through them.
class TrackFiles {
 public:
  virtual ~TrackFiles() = default;

  /// Creates a file for a track under no track's name, which vanishes however the process ends
  /// unless `keep` gives it one: `kOk` or `kCannotCreate`; none when the folder has no such
  /// files. May be called from several threads at once.
  virtual std::optional<Outcome> createAnonymous(PendingFile& file) = 0;

  /// Creates a new, empty file for the track `name` under a temporary name that no other file
  /// has, which `keep` turns into `name` once the track is whole: `kOk` or `kCannotCreate`.
  virtual Outcome createTemporary(std::string_view name, PendingFile& file) = 0;

  /// Writes all of `bytes` into `file` from `offset` on, and sets `landed` to how many of them,
  /// from the first, reached it. May be called from several threads at once.
  virtual Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                          std::size_t& landed) = 0;

  /// Cuts `file` to its first `size` bytes.
  virtual Outcome truncate(const platform::File& file, std::uint64_t size) = 0;

  /// Closes the track `file`, which holds `size` bytes, and gives it the name `name` in one
  /// step, never written through, never the archive; a file that has the name goes or stays as
  /// `inTheWay` says, and one replaced gets the track's bytes only once they are on the disk
  /// (at once where they are `kOnDisk`).
  /// `kOk`; `kCannotCreate` when it cannot have the name (EEXIST: a file that stays has it),
  /// `kCannotWrite` when its bytes did not all arrive; then the name keeps what it had, but
  /// where the system told it only at the close after a file's name was taken: there the name
  /// keeps the track (`Kept::mayNotBeWhole`). `file` is closed either way.
  virtual Kept keep(PendingFile& file, std::string_view name, std::uint64_t size,
                    InTheWay inTheWay) = 0;

  /// Whether the whole track `file`, about to be kept as `name`, is held for a flush shared with
  /// other tracks: its name is taken in a folder where one flush covers every file written
  /// before it, and its bytes are on their way to the disk (`kStarted`). Otherwise it is kept
  /// at once and waits for its own bytes.
  virtual bool hold(PendingFile& file, std::string_view name) = 0;

  /// Waits until the bytes of the held `file` have reached the disk (`kDone`): `kOk`, also
  /// where the system refuses to wait (then `keep` waits for them itself), or `kCannotWrite`.
  virtual Outcome waitForWriteBack(PendingFile& file) = 0;

  /// One flush that makes every file's bytes that reached the disk before it stay there, for
  /// tracks such as `name`: `kOk` or `kCannotWrite`; none where no flush could be made (then
  /// `keep` waits for each track's bytes itself).
  virtual std::optional<Outcome> flushWrittenBack(std::string_view name) = 0;

  /// Closes `file` without a name: it vanishes. Allocates nothing. May be called from several
  /// threads at once.
  virtual void discard(PendingFile& file) noexcept = 0;

  /// The path of the track `name` as the user sees it ("MUSIC/music03.wav").
  virtual std::string pathOf(std::string_view name) const = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_FILES_H_
