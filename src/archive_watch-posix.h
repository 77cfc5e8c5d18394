#ifndef CHORDSIPHONATOR_ARCHIVE_WATCH_POSIX_H_
#define CHORDSIPHONATOR_ARCHIVE_WATCH_POSIX_H_

// Writes that other programs of this machine make to the open archive, seen as they happen:
// finer than the clock of the file's modification time, and seen even where the time is put
// back.

#include <atomic>

#include "file.h"

namespace chordsiphonator::platform {

/// Watches the open archive for writes where the system can (Linux's inotify through /proc);
/// elsewhere, or without a descriptor to spare, it watches nothing and sees none.
class ArchiveWatch {
 public:
  /// Starts watching the file `archive` is open on.
  explicit ArchiveWatch(const File& archive);

  /// Whether a write to the archive has been seen since the watch began. Any thread.
  bool sawWrite() const;

 private:
  File events_;  // the watch's events, read without waiting
  mutable std::atomic<bool> seen_{false};
};

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_ARCHIVE_WATCH_POSIX_H_
