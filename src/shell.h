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

/// The commands that run `tool` in the folder `folder` (absolute); empty where a character of
/// the folder's name (a control character) cannot be typed in one.
std::string commandsToRunIn(std::string_view folder, std::string_view tool);

/// A new folder of the player's own for the tracks of the game in `gameFolder` (absolute), as
/// they type it: in their home folder, named for the game's ("~/vexmor-music").
std::string folderOfYourOwn(std::string_view gameFolder);

/// The commands that make `folder` (as `folderOfYourOwn` gives it), put the archive `archive`
/// (absolute) into it (a symbolic link; on Windows a copy) and run `tool` there; empty where a
/// name cannot be typed.
std::string commandsToExtractIn(std::string_view folder, std::string_view archive,
                                std::string_view tool);

/// Whether the folder `folder` (empty: the current folder) refuses this user a new file: by its
/// permissions, or as on a read-only disk. Windows gives the same error for a track another
/// program holds, so it is asked of the folder itself.
bool refusesNewFiles(std::string_view folder);

/// How the player makes the folder `folder` (absolute) of another owner theirs again: the
/// owner's name and the command; empty where the folder is theirs, or ownership is no matter.
struct TakingBack {
  std::string owner;
  std::string command;
};
TakingBack takingBack(std::string_view folder);

/// The command that lets a track replace the file `path` (absolute), which the system refuses
/// to replace as read-only (Windows); empty where it is not read-only, or the system replaces
/// such a file.
std::string commandToMakeReplaceable(std::string_view path);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_SHELL_H_
