#ifndef CHORDSIPHONATOR_NAMING_STEPS_POSIX_H_
#define CHORDSIPHONATOR_NAMING_STEPS_POSIX_H_

// The steps by which the POSIX track files give a whole track its name, each a call of its own,
// so that the track files compose them: link, or check, flush and rename; then close. Each
// answers 0 or the system's error, and changes nothing else.

#include "file.h"
#include "file_identity.h"
#include "outcome.h"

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

/// Closes `file`, which has the name `path`: a close that reports lost bytes takes the name
/// away again, so that it never holds a track that may not be whole.
Outcome closeNamed(File& file, const char* path);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_NAMING_STEPS_POSIX_H_
