#ifndef CHORDSIPHONATOR_SYSTEM_TRACK_FILES_H_
#define CHORDSIPHONATOR_SYSTEM_TRACK_FILES_H_

#include <cstdint>
#include <string>

#include "file_identity.h"
#include "track_files.h"

namespace chordsiphonator {

/// The track files of one folder on the real system, none of them ever the file `archive`.
/// Each system has its own implementation file.
class SystemTrackFiles final : public TrackFiles {
 public:
  /// Where the random parts of temporary names come from.
  using RandomBits = std::uint64_t (*)() noexcept;

  /// `folder` empty means the current folder; `random` gives the temporary names' random
  /// parts (the system's random source, `platform::randomBits`, unless a test says).
  SystemTrackFiles(std::string folder, FileIdentity archive, RandomBits random);

  /// An anonymous file vanishes however the process ends; `keep` links it to a free name at
  /// once, and renames it over a name in the way from a temporary name of its own. Where no
  /// link gives it a name (the link refused, or no temporary name of its own to be had), a
  /// temporary file takes a copy of its bytes and its place.
  std::optional<Outcome> createAnonymous(PendingFile& file) override;
  /// A temporary name with a random part (`temporaryName`), made exclusively, and locked so
  /// that no other run's sweep takes it; another name where it is taken, which is never
  /// removed.
  Outcome createTemporary(std::string_view name, PendingFile& file) override;
  Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                  std::size_t& landed) override;
  Outcome truncate(const platform::File& file, std::uint64_t size) override;
  Kept keep(PendingFile& file, std::string_view name, std::uint64_t size,
            InTheWay inTheWay) override;
  /// Held only where one flush is known to cover every earlier write in order (by the folder's
  /// file system, asked once) and the system starts a file's write-back; never on Windows.
  bool hold(PendingFile& file, std::string_view name) override;
  Outcome waitForWriteBack(PendingFile& file) override;
  /// The flush of a file made for it, which changes the folder's file system last.
  std::optional<Outcome> flushWrittenBack(std::string_view name) override;
  void discard(PendingFile& file) noexcept override;
  std::string pathOf(std::string_view name) const override;

 private:
  // Whether tracks that replace files are held for one flush: untried until the first is.
  enum class Batching : unsigned char { kUntried, kHeld, kNever };
  // Whether a close in the folder may report lost bytes: untried until the first track is kept.
  enum class CloseMayReport : unsigned char { kUntried, kYes, kNo };

  std::string folder_;
  FileIdentity archive_;
  RandomBits random_;
  Batching batching_ = Batching::kUntried;  // the naming thread's, one at a time
  bool namesTaken_ = true;  // whether the last name looked at was taken; the naming thread's
  CloseMayReport closeMayReport_ = CloseMayReport::kUntried;  // the naming thread's
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_SYSTEM_TRACK_FILES_H_
