// The name-giving steps of the POSIX track files: links, renames, the flush and the close.

#include "naming_steps-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>

#include "system_calls-posix.h"

namespace chordsiphonator::platform {

int linkAnonymous(int fd, const char* path) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
#endif
  std::array<char, 32> link;
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, link.data(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// By the system's own call where the file system takes it, else by a link (which never
// replaces either); check and rename only where it has neither (FAT through FUSE).
int renameIfFree(const char* from, const char* path) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
  if (::link(from, path) == 0) {
    (void)::unlink(from);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  if (isTaken(path)) return EEXIST;
  return ::rename(from, path) == 0 ? 0 : errno;
}

bool isTaken(const char* path) {
  struct stat status {};
  return ::lstat(path, &status) == 0;
}

bool leadsToArchive(const char* path, const FileIdentity& archive) {
  struct stat status {};
  return archive.known && ::stat(path, &status) == 0 && identityOf(status) == archive;
}

// A file system that keeps no disk, or cannot say, answers EINVAL, ENOSYS or EOPNOTSUPP.
int flushToDisk(int fd) {
  if (untilNotInterrupted([fd] { return ::fdatasync(fd); }) == 0) return 0;
  return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? 0 : errno;
}

int renameOver(const char* from, const char* path) { return ::rename(from, path) == 0 ? 0 : errno; }

// A close reports only what the file system's flush at a close does, and these have none.
bool closeMayReport(const char* folder) {
#ifdef __linux__
  struct statfs status {};
  if (::statfs(folder, &status) != 0) return true;
  switch (status.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return false;
    default:
      return true;
  }
#else
  (void)folder;
  return true;
#endif
}

int closeDuplicate(int fd) {
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return 0;
  return ::close(duplicate) == 0 ? 0 : errno;
}

Kept closeNamed(File& file, const char* path, bool tookAFilesName, bool mayReport) {
  // Taken while it is open: once closed, another file may have its identity.
  struct stat open {};
  const bool known = mayReport && ::fstat(descriptor(file), &open) == 0;
  Kept kept{file.close()};
  if (kept.outcome == Outcome::kOk) return kept;
  if (known && !isEntryWith(path, identityOf(open))) return kept;
  // A rename over the name between the check and the unlink would still lose that file.
  kept.mayNotBeWhole = tookAFilesName || !known || ::unlink(path) != 0;
  return kept;
}

}  // namespace chordsiphonator::platform
