#include "parent_shell-win32.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <optional>
#include <string>

#include "system_calls-win32.h"

namespace chordsiphonator::platform {
namespace {

// The creation time of the process `id`; none where it cannot be opened.
std::optional<ULONGLONG> creationTime(DWORD id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool known = ::GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
  ::CloseHandle(process);
  if (!known) return std::nullopt;
  return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The exe name of this process's parent; empty where it has ended, or its id now names a
// process started after this one.
std::wstring parentName() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  std::optional<DWORD> parent;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !parent;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  std::wstring name;
  entry.dwSize = sizeof entry;
  for (BOOL more = parent ? ::Process32FirstW(snapshot, &entry) : FALSE; more && name.empty();
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == *parent) name = entry.szExeFile;
  }
  ::CloseHandle(snapshot);
  // A parent's id is free once it ends, and may then be another process's, started later.
  const std::optional<ULONGLONG> born = parent ? creationTime(*parent) : std::nullopt;
  const std::optional<ULONGLONG> ours = creationTime(self);
  if (!born || !ours || *born > *ours) return {};
  return name;
}

// Whether the exe `name` (with or without its folder) is `exe`, in any letter case.
bool named(const std::wstring& name, const wchar_t* exe) {
  const std::wstring file = name.substr(name.find_last_of(L"\\/") + 1);
  return ::CompareStringOrdinal(file.c_str(), -1, exe, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<WindowsShell> playersShells() {
  static const std::vector<WindowsShell> shells = [] {
    const std::wstring name = parentName();
    if (named(name, L"cmd.exe")) return std::vector<WindowsShell>{WindowsShell::kCmd};
    if (named(name, L"powershell.exe") || named(name, L"pwsh.exe")) {
      return std::vector<WindowsShell>{WindowsShell::kPowerShell};
    }
    return std::vector<WindowsShell>{WindowsShell::kCmd, WindowsShell::kPowerShell};
  }();
  return shells;
}

}  // namespace chordsiphonator::platform
