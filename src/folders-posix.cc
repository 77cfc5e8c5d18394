// Folders and names on POSIX systems, where names differ in letter case.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "folders-posix.h"
#include "folders.h"
#include "path_text.h"
#include "system_calls-posix.h"

namespace chordsiphonator::platform {
namespace {

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The output folder that cannot be made or entered for the system's error `error`: the tracks
// go to the current folder.
OutputFolder unusableFolder(int error) { return {{}, false, error}; }

// The first of the current folder's entries that equal `name` ignoring ASCII case and are
// folders, in byte order; empty when there is none.
std::string findFolderIgnoringCase(std::string_view name) {
  for (std::string& variant : otherCaseVariants(name)) {
    if (isDirectory(variant)) return std::move(variant);
  }
  return {};
}

}  // namespace

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> otherCaseVariants(std::string_view name, std::string_view in) {
  std::vector<std::string> variants;
  DIR* folder = ::opendir(folderPath(in).c_str());
  if (folder == nullptr) return variants;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view candidate = entry->d_name;
    if (candidate != name && equalIgnoringAsciiCase(candidate, name)) {
      variants.emplace_back(candidate);
    }
  }
  ::closedir(folder);
  std::sort(variants.begin(), variants.end());
  return variants;
}

std::string displayPath(std::string_view folder, std::string_view name) {
  return pathIn(folder, name, '/');
}

OutputFolder prepareOutputFolder(std::string_view name) {
  std::string folder(name);
  if (!isDirectory(folder)) {
    std::string other = findFolderIgnoringCase(name);
    if (!other.empty()) {
      folder = std::move(other);
    } else if (::mkdir(folder.c_str(), 0777) != 0) {
      const int error = errno;
      // Another program may have made it meanwhile; a name that something other than a folder
      // has tells more than "File exists".
      if (!isDirectory(folder)) {
        return error == EEXIST ? OutputFolder{{}, true} : unusableFolder(error);
      }
    }
  }
  if (::access(folder.c_str(), X_OK) != 0) return unusableFolder(errno);
  return {std::move(folder)};
}

std::vector<std::string> namesIn(std::string_view folder) {
  std::vector<std::string> names;
  DIR* entries = ::opendir(folderPath(folder).c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
  ::closedir(entries);
  return names;
}

bool namesIgnoreCase() { return false; }

}  // namespace chordsiphonator::platform
