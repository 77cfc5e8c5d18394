// The folder as the sweep sees it on POSIX systems: an entry opened without following a link,
// taken from a live run by its lock, and unlinked.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "file.h"
#include "stray_sweep.h"
#include "system_calls-posix.h"

namespace chordsiphonator::platform {
namespace {

// An entry opened by its path, which it keeps to check and unlink it by.
class SystemSweptEntry final : public SweptEntry {
 public:
  SystemSweptEntry(Kind kind, const FileIdentity& identity, File file, const PathBuffer& path)
      : SweptEntry(kind, identity), file_(std::move(file)), path_(path) {}

  // A live run holds the lock of each file it makes for as long as the file is on its way.
  bool takeFromLiveRuns() override { return ::flock(descriptor(file_), LOCK_EX | LOCK_NB) == 0; }

  bool isStillTheEntry() override { return isEntryOf(path_.data(), descriptor(file_)); }

  void remove() override { (void)::unlink(path_.data()); }

 private:
  File file_;
  PathBuffer path_;
};

class SystemSweptFolder final : public SweptFolder {
 public:
  explicit SystemSweptFolder(std::string_view folder) : folder_(folder) {}

  // The names first and the folder closed, so that each stray's descriptor is had even where
  // the process has one left.
  void visitNames(bool (*wanted)(std::string_view),
                  const std::function<void(std::string_view)>& visit) override {
    std::vector<std::string> names;
    if (DIR* entries = ::opendir(folderPath(folder_).c_str())) {
      while (const dirent* entry = ::readdir(entries)) {
        if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
      }
      ::closedir(entries);
    }
    for (const std::string& name : names) visit(name);
  }

  // O_NOFOLLOW: a link is not opened at all; O_NONBLOCK: nor does a FIFO wait for a writer.
  std::unique_ptr<SweptEntry> open(std::string_view name) override {
    PathBuffer path{};
    if (!joinPathInto(folder_, name, path)) return nullptr;
    File file(::open(path.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.isOpen() || ::fstat(descriptor(file), &opened) != 0) return nullptr;
    const SweptEntry::Kind kind =
        S_ISREG(opened.st_mode) ? SweptEntry::Kind::kRegularFile : SweptEntry::Kind::kOther;
    return std::make_unique<SystemSweptEntry>(kind, identityOf(opened), std::move(file), path);
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<SweptFolder> sweptFolder(std::string_view folder) {
  return std::make_unique<SystemSweptFolder>(folder);
}

}  // namespace chordsiphonator::platform
