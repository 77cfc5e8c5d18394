// The POSIX track files' batches: where one flush is known to cover every earlier write in
// order, a track that replaces a file starts its write-back as it is held, and one flush of a
// file made last covers every held track's bytes before they are named.

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "naming_steps-posix.h"
#include "system_calls-posix.h"
#include "system_track_files.h"

namespace chordsiphonator {
namespace {

using platform::descriptor;
using platform::untilNotInterrupted;

// How a system or file system that does not do a call answers it, a filter's refusal included.
bool refusesCall(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

#ifdef __linux__
// Whether the ext4 file system of `folder` keeps a journal, as its task in /sys tells ("<none>"
// without one, as a file system made for ext2): without it an fsync writes that file alone.
bool keepsAJournal(const char* folder) {
  struct stat status {};
  std::array<char, 64> device;
  platform::PathBuffer target;
  if (::stat(folder, &status) != 0 ||
      std::snprintf(device.data(), device.size(), "/sys/dev/block/%u:%u", major(status.st_dev),
                    minor(status.st_dev)) <= 0) {
    return false;
  }
  const ssize_t length = ::readlink(device.data(), target.data(), target.size() - 1);
  if (length <= 0) return false;
  target[static_cast<std::size_t>(length)] = '\0';
  const char* name = std::strrchr(target.data(), '/');
  platform::PathBuffer task;
  if (std::snprintf(task.data(), task.size(), "/sys/fs/ext4/%s/journal_task",
                    name == nullptr ? target.data() : name + 1) <= 0) {
    return false;
  }
  const platform::File file(::open(task.data(), O_RDONLY | O_CLOEXEC));
  std::array<char, 16> text{};
  return file.isOpen() && ::read(platform::descriptor(file), text.data(), text.size()) > 0 &&
         text[0] >= '0' && text[0] <= '9';
}
#endif

// Whether one fsync of a file in `folder` commits every earlier write of its file system, in
// order: ext4 with a journal commits its one running transaction, xfs forces its log up to the
// file's change and every one before it. Known by the file system's type, the one way to tell.
// btrfs is not among them: its fsync logs that file alone, in a tree of its own.
bool oneFlushCoversAll(const char* folder) {
#ifdef __linux__
  struct statfs status {};
  if (::statfs(folder, &status) != 0) return false;
  return status.f_type == XFS_SUPER_MAGIC ||
         (status.f_type == EXT4_SUPER_MAGIC && keepsAJournal(folder));
#else
  (void)folder;
  return false;
#endif
}

// Starts the write-back of all of `fd`, or (with `wait`) waits until it has reached the disk:
// 0 or the error.
int writeBack(int fd, bool wait) {
#ifdef __linux__
  const unsigned flags =
      wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
           : SYNC_FILE_RANGE_WRITE;
  return untilNotInterrupted([&] { return ::sync_file_range(fd, 0, 0, flags); }) == 0 ? 0 : errno;
#else
  (void)fd;
  (void)wait;
  return ENOSYS;
#endif
}

}  // namespace

bool SystemTrackFiles::hold(PendingFile& file, std::string_view name) {
  if (batching_ == Batching::kUntried) {
    // Allocating nothing, as naming does.
    batching_ = oneFlushCoversAll(folder_.empty() ? "." : folder_.c_str()) ? Batching::kHeld
                                                                           : Batching::kNever;
  }
  // A name is looked at only while the last one was taken: a fresh folder costs no look-up a
  // track, and a taken name missed is only synced on its own as it is kept, which looks again.
  platform::PathBuffer path;
  if (batching_ != Batching::kHeld || !namesTaken_ ||
      !platform::joinPathInto(folder_, name, path)) {
    return false;
  }
  namesTaken_ = platform::isTaken(path.data());
  if (!namesTaken_) return false;
  if (const int error = writeBack(descriptor(file.file), false); error != 0) {
    // Refused: every track waits for its own bytes from now on.
    if (refusesCall(error)) batching_ = Batching::kNever;
    return false;
  }
  file.writeBack = WriteBack::kStarted;
  return true;
}

Outcome SystemTrackFiles::waitForWriteBack(PendingFile& file) {
  const int error = writeBack(descriptor(file.file), true);
  file.writeBack = error == 0 ? WriteBack::kDone : WriteBack::kNone;
  // An error of the write-back is this file's, which a later flush of another will not report.
  return error == 0 || refusesCall(error) ? Outcome::kOk
                                          : platform::failure(Outcome::kCannotWrite, error);
}

std::optional<Outcome> SystemTrackFiles::flushWrittenBack(std::string_view name) {
  // A file made now changes the file system's newest transaction, which its fsync commits with
  // every earlier one: anonymous where it can be, else under a temporary name, then gone.
  PendingFile flush;
  if (createAnonymous(flush) != Outcome::kOk && createTemporary(name, flush) != Outcome::kOk) {
    return std::nullopt;
  }
  const int synced = untilNotInterrupted([&] { return ::fsync(descriptor(flush.file)); });
  const int error = errno;
  discard(flush);
  if (synced == 0) return Outcome::kOk;
  if (refusesCall(error)) return std::nullopt;
  return platform::failure(Outcome::kCannotWrite, error);
}

}  // namespace chordsiphonator
