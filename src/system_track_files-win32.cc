// The track files on Windows: files under temporary names, marked to be deleted when they close
// however the process ends, unmarked once whole and renamed over their names by their handles.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "file_steps-win32.h"
#include "folders.h"
#include "interrupt_gate-win32.h"
#include "system_calls-win32.h"
#include "system_error.h"
#include "system_track_files.h"
#include "temporary_name.h"
#include "this_process.h"

namespace chordsiphonator {
namespace {

using platform::failure;
using platform::File;
using platform::FileStep;
using platform::handleOf;
using platform::identityAt;
using platform::StrayMakingSteps;
using platform::systemPath;
using platform::WidePath;

// Whom the steps of track files are told, if anyone.
std::atomic<void (*)(FileStep)> stepObserver{nullptr};

void reached(FileStep step) {
  if (const auto observer = stepObserver.load()) observer(step);
}

// Creates `path` as a new file, for reading, writing, and renaming or deleting by its handle;
// never opens an entry that exists, a link included. Without FILE_SHARE_DELETE: while it is
// open no other process (another run's sweep) may delete or rename it.
File createNewFile(const std::wstring& path) {
  return platform::fileOf(
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// How many temporary names a file tries before its creation fails: each taken one is another
// file's, a folder's or a link's, and a random part is seldom taken twice.
constexpr int kMostNamesTried = 100;

// The path of the entry `entry` in `folder`, in `into`, allocating nothing: false when it does
// not fit.
bool entryPathInto(std::string_view folder, std::string_view entry, WidePath& into) noexcept {
  std::array<char, 32768> path;
  std::size_t length = 0;
  if (!folder.empty()) {
    if (folder.size() + 1 >= path.size()) return false;
    std::memcpy(path.data(), folder.data(), folder.size());
    path[folder.size()] = '\\';
    length = folder.size() + 1;
  }
  if (length + entry.size() >= path.size()) return false;
  std::memcpy(path.data() + length, entry.data(), entry.size());
  return platform::systemPathInto(std::string_view(path.data(), length + entry.size()), into);
}

// Creates a new file in `folder` under a temporary name of this process for `suffix` into
// `created`, another where one is taken: `kOk`, or the failure.
Outcome createUnderTemporaryName(std::string_view folder, SystemTrackFiles::RandomBits random,
                                 std::string_view suffix, PendingFile& created) {
  const auto path = std::make_unique_for_overwrite<WidePath>();
  DWORD error = ERROR_FILE_EXISTS;
  for (int tried = 0; tried < kMostNamesTried; ++tried) {
    std::string entry = temporaryName(suffix, platform::processId(), random());
    if (!entryPathInto(folder, entry, *path))
      return failure(Outcome::kCannotCreate, ERROR_FILENAME_EXCED_RANGE);
    File file = createNewFile(path->data());
    if (file.isOpen()) {
      created.file = std::move(file);
      created.temporaryName = std::move(entry);
      return Outcome::kOk;
    }
    // Taken, by a file, a folder or a link of anyone's: another name, never that one removed.
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return failure(Outcome::kCannotCreate, static_cast<int>(error));
}

// Marks the open `file` to be deleted when its last handle closes, however the process ends,
// or takes the mark away: false when the system refuses.
bool setDeletionMark(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// The name the open `file` has in its folder, as the system finally resolves it (through
// links); empty when it cannot tell.
std::wstring finalPathOf(HANDLE file) {
  const DWORD size = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring path(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : ::GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return {};
  path.resize(length);
  return path;
}

// Whether two names are the same to the file system, which ignores letter case.
bool sameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether the open `file`'s name in its folder is `entry`.
bool hasEntryName(HANDLE file, std::string_view entry) {
  const std::wstring path = finalPathOf(file);
  return !path.empty() &&
         sameName(std::wstring_view(path).substr(path.rfind(L'\\') + 1), platform::widen(entry));
}

// Renames the open `file` to the full path `target` in one step, in place of a file that has
// that name where `replacing`, otherwise only where none has: by its handle, so that the file
// renamed is the one written. 0, or the system's error.
DWORD renameTo(HANDLE file, const std::wstring& target, bool replacing) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  // Zeroed: the name ends in a NUL, which Wine reads it up to.
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
  const auto buffer = std::make_unique<std::byte[]>(size);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  rename->ReplaceIfExists = replacing ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.data(), nameBytes);
  ::SetLastError(ERROR_SUCCESS);
  if (::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size))) {
    return 0;
  }
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION;
}

// `renameTo`, tried again for a while where a file in the way is held open against replacing:
// another run holds the track it has just named so, until it closes it a moment later.
DWORD renameToOnceLetGo(HANDLE file, const std::wstring& target, bool replacing) {
  constexpr int kMostTries = 200;  // about a fifth of a second
  DWORD error = renameTo(file, target, replacing);
  for (int tried = 1; tried < kMostTries && replacing &&
                      (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION);
       ++tried) {
    ::Sleep(1);
    error = renameTo(file, target, replacing);
  }
  return error;
}

// Whether the entry `path` may give its name to a track: `kCannotCreate` when it leads to the
// archive (by a link or as a second name of it), and for a read-only file, which Windows
// refuses to replace (Wine would). A link to a folder, which holds no track, goes.
Outcome checkReplaceable(const std::wstring& path, const FileIdentity& archive) {
  if (archive.known && identityAt(path) == archive) return Outcome::kCannotCreate;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Outcome::kOk;
  constexpr DWORD kFolderLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((attributes & kFolderLink) == kFolderLink) {
    if (!::RemoveDirectoryW(path.c_str())) {
      return failure(Outcome::kCannotCreate, static_cast<int>(::GetLastError()));
    }
  } else if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
             FILE_ATTRIBUTE_READONLY) {
    return failure(Outcome::kCannotCreate, ERROR_ACCESS_DENIED);
  }
  return Outcome::kOk;
}

// Removes the entry `entry` of the folder `inFolder` (whose final path, with its separator,
// is `folderFinal`) if it is a plain file other than the archive that no live run holds open:
// by its own handle, and only once its final path shows that the handle is the entry's and
// not what a link leads to (Wine shows a Unix link as a plain file).
void removeStray(const std::wstring& inFolder, const std::wstring& folderFinal,
                 const std::wstring& entry, const FileIdentity& archive) {
  const std::wstring path = inFolder + entry;
  File file = platform::fileOf(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  // A live run's file is open without FILE_SHARE_DELETE: this open fails.
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) return;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((information.dwFileAttributes & kNotPlain) != 0) return;
  if (archive.known && platform::identityOf(information) == archive) return;
  if (folderFinal.empty() || !sameName(finalPathOf(handleOf(file)), folderFinal + entry)) return;
  if (!setDeletionMark(handleOf(file), true)) {
    (void)file.close();
    (void)::DeleteFileW(path.c_str());
  }
}

}  // namespace

SystemTrackFiles::SystemTrackFiles(std::string folder, FileIdentity archive, RandomBits random)
    : folder_(std::move(folder)), archive_(archive), random_(random) {}

Outcome SystemTrackFiles::createTemporary(std::string_view name, PendingFile& created) {
  const Outcome made = createUnderTemporaryName(folder_, random_, name, created);
  if (made == Outcome::kOk) reached(FileStep::kCreated);
  return made;
}

std::optional<Outcome> SystemTrackFiles::createAnonymous(PendingFile& created) {
  // Each file of the process gets a number of its own beside the random part.
  static std::atomic<unsigned long> filesMade{0};
  PendingFile file;
  const StrayMakingSteps untilMarked;
  const Outcome made =
      createUnderTemporaryName(folder_, random_, std::to_string(++filesMade), file);
  if (made != Outcome::kOk) return made;
  reached(FileStep::kCreated);
  if (!setDeletionMark(handleOf(file.file), true)) {
    // This file system keeps no such mark: the file goes again, and tracks are written under
    // temporary names instead.
    discard(file);
    return std::nullopt;
  }
  reached(FileStep::kMarked);
  created = std::move(file);
  return Outcome::kOk;
}

Kept SystemTrackFiles::keep(PendingFile& file, std::string_view name, std::uint64_t,
                            InTheWay inTheWay) {
  const std::wstring path = systemPath(platform::joinPath(folder_, name));
  const HANDLE handle = handleOf(file.file);
  const bool replacing = inTheWay == InTheWay::kReplaced;
  if (replacing) {
    if (const Outcome allowed = checkReplaceable(path, archive_); allowed != Outcome::kOk) {
      discard(file);
      return {allowed};
    }
    // A track that replaces an older one reaches the disk first: a power cut after the rename
    // leaves the old track or the new one, never an empty name.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !::FlushFileBuffers(handle)) {
      const DWORD error = ::GetLastError();
      discard(file);
      return {failure(Outcome::kCannotWrite, static_cast<int>(error))};
    }
  }
  {
    const StrayMakingSteps untilRenamed;
    // The mark goes before the rename: a process ended between the two leaves a stray under
    // its temporary name, never the track under its name deleted. A file made where marks are
    // refused has none, and its own temporary name tells.
    if (!setDeletionMark(handle, false)) {
      const DWORD error = ::GetLastError();
      if (!hasEntryName(handle, file.temporaryName)) {
        discard(file);
        return {failure(Outcome::kCannotCreate, static_cast<int>(error))};
      }
    }
    reached(FileStep::kCleared);
    if (const DWORD error = renameToOnceLetGo(handle, path, replacing); error != 0) {
      discard(file);  // marked again, so that it vanishes
      const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
      return {failure(Outcome::kCannotCreate, static_cast<int>(error)), Fallback::kNone,
              !replacing && taken};
    }
  }
  reached(FileStep::kRenamed);
  // Windows reports a write's failure from WriteFile itself; CloseHandle loses no bytes.
  return {file.file.close()};
}

void SystemTrackFiles::discard(PendingFile& file) noexcept {
  const bool marked = setDeletionMark(handleOf(file.file), true);
  (void)file.file.close();
  if (marked || file.temporaryName.empty()) return;
  WidePath temporary;
  if (entryPathInto(folder_, file.temporaryName, temporary)) (void)::DeleteFileW(temporary.data());
}

void SystemTrackFiles::removeStrayTemporaries() {
  std::wstring inFolder = systemPath(folder_.empty() ? std::string_view(".") : folder_);
  if (!inFolder.ends_with(L'\\')) inFolder += L'\\';
  std::wstring folderFinal;
  {
    const File folder = platform::fileOf(
        ::CreateFileW(inFolder.c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.isOpen()) folderFinal = finalPathOf(handleOf(folder));
    if (!folderFinal.empty() && !folderFinal.ends_with(L'\\')) folderFinal += L'\\';
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((inFolder + L'*').c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (isTemporaryName(platform::narrow(found.cFileName))) {
      removeStray(inFolder, folderFinal, found.cFileName, archive_);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

Outcome SystemTrackFiles::writeAt(const File& file, ByteView bytes, std::uint64_t offset,
                                  std::size_t& landed) {
  const HANDLE handle = handleOf(file);
  const std::uint64_t start = offset;
  DWORD error = 0;
  const bool written = platform::writeInCalls(
      bytes.data(), bytes.size(),
      [handle, &offset, &error](const std::uint8_t* from, DWORD count, DWORD* done) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const bool ok = ::WriteFile(handle, from, count, done, &at) != 0;
        if (!ok) error = ::GetLastError();
        offset += *done;
        return ok;
      });
  landed = static_cast<std::size_t>(offset - start);
  return written ? Outcome::kOk : failure(Outcome::kCannotWrite, static_cast<int>(error));
}

Outcome SystemTrackFiles::truncate(const File& file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)
             ? Outcome::kOk
             : failure(Outcome::kCannotWrite, static_cast<int>(::GetLastError()));
}

std::string SystemTrackFiles::pathOf(std::string_view name) const {
  return platform::displayPath(folder_, name);
}

namespace platform {

void observeFileSteps(void (*observer)(FileStep)) { stepObserver = observer; }

}  // namespace platform
}  // namespace chordsiphonator
