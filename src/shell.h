#ifndef CHORDSIPHONATOR_SHELL_H_
#define CHORDSIPHONATOR_SHELL_H_

// The player's shell: where a path the player gives leads, and the commands, as typed there,
// that get a player who is stuck on.

#include <optional>
#include <string>
#include <string_view>

#include "file_identity.h"

namespace chordsiphonator::platform {

/// An archive that a path the player gave leads to.
struct ArchiveAt {
  std::string path;       ///< its absolute path
  std::string folder;     ///< the absolute path of the folder that holds it
  FileIdentity identity;  ///< which file it is
};

/// The absolute path of `path` (relative to the current folder, or absolute), made clean as a
/// shell's `cd` makes it ("." and ".." taken away by their names).
std::string absolutePath(std::string_view path);

/// The archive `path` names: a file named `name` in any letter case, or one of that name in
/// the folder `path` is; none where it names neither.
std::optional<ArchiveAt> archiveNamedBy(std::string_view path, std::string_view name);

/// How the player types this tool, started as `startedAs`, in any folder: by its name where
/// the shell finds this very tool by it on PATH, else by its absolute path.
std::string toolCommand(std::string_view startedAs);

/// Commands as the player types them in their shell, or, where a name in them cannot be typed
/// as shown, none and why not.
struct Commands {
  std::string text;    ///< the commands; empty where there are none
  std::string whyNot;  ///< then, why, in the player's words ("a character in its name ...")
};

/// The commands that run `tool` in the folder `folder` (absolute); none where the folder's
/// name cannot be typed as shown.
Commands commandsToRunIn(std::string_view folder, std::string_view tool);

/// A new folder of the player's own for the tracks of the game in `gameFolder` (absolute), as
/// they type it: in their home folder, named for the game's ("~/vexmor-music").
std::string folderOfYourOwn(std::string_view gameFolder);

/// The commands that make `folder` (as `folderOfYourOwn` gives it), put the archive `archive`
/// (absolute) into it (a symbolic link, replaced where one is there, so that they run again; on
/// Windows a copy) and run `tool` there; none where a name cannot be typed as shown.
Commands commandsToExtractIn(std::string_view folder, std::string_view archive,
                             std::string_view tool);

/// Whether the folder `folder` (empty: the current folder) refuses this user a new file: by its
/// permissions, or as on a read-only disk. Windows gives the same error for a track another
/// program holds, so it is asked of the folder itself.
bool refusesNewFiles(std::string_view folder);

/// Whether the folder `folder` (absolute) refuses this user a new file, as far as the system
/// tells without a file made there: by its permissions (POSIX) or its access list (Windows);
/// false where it cannot be told.
bool deniesNewFiles(std::string_view folder);

/// How the player makes the folder `folder` (absolute) of another owner theirs again: the
/// owner's name and the command; empty where the folder is theirs, ownership is no matter, or
/// its file system keeps no owners of its own (FAT, exFAT, FUSE: the mount decides).
struct TakingBack {
  std::string owner;
  std::string command;
};
TakingBack takingBack(std::string_view folder);

/// The command that lets a track replace the file `path` (absolute), which the system refuses
/// to replace as read-only (Windows), or why none types as shown; neither where it is not
/// read-only, or the system replaces such a file.
Commands commandToMakeReplaceable(std::string_view path);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_SHELL_H_
