#include "shell_forms-win32.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "control_characters.h"
#include "system_calls-win32.h"

namespace chordsiphonator::platform {
namespace {

// The longest folder a shell's pushd enters: MAX_PATH less its separator and terminator.
constexpr std::size_t kLongestFolder = 258;

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Whether `name` is a device's to the system's path rules: CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, with any extension and spaces after it ("nul.txt", "COM1 ").
bool isDeviceName(std::string_view name) {
  name = name.substr(0, name.find('.'));
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (equalIgnoringCase(name, device)) return true;
  }
  return name.size() == 4 && name[3] >= '1' && name[3] <= '9' &&
         (equalIgnoringCase(name.substr(0, 3), "COM") ||
          equalIgnoringCase(name.substr(0, 3), "LPT"));
}

// The first %NAME% in `text` that cmd replaces by a variable's value ("%OS%", or
// "%PATH:~0,1%"); empty where there is none.
std::string variableIn(std::string_view text, const VariableIsSet& isSet) {
  for (std::size_t open = text.find('%'); open != std::string_view::npos;) {
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view reference = text.substr(open + 1, close - open - 1);
    if (!reference.empty() && isSet(reference.substr(0, reference.find(':')))) {
      return std::string(text.substr(open, close - open + 1));
    }
    open = close;  // an unset name's closing % may open the next
  }
  return {};
}

// Why the absolute path `path` cannot be typed as shown in `shell`; empty where it can.
std::string whyNotTyped(std::string_view path, WindowsShell shell, const VariableIsSet& isSet) {
  if (!showsAsItIs(path, true)) {
    return "a character in its name is shown as ? and cannot be typed as shown";
  }
  if (shell == WindowsShell::kCmd) {
    if (const std::string variable = variableIn(path, isSet); !variable.empty()) {
      return "cmd reads " + variable + " in its path as a variable's value";
    }
  }
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t separator = rest.find_first_of("\\/");
    const std::string_view name = rest.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    if (name.empty() || name.back() == ':') continue;  // a drive, or the start of \\server
    if (name.back() == ' ' || name.back() == '.') {
      return "a name in its path ends in a space or a dot, which the shell's commands drop";
    }
    if (isDeviceName(name)) {
      return "a name in its path, " + std::string(name) + ", is a device's to the shell's commands";
    }
  }
  if (widen(path).size() > kLongestFolder) {
    return "its path is longer than the " + std::to_string(kLongestFolder) +
           " characters the shell's pushd takes";
  }
  return {};
}

// `path` as one word of `shell`: in double quotes for cmd (no Windows name holds one); in
// single quotes for PowerShell, which reads no $ or ` there, each of its single quotes (the
// typographic ones too) doubled.
std::string word(std::string_view path, WindowsShell shell) {
  if (shell == WindowsShell::kCmd) return "\"" + std::string(path) + "\"";
  std::string quoted = "'";
  for (std::size_t at = 0; at < path.size(); ++at) {
    const std::string_view rest = path.substr(at);
    std::size_t length = 1;
    for (const std::string_view quote :
         {"\xe2\x80\x98", "\xe2\x80\x99", "\xe2\x80\x9a", "\xe2\x80\x9b"}) {
      if (rest.starts_with(quote)) length = quote.size();
    }
    const std::string_view character = rest.substr(0, length);
    if (length > 1 || character == "'") quoted += character;
    quoted += character;
    at += length - 1;
  }
  return quoted + "'";
}

bool isPath(std::string_view tool) { return tool.find_first_of("\\/") != std::string_view::npos; }

}  // namespace

std::string toolInShell(std::string_view tool, WindowsShell shell) {
  if (!isPath(tool)) return std::string(tool);
  if (shell == WindowsShell::kPowerShell) return "& " + word(tool, shell);
  // cmd splits a command at these, or takes them for its own.
  const bool needsQuotes = tool.find_first_of(" &^()<>|,;=") != std::string_view::npos;
  return needsQuotes ? word(tool, shell) : std::string(tool);
}

Commands shellCommands(const std::vector<ShellStep>& steps, std::string_view tool,
                       WindowsShell shell, const VariableIsSet& isSet) {
  std::vector<std::string> commands;
  for (const ShellStep& step : steps) {
    std::string command(step.name);
    if (step.literal && shell == WindowsShell::kPowerShell) command += " -LiteralPath";
    for (const std::string& path : step.paths) {
      if (std::string why = whyNotTyped(path, shell, isSet); !why.empty()) {
        return {{}, std::move(why)};
      }
      command += " " + word(path, shell);
    }
    commands.push_back(std::move(command));
  }
  if (!tool.empty()) {
    if (isPath(tool)) {
      if (std::string why = whyNotTyped(tool, shell, isSet); !why.empty()) return {{}, why};
    }
    commands.push_back(toolInShell(tool, shell));
  }
  std::string text;
  for (const std::string& command : commands) text += (text.empty() ? "" : ", then ") + command;
  return {text, {}};
}

Commands commandsForShells(const std::vector<ShellStep>& steps, std::string_view tool,
                           const std::vector<WindowsShell>& shells, const VariableIsSet& isSet) {
  if (shells.size() == 1) return shellCommands(steps, tool, shells.front(), isSet);
  std::vector<std::pair<std::string_view, Commands>> each;
  for (const WindowsShell shell : shells) {
    each.emplace_back(shell == WindowsShell::kCmd ? "cmd" : "PowerShell",
                      shellCommands(steps, tool, shell, isSet));
  }
  const bool none = std::all_of(each.begin(), each.end(),
                                [](const auto& form) { return form.second.text.empty(); });
  const bool oneReason = std::all_of(each.begin(), each.end(), [&](const auto& form) {
    return form.second.whyNot == each.front().second.whyNot;
  });
  if (none && oneReason) return each.front().second;
  std::string labelled;
  for (const auto& [name, form] : each) {
    labelled += (labelled.empty() ? "in " : "; in ") + std::string(name) + ": " +
                (form.text.empty() ? "none, as " + form.whyNot : form.text);
  }
  return none ? Commands{{}, labelled} : Commands{labelled, {}};
}

}  // namespace chordsiphonator::platform
