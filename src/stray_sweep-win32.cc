// The folder as the sweep sees it on Windows: an entry opened for deletion by its own handle,
// which a live run's file refuses, checked by its final path, and marked for deletion.

#include <windows.h>

#include <string>

#include "file.h"
#include "stray_sweep.h"
#include "system_calls-win32.h"

namespace chordsiphonator::platform {
namespace {

class SystemSweptFolder final : public SweptFolder {
 public:
  // The folder's final path, with its separator, is known before its entries are listed.
  explicit SystemSweptFolder(std::string_view folder)
      : inFolder_(systemPath(folder.empty() ? std::string_view(".") : folder)) {
    if (!inFolder_.ends_with(L'\\')) inFolder_ += L'\\';
    const File opened =
        fileOf(::CreateFileW(inFolder_.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (opened.isOpen()) folderFinal_ = finalPathOf(handleOf(opened));
    if (!folderFinal_.empty() && !folderFinal_.ends_with(L'\\')) folderFinal_ += L'\\';
  }

  // Each name is visited as it is found.
  void visitNames(bool (*wanted)(std::string_view),
                  const std::function<void(std::string_view)>& visit) override {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW((inFolder_ + L'*').c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::string name = narrow(found.cFileName);
      if (wanted(name)) visit(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }

  // A live run's file is open without FILE_SHARE_DELETE: this open fails, so that it is never
  // in hand. FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself.
  std::optional<Opened> open(std::string_view name) override {
    letGo();
    entry_ = widen(name);
    path_ = inFolder_ + entry_;
    inHand_ = fileOf(::CreateFileW(path_.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!inHand_.isOpen() || !::GetFileInformationByHandle(handleOf(inHand_), &information)) {
      return std::nullopt;
    }
    const DWORD attributes = information.dwFileAttributes;
    const Kind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::kLink
                      : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? Kind::kOther
                                                                       : Kind::kRegularFile;
    return Opened{kind, identityOf(information)};
  }

  // The open took it: no live run holds a file in hand.
  bool takeFromLiveRuns() override { return true; }

  // Its final path shows that the handle is the entry's and not what a link leads to (Wine
  // shows a Unix link as a plain file).
  bool isStillTheEntry() override {
    return !folderFinal_.empty() && sameName(finalPathOf(handleOf(inHand_)), folderFinal_ + entry_);
  }

  // By its own handle, which deletes it as it closes; by its name where the mark is refused.
  void remove() override {
    if (!setDeletionMark(handleOf(inHand_), true)) {
      (void)inHand_.close();
      (void)::DeleteFileW(path_.c_str());
    }
  }

  void letGo() override { inHand_ = File(); }

 private:
  std::wstring inFolder_;     // with its separator
  std::wstring folderFinal_;  // with its separator; empty when the system cannot tell
  std::wstring entry_;        // the entry in hand's name
  std::wstring path_;         // and its path
  File inHand_;
};

}  // namespace

std::unique_ptr<SweptFolder> sweptFolder(std::string_view folder) {
  return std::make_unique<SystemSweptFolder>(folder);
}

}  // namespace chordsiphonator::platform
