// The folder as the sweep sees it on Windows: an entry opened for deletion by its own handle,
// which a live run's file refuses, checked by its final path, and marked for deletion.

#include <windows.h>

#include <string>
#include <utility>

#include "file.h"
#include "stray_sweep.h"
#include "system_calls-win32.h"

namespace chordsiphonator::platform {
namespace {

// An entry opened by its own handle, which it keeps to check and delete it by.
class SystemSweptEntry final : public SweptEntry {
 public:
  SystemSweptEntry(Kind kind, const FileIdentity& identity, File file, std::wstring path,
                   std::wstring finalPath)
      : SweptEntry(kind, identity),
        file_(std::move(file)),
        path_(std::move(path)),
        finalPath_(std::move(finalPath)) {}

  // The open took it: no live run holds an entry this opens.
  bool takeFromLiveRuns() override { return true; }

  // Its final path shows that the handle is the entry's and not what a link leads to (Wine
  // shows a Unix link as a plain file).
  bool isStillTheEntry() override {
    return !finalPath_.empty() && sameName(finalPathOf(handleOf(file_)), finalPath_);
  }

  // By its own handle, which deletes it as it closes; by its name where the mark is refused.
  void remove() override {
    if (!setDeletionMark(handleOf(file_), true)) {
      (void)file_.close();
      (void)::DeleteFileW(path_.c_str());
    }
  }

 private:
  File file_;
  std::wstring path_;
  std::wstring finalPath_;  // the entry's own; empty when the system cannot tell
};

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
  // an entry. FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself.
  std::unique_ptr<SweptEntry> open(std::string_view name) override {
    const std::wstring entry = widen(name);
    std::wstring path = inFolder_ + entry;
    File file =
        fileOf(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) {
      return nullptr;
    }
    const DWORD attributes = information.dwFileAttributes;
    const SweptEntry::Kind kind =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? SweptEntry::Kind::kLink
        : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? SweptEntry::Kind::kOther
                                                         : SweptEntry::Kind::kRegularFile;
    return std::make_unique<SystemSweptEntry>(
        kind, identityOf(information), std::move(file), std::move(path),
        folderFinal_.empty() ? std::wstring() : folderFinal_ + entry);
  }

 private:
  std::wstring inFolder_;     // with its separator
  std::wstring folderFinal_;  // with its separator; empty when the system cannot tell
};

}  // namespace

std::unique_ptr<SweptFolder> sweptFolder(std::string_view folder) {
  return std::make_unique<SystemSweptFolder>(folder);
}

}  // namespace chordsiphonator::platform
