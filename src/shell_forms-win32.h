#ifndef CHORDSIPHONATOR_SHELL_FORMS_WIN32_H_
#define CHORDSIPHONATOR_SHELL_FORMS_WIN32_H_

// Commands as the Command Prompt and PowerShell each type them: paths quoted as the shell
// reads them back, and none where a path cannot be typed there as it is shown.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell.h"

namespace chordsiphonator::platform {

/// A shell the player types commands in on Windows.
enum class WindowsShell { kCmd, kPowerShell };

/// One command: its name, its options, and the paths it takes (absolute); `literal` where
/// PowerShell's form takes the first path by -LiteralPath, not as a pattern.
struct ShellStep {
  std::string_view name;
  std::vector<std::string> paths;
  bool literal = false;
};

/// Whether an environment variable of this name is set, as cmd expands %NAME%.
using VariableIsSet = std::function<bool(std::string_view name)>;

/// `steps` one after another in `shell`, then the tool `tool` (a name found on PATH, or the
/// exe's absolute path) unless it is empty; none where a path cannot be typed there as it is
/// shown, and why not.
Commands shellCommands(const std::vector<ShellStep>& steps, std::string_view tool,
                       WindowsShell shell, const VariableIsSet& isSet);

/// The same for each of `shells`: the one shell's form alone, or each labelled ("in cmd: …;
/// in PowerShell: …").
Commands commandsForShells(const std::vector<ShellStep>& steps, std::string_view tool,
                           const std::vector<WindowsShell>& shells, const VariableIsSet& isSet);

/// The tool as `shell` runs it: a name as it is; a path quoted where the shell needs it, in
/// PowerShell after "&".
std::string toolInShell(std::string_view tool, WindowsShell shell);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_SHELL_FORMS_WIN32_H_
