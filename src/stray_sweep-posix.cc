// The folder as the sweep sees it on POSIX systems: an entry opened without following a link,
// taken from a live run by its lock, and unlinked.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file.h"
#include "stray_sweep.h"
#include "system_calls-posix.h"

namespace chordsiphonator::platform {
namespace {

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
  std::optional<Opened> open(std::string_view name) override {
    letGo();
    if (!joinPathInto(folder_, name, path_)) return std::nullopt;
    inHand_ = File(::open(path_.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!inHand_.isOpen() || ::fstat(descriptor(inHand_), &opened) != 0) return std::nullopt;
    return Opened{S_ISREG(opened.st_mode) ? Kind::kRegularFile : Kind::kOther, identityOf(opened)};
  }

  // A live run holds the lock of each file it makes for as long as the file is on its way.
  bool takeFromLiveRuns() override { return ::flock(descriptor(inHand_), LOCK_EX | LOCK_NB) == 0; }

  bool isStillTheEntry() override { return isEntryOf(path_.data(), descriptor(inHand_)); }

  void remove() override { (void)::unlink(path_.data()); }

  void letGo() override { inHand_ = File(); }

 private:
  std::string folder_;
  PathBuffer path_{};  // the entry in hand's
  File inHand_;
};

}  // namespace

std::unique_ptr<SweptFolder> sweptFolder(std::string_view folder) {
  return std::make_unique<SystemSweptFolder>(folder);
}

}  // namespace chordsiphonator::platform
