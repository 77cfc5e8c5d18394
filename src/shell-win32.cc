// The player's shell on Windows: the Command Prompt or PowerShell, whichever started the tool,
// or both where another program did. One command at a time, as PowerShell before version 7
// chains none with &&.

#include <windows.h>

#include <string>
#include <vector>

#include "last_name.h"
#include "parent_shell-win32.h"
#include "shell.h"
#include "shell_forms-win32.h"
#include "system_calls-win32.h"
#include "system_error.h"

namespace chordsiphonator::platform {
namespace {

std::string_view folderOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  // A drive's own folder keeps its separator: "D:\".
  if (separator == std::string_view::npos) return path;
  return path.substr(0, separator > 0 && path[separator - 1] == ':' ? separator + 1 : separator);
}

// The value of the environment variable `name`; empty where it is not set.
std::wstring variable(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), 32767);
  value.resize(length < 32767 ? length : 0);
  return value;
}

// Whether cmd finds an environment variable named `name` to put in a %NAME% of a path.
bool variableIsSet(std::string_view name) {
  return !name.empty() && ::GetEnvironmentVariableW(widen(name).c_str(), nullptr, 0) != 0;
}

// How the player types this very exe: its name, where both shells find it on PATH; else its
// absolute path.
std::string exeCommand() {
  // The exe itself, however it was started: Explorer gives no path a player typed.
  std::wstring exe(32767, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, exe.data(), 32767);
  exe.resize(length < 32767 ? length : 0);
  if (exe.empty()) return "chordsiphonator";
  const std::string path = narrow(exe);
  const FileIdentity tool = identityAt(exe);
  const std::wstring file = widen(lastNameIn(path));
  const std::wstring searched = variable(L"PATH");
  for (std::size_t start = 0; tool.known && start < searched.size();) {
    const std::size_t end = std::min(searched.find(L';', start), searched.size());
    const std::wstring folder = searched.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    const FileIdentity found = identityAt(folder + L"\\" + file);
    if (!found.known) continue;
    // Both shells take the first they find: this exe only where that one is it. They look in
    // the current folder too, which differs from one folder to the next.
    if (found == tool) {
      std::string name = narrow(file);
      if (name.size() > 4 && ::CompareStringOrdinal(widen(name.substr(name.size() - 4)).c_str(), -1,
                                                    L".exe", -1, TRUE) == CSTR_EQUAL) {
        name.resize(name.size() - 4);
      }
      return name;
    }
    break;
  }
  return path;
}

Commands inPlayersShells(const std::vector<ShellStep>& steps, bool thenTool) {
  return commandsForShells(steps, thenTool ? exeCommand() : std::string(), playersShells(),
                           variableIsSet);
}

std::optional<ArchiveAt> archiveOf(const std::string& path) {
  const FileIdentity identity = identityAt(systemPath(path));
  if (!identity.known) return std::nullopt;
  return ArchiveAt{path, std::string(folderOf(path)), identity};
}

}  // namespace

std::string absolutePath(std::string_view path) {
  const std::wstring given = widen(path);
  const DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::string(path);
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
  full.resize(written < length ? written : 0);
  // "D:\Games\" and "D:\Games" are one folder; a drive's own keeps its separator.
  if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return narrow(full);
}

std::optional<ArchiveAt> archiveNamedBy(std::string_view path, std::string_view name) {
  const std::string absolute = absolutePath(path);
  const DWORD attributes = ::GetFileAttributesW(systemPath(absolute).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // The system compares names without regard to letter case, and so does this.
    if (::CompareStringOrdinal(widen(lastNameIn(absolute)).c_str(), -1, widen(name).c_str(), -1,
                               TRUE) != CSTR_EQUAL) {
      return std::nullopt;
    }
    return archiveOf(absolute);
  }
  // The archive's name as the folder spells it.
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(systemPath(joinPath(absolute, name)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  std::optional<ArchiveAt> archive = archiveOf(joinPath(absolute, narrow(found.cFileName)));
  if (archive) archive->folder = absolute;
  return archive;
}

std::string toolCommand(std::string_view) {
  return toolInShell(exeCommand(), playersShells().front());
}

// The tool of these commands is the exe itself, as each shell types it.
Commands commandsToRunIn(std::string_view folder, std::string_view tool) {
  if (tool.empty()) return {};
  return inPlayersShells({{"pushd", {std::string(folder)}, true}}, true);
}

std::string folderOfYourOwn(std::string_view gameFolder) {
  std::wstring home = variable(L"USERPROFILE");
  if (home.empty()) home = L"C:\\Users\\Public";
  const std::string_view game = lastNameIn(gameFolder);
  return joinPath(narrow(home), std::string(game.empty() ? "Game" : game) + "-music");
}

Commands commandsToExtractIn(std::string_view folder, std::string_view archive,
                             std::string_view tool) {
  if (tool.empty()) return {};
  const std::string to(folder);
  return inPlayersShells(
      {{"mkdir", {to}}, {"copy", {std::string(archive), to}, true}, {"pushd", {to}, true}}, true);
}

// Its access lists decide, which only a file made there tells: one the system deletes as it
// closes, whatever ends the process.
bool refusesNewFiles(std::string_view folder) {
  const std::wstring probe = systemPath(
      joinPath(folder, ".chordsiphonator-probe-" + std::to_string(::GetCurrentProcessId())));
  const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  return isRefusal(static_cast<int>(::GetLastError()));
}

// The folder's access list, asked of the system for this process's user: a file made there
// would tell what Wine and file systems without such lists say, but it writes in the folder.
bool deniesNewFiles(std::string_view folder) {
  const std::wstring path = systemPath(folder);
  constexpr SECURITY_INFORMATION kAsked =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  (void)::GetFileSecurityW(path.c_str(), kAsked, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> descriptor(size);
  if (!::GetFileSecurityW(path.c_str(), kAsked, descriptor.data(), size, &size)) return false;
  HANDLE process = nullptr, token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
    return false;
  }
  // The check takes the token a thread impersonates with, not the process's own.
  const bool duplicated = ::DuplicateToken(process, SecurityImpersonation, &token) != 0;
  ::CloseHandle(process);
  if (!duplicated) return false;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges, granted = 0;
  BOOL allowed = TRUE;
  const bool checked =
      ::AccessCheck(descriptor.data(), token, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, &mapping,
                    &privileges, &privilegesSize, &granted, &allowed) != 0;
  ::CloseHandle(token);
  return checked && !allowed;
}

// Ownership asks for an administrator's tools: the way out is a folder of one's own.
TakingBack takingBack(std::string_view) { return {}; }

Commands commandToMakeReplaceable(std::string_view path) {
  const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) !=
          FILE_ATTRIBUTE_READONLY) {
    return {};
  }
  return inPlayersShells({{"attrib -r", {std::string(path)}}}, false);
}

}  // namespace chordsiphonator::platform
