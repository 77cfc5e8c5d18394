// The player's shell on POSIX systems: a POSIX shell, with single quotes around every path.

#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control_characters.h"
#include "folders-posix.h"
#include "last_name.h"
#include "shell.h"
#include "system_calls-posix.h"
#include "this_process.h"

namespace chordsiphonator::platform {
namespace {

// Why a name that shows otherwise than it is gets no command.
constexpr std::string_view kShownOtherwise =
    "a character in its name is shown as ? and cannot be typed as shown";

// `text` as one word of a POSIX shell: in single quotes, each of its own as '\''; empty where
// a character of it shows as '?', which a command line would not show as it is.
std::string quoted(std::string_view text) {
  if (!showsAsItIs(text, namesAreUtf8())) return {};
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Whether `text` means the same to the shell unquoted: letters, digits and a few marks.
bool needsNoQuotes(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.,+@%:/").find(c) != std::string_view::npos;
  });
}

std::string currentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string_view folderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<struct stat> statusOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

// The regular file named `name` in any letter case in `folder`: the exact name first, then the
// others in byte order, as the archive is looked for in the current folder.
std::optional<ArchiveAt> archiveIn(const std::string& folder, std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  for (std::string& other : otherCaseVariants(name, folder)) names.push_back(std::move(other));
  for (const std::string& found : names) {
    const std::string path = (folder == "/" ? "" : folder) + "/" + found;
    const auto status = statusOf(path);
    if (status && S_ISREG(status->st_mode)) return ArchiveAt{path, folder, identityOf(*status)};
  }
  return std::nullopt;
}

// The name of the user `user`, read from the password file itself: a name service would tie
// a statically linked tool to the system's shared libraries. "user N" where none is found.
std::string userName(uid_t user) {
  if (user == 0) return "root";
  if (std::FILE* passwords = std::fopen("/etc/passwd", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, passwords) != nullptr) {
      // name:password:uid:...
      const std::string_view entry = line;
      const std::size_t first = entry.find(':');
      const std::size_t second = entry.find(':', first + 1);
      if (second == std::string_view::npos) continue;
      const std::string_view number =
          entry.substr(second + 1, entry.find(':', second + 1) - second - 1);
      if (number == std::to_string(user)) {
        std::fclose(passwords);
        return std::string(entry.substr(0, first));
      }
    }
    std::fclose(passwords);
  }
  return "user " + std::to_string(user);
}

// Whether the file system of `folder` keeps no owner of a file of its own: FAT and exFAT
// give every file the mount's, FUSE whatever its program says. Told by the file system's type,
// not by a chown tried: a refused chown says nothing until root tries it, and then succeeds
// only where the owners are kept.
bool keepsNoOwners(std::string_view folder) {
#ifdef __linux__
  constexpr decltype(statfs::f_type) kMsdos = 0x4d44, kExfat = 0x2011bab0, kFuse = 0x65735546;
  struct statfs system {};
  if (::statfs(std::string(folder).c_str(), &system) != 0) return false;
  return system.f_type == kMsdos || system.f_type == kExfat || system.f_type == kFuse;
#else
  (void)folder;
  return false;
#endif
}

}  // namespace

std::string absolutePath(std::string_view path) {
  std::vector<std::string_view> names;
  const std::string whole =
      path.starts_with('/') ? std::string(path) : currentFolder() + "/" + std::string(path);
  std::string_view rest = whole;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string clean;
  for (const std::string_view name : names) (clean += '/') += name;
  return clean.empty() ? "/" : clean;
}

std::optional<ArchiveAt> archiveNamedBy(std::string_view path, std::string_view name) {
  const std::string absolute = absolutePath(path);
  const auto status = statusOf(absolute);
  if (!status) return std::nullopt;
  if (S_ISDIR(status->st_mode)) return archiveIn(absolute, name);
  if (S_ISREG(status->st_mode) && equalIgnoringAsciiCase(lastNameIn(absolute), name)) {
    return ArchiveAt{absolute, std::string(folderOf(absolute)), identityOf(*status)};
  }
  return std::nullopt;
}

std::string toolCommand(std::string_view startedAs) {
  // A name without a slash was found on PATH by the shell itself.
  if (startedAs.find('/') == std::string_view::npos) {
    return needsNoQuotes(startedAs) ? std::string(startedAs) : quoted(startedAs);
  }
  const std::string absolute = absolutePath(startedAs);
  const std::string_view name = lastNameIn(absolute);
  const auto tool = statusOf(absolute);
  const char* searched = std::getenv("PATH");
  std::string_view rest = searched != nullptr ? searched : "";
  while (tool && !rest.empty() && needsNoQuotes(name)) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty entry is the current folder, which differs from one folder to the next.
    if (!folder.starts_with('/')) continue;
    const auto found = statusOf(std::string(folder) + "/" + std::string(name));
    if (found) {
      // The shell takes the first it finds: this tool only where that one is it.
      if (identityOf(*found) == identityOf(*tool)) return std::string(name);
      break;
    }
  }
  return quoted(absolute);
}

Commands commandsToRunIn(std::string_view folder, std::string_view tool) {
  const std::string word = quoted(folder);
  if (word.empty() || tool.empty()) return {{}, std::string(kShownOtherwise)};
  return {"cd " + word + " && " + std::string(tool), {}};
}

std::string folderOfYourOwn(std::string_view gameFolder) {
  const std::string_view game = lastNameIn(gameFolder);
  const std::string name = std::string(game.empty() ? "game" : game) + "-music";
  if (needsNoQuotes(name)) return "~/" + name;
  const std::string word = quoted(name);
  return word.empty() ? "~/game-music" : "~/" + word;
}

Commands commandsToExtractIn(std::string_view folder, std::string_view archive,
                             std::string_view tool) {
  const std::string link = quoted(archive);
  if (link.empty() || tool.empty()) return {{}, std::string(kShownOtherwise)};
  const std::string to(folder);
  // -f replaces the link a first run of these commands made, in GNU's ln and BusyBox's alike.
  return {"mkdir -p " + to + " && cd " + to + " && ln -sf " + link + " . && " + std::string(tool),
          {}};
}

bool refusesNewFiles(std::string_view folder) {
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  return ::access(path.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS);
}

bool deniesNewFiles(std::string_view folder) { return refusesNewFiles(folder); }

TakingBack takingBack(std::string_view folder) {
  const auto status = statusOf(std::string(folder));
  const std::string word = quoted(folder);
  if (!status || status->st_uid == ::geteuid() || word.empty() || keepsNoOwners(folder)) return {};
  return {userName(status->st_uid), "sudo chown -R \"$USER\" " + word};
}

// A folder the user may write in lets a track replace any file, read-only or not.
Commands commandToMakeReplaceable(std::string_view) { return {}; }

}  // namespace chordsiphonator::platform
