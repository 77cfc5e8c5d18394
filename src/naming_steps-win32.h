#ifndef CHORDSIPHONATOR_NAMING_STEPS_WIN32_H_
#define CHORDSIPHONATOR_NAMING_STEPS_WIN32_H_

// The steps by which the Windows track files give a whole track its name, each a call of its
// own, so that the track files compose them: check the name, flush, clear the mark, rename by
// the handle; then close.

#include <windows.h>

#include <string>
#include <string_view>

#include "file.h"
#include "file_identity.h"
#include "outcome.h"

namespace chordsiphonator::platform {

/// Whether the entry `path` may give its name to a track: `kCannotCreate` when it leads to the
/// archive (by a link or as a second name of it), and for a read-only file, which Windows
/// refuses to replace (Wine would). A link to a folder, which holds no track, goes.
Outcome checkReplaceable(const std::wstring& path, const FileIdentity& archive);

/// Waits until the bytes of the open `file` are on the disk (the flush before a replacement):
/// `kOk`, or `kCannotWrite` with the system's error.
Outcome flushToDisk(HANDLE file);

/// Takes the deletion mark away from the open `file`, whose temporary name is `temporaryName`:
/// `kOk`, or `kCannotCreate` with the system's error when the mark stays. A file made where
/// marks are refused has none, and its own temporary name tells.
Outcome clearDeletionMark(HANDLE file, std::string_view temporaryName);

/// Renames the open `file` to the full path `target` in one step by its handle, in place of a
/// file that has that name where `replacing`, otherwise only where none has; tried again for a
/// while where the file in the way is held open against replacing (another run holds the track
/// it has just named so, until it closes it a moment later). 0, or the system's error.
DWORD renameByHandle(HANDLE file, const std::wstring& target, bool replacing);

/// Closes the named `file`: Windows reports a write's failure from WriteFile itself, so no
/// bytes are lost here.
Outcome closeNamed(File& file);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_NAMING_STEPS_WIN32_H_
