// Folders and names on Windows. Names are compared without regard to letter case by the system
// itself, so "MUSIC" is found in any case without a search.

#include <string>
#include <vector>

#include "folders.h"
#include "system_calls-win32.h"

namespace chordsiphonator::platform {
namespace {

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string displayPath(std::string_view folder, std::string_view name) {
  return joinPath(folder, name);
}

OutputFolder prepareOutputFolder(std::string_view name) {
  const std::wstring folder = systemPath(name);
  if (::CreateDirectoryW(folder.c_str(), nullptr)) return {std::string(name)};
  const DWORD error = ::GetLastError();
  if (isDirectory(folder)) return {std::string(name)};  // it was there already
  // Tracks go to the current folder when this is no folder.
  if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return {{}, true};
  return {{}, false, static_cast<int>(error)};
}

std::vector<std::string> namesIn(std::string_view folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(systemPath(joinPath(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(narrow(found.cFileName));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

bool namesIgnoreCase() { return true; }

}  // namespace chordsiphonator::platform
