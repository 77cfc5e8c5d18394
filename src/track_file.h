#ifndef CHORDSIPHONATOR_TRACK_FILE_H_
#define CHORDSIPHONATOR_TRACK_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file.h"
#include "outcome.h"
#include "track_files.h"

namespace chordsiphonator {

/// A track's file on its way to its name: made (anonymous, or under a temporary name), then
/// kept (closed and named in one step) or discarded; one that goes while neither is discarded.
class TrackFile {
 public:
  TrackFile() = default;
  TrackFile(TrackFile&& other) noexcept;
  TrackFile& operator=(TrackFile&& other) noexcept;
  ~TrackFile() { discard(); }

  /// Makes an anonymous file in `files` into `made`: `kOk` or `kCannotCreate`; none when the
  /// folder has no such files.
  static std::optional<Outcome> makeAnonymous(TrackFiles& files, TrackFile& made);

  /// Makes a file for the track `name` in `files` under a temporary name of its own into
  /// `made`: `kOk` or `kCannotCreate`.
  static Outcome makeTemporary(TrackFiles& files, std::string_view name, TrackFile& made);

  /// Whether it is a file still on its way: made, and neither kept nor discarded.
  bool isOpen() const { return pending_.file.isOpen(); }

  /// The open file, for writes.
  const platform::File& file() const { return pending_.file; }

  /// Whether it is held for a flush shared with other tracks, as `TrackFiles::hold` says.
  bool hold(std::string_view name) { return files_->hold(pending_, name); }

  /// How far its bytes are on their way to the disk.
  WriteBack writeBack() const { return pending_.writeBack; }

  /// Waits for the bytes of a held file to reach the disk, as `TrackFiles::waitForWriteBack`.
  Outcome waitForWriteBack() { return files_->waitForWriteBack(pending_); }

  /// A flush after its bytes reached the disk succeeded: they stay there.
  void flushed() {
    if (pending_.writeBack == WriteBack::kDone) pending_.writeBack = WriteBack::kOnDisk;
  }

  /// Closes it, holding `size` bytes, and gives it the name `name` in one step, as
  /// `TrackFiles::keep` does; afterwards it is no file.
  Kept keep(std::string_view name, std::uint64_t size, InTheWay inTheWay);

  /// Closes it without a name, so that it vanishes; nothing when it is no file.
  void discard() noexcept;

 private:
  // The file `files` made into `pending`, on its way.
  TrackFile(TrackFiles& files, PendingFile&& pending);

  TrackFiles* files_ = nullptr;
  PendingFile pending_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_FILE_H_
