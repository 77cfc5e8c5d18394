#ifndef CHORDSIPHONATOR_PARENT_SHELL_WIN32_H_
#define CHORDSIPHONATOR_PARENT_SHELL_WIN32_H_

#include <vector>

#include "shell_forms-win32.h"

namespace chordsiphonator::platform {

/// The shells the player may type the tool's commands in: the one that started it (cmd.exe,
/// or PowerShell: powershell.exe, pwsh.exe); both where it was started by another program.
std::vector<WindowsShell> playersShells();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_PARENT_SHELL_WIN32_H_
