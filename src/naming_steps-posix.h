#ifndef CHORDSIPHONATOR_NAMING_STEPS_POSIX_H_
#define CHORDSIPHONATOR_NAMING_STEPS_POSIX_H_

// The steps by which the POSIX track files give a whole track its name, each a call of its own,
// so that the track files compose them: link, or check, flush and rename, each name-giving step
// after a close of a duplicate; then close. Each answers 0 or the system's error, and changes
// nothing else.

#include "file.h"
#include "file_identity.h"
#include "outcome.h"
#include "track_files.h"

namespace chordsiphonator::platform {

/// Links the anonymous file `fd` under `path`: by the descriptor itself where the process may
/// (AT_EMPTY_PATH needs a privilege on older kernels), otherwise through /proc. A link never
/// replaces. 0, or the error of the last attempt (EEXIST: the name is taken).
int linkAnonymous(int fd, const char* path);

/// Renames `from` to `path` only where no entry has that name: 0, or the error (EEXIST: one
/// has).
int renameIfFree(const char* from, const char* path);

/// Whether an entry has the name `path`, of whatever kind.
bool isTaken(const char* path);

/// Whether the entry `path` leads to the archive, by a link or as a second name of it.
bool leadsToArchive(const char* path, const FileIdentity& archive);

/// Waits until the bytes of `fd` are on the disk (the flush before a replacement): at once
/// where a file system has nothing to wait for. 0, or the error.
int flushToDisk(int fd);

/// Renames `from` to `path` in one step, over any file that has that name: 0, or the error.
int renameOver(const char* from, const char* path);

/// Whether a close of a file in `folder` may report lost bytes: not on the file systems whose
/// files have nothing to flush at a close (ext2, ext3 and ext4, xfs, btrfs, tmpfs), known by
/// the folder's type; everywhere else, and where the type cannot be told, it may.
bool closeMayReport(const char* folder);

/// Closes a duplicate of `fd`, so that a file system that reports lost bytes at every close
/// (FUSE's flush, NFS's write-back) reports them before the name changes: 0, or the error; 0
/// too where no descriptor is left for the duplicate, whose bytes the last close reports.
int closeDuplicate(int fd);

/// Closes `file`, which has just taken the name `path` (over a file, where `tookAFilesName`): a
/// close that reports lost bytes takes a free name away again while it still leads to this
/// file. A name a file had, or one that cannot be told to lead to this file, keeps it, which
/// `mayNotBeWhole` says; one that leads to another file now keeps that. Where the close cannot
/// report (`mayReport` false) the file's identity is not asked first.
Kept closeNamed(File& file, const char* path, bool tookAFilesName, bool mayReport);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_NAMING_STEPS_POSIX_H_
