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
using platform::StrayMakingSteps;
using platform::systemPath;
using platform::WidePath;

// The identity of the file that `path` leads to, through links; unknown when there is none.
FileIdentity identityAt(const std::wstring& path) {
  const File file = platform::fileOf(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) return {};
  return platform::identityOf(information);
}

// Whom the steps of track files are told, if anyone.
std::atomic<void (*)(FileStep)> stepObserver{nullptr};

void reached(FileStep step) {
  if (const auto observer = stepObserver.load()) observer(step);
}

// Creates `path` as a new file, for reading, writing, and renaming or deleting by its handle;
// never opens an entry that exists, a link included.
File createNewFile(const std::wstring& path) {
  return platform::fileOf(::CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The path of this process's temporary name for the track `name` in `folder`, in `into`,
// allocating nothing: false when it does not fit.
bool temporaryPathInto(std::string_view folder, std::string_view name, WidePath& into) noexcept {
  std::array<char, 32768> path;
  std::size_t start = 0;
  if (!folder.empty()) {
    if (folder.size() + 1 >= path.size()) return false;
    std::memcpy(path.data(), folder.data(), folder.size());
    path[folder.size()] = '\\';
    start = folder.size() + 1;
  }
  const std::size_t length =
      formatTemporaryName(name, platform::processId(), std::span(path).subspan(start));
  return length != 0 &&
         platform::systemPathInto(std::string_view(path.data(), start + length), into);
}

// The path of this process's temporary name for the track `name` in `folder`.
std::wstring temporaryPath(std::string_view folder, std::string_view name) {
  const auto path = std::make_unique_for_overwrite<WidePath>();
  if (!temporaryPathInto(folder, name, *path)) {
    return systemPath(platform::joinPath(folder, temporaryName(name, platform::processId())));
  }
  return std::wstring(path->data());
}

// Marks the open `file` to be deleted when its last handle closes, however the process ends,
// or takes the mark away: false when the system refuses.
bool setDeletionMark(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Whether the open `file` is this process's temporary file for the track `name` in `folder`.
bool isTemporaryFileOf(HANDLE file, std::string_view folder, std::string_view name) {
  const DWORD size = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring path(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : ::GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return false;
  path.resize(length);
  const std::wstring expected = temporaryPath(folder, name);
  const std::wstring_view own = std::wstring_view(path).substr(path.rfind(L'\\') + 1);
  const std::wstring_view wanted = std::wstring_view(expected).substr(expected.rfind(L'\\') + 1);
  return ::CompareStringOrdinal(own.data(), static_cast<int>(own.size()), wanted.data(),
                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

// Renames the open `file` to the full path `target`, in place of a file that has that name, in
// one step: by its handle, so that the file renamed is the one written. 0, or the system's
// error.
DWORD renameOver(HANDLE file, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  // Zeroed: the name ends in a NUL, which Wine reads it up to.
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
  const auto buffer = std::make_unique<std::byte[]>(size);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  rename->ReplaceIfExists = TRUE;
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

// Removes the entry `path` if it is a plain file other than the archive: by its own handle,
// so that a link, or what one leads to, never goes.
void removeStray(const std::wstring& path, const FileIdentity& archive) {
  File file = platform::fileOf(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) return;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((information.dwFileAttributes & kNotPlain) != 0) return;
  if (archive.known && platform::identityOf(information) == archive) return;
  if (!setDeletionMark(handleOf(file), true)) {
    (void)file.close();
    (void)::DeleteFileW(path.c_str());
  }
}

}  // namespace

SystemTrackFiles::SystemTrackFiles(std::string folder, FileIdentity archive)
    : folder_(std::move(folder)), archive_(archive) {}

Outcome SystemTrackFiles::createTemporary(std::string_view name, File& created) {
  const std::wstring path = temporaryPath(folder_, name);
  File file = createNewFile(path);
  if (!file.isOpen() && ::GetLastError() == ERROR_FILE_EXISTS) {
    // A stray of this very name, from an earlier process of the same number: removed (a link
    // as a link), never written through.
    if (!::DeleteFileW(path.c_str())) {
      return failure(Outcome::kCannotCreate, static_cast<int>(::GetLastError()));
    }
    file = createNewFile(path);
  }
  if (!file.isOpen()) return failure(Outcome::kCannotCreate, static_cast<int>(::GetLastError()));
  reached(FileStep::kCreated);
  created = std::move(file);
  return Outcome::kOk;
}

std::optional<Outcome> SystemTrackFiles::createAnonymous(File& created) {
  // Each file of the process gets a number of its own; one taken by a stray of an earlier
  // process with the same id is passed over.
  static std::atomic<unsigned long> filesMade{0};
  constexpr int kMostTaken = 100;
  File file;
  std::wstring path;
  const StrayMakingSteps untilMarked;
  for (int taken = 0; !file.isOpen(); ++taken) {
    path = temporaryPath(folder_, std::to_string(++filesMade));
    file = createNewFile(path);
    if (!file.isOpen() && (::GetLastError() != ERROR_FILE_EXISTS || taken == kMostTaken)) {
      return failure(Outcome::kCannotCreate, static_cast<int>(::GetLastError()));
    }
  }
  reached(FileStep::kCreated);
  if (!setDeletionMark(handleOf(file), true)) {
    // This file system keeps no such mark: the file goes again, and tracks are written under
    // temporary names instead.
    (void)file.close();
    (void)::DeleteFileW(path.c_str());
    return std::nullopt;
  }
  reached(FileStep::kMarked);
  created = std::move(file);
  return Outcome::kOk;
}

Kept SystemTrackFiles::keep(File& file, std::string_view name, std::uint64_t) {
  const std::wstring path = systemPath(platform::joinPath(folder_, name));
  const HANDLE handle = handleOf(file);
  if (const Outcome allowed = checkReplaceable(path, archive_); allowed != Outcome::kOk) {
    discard(file, name);
    return {allowed};
  }
  {
    const StrayMakingSteps untilRenamed;
    // The mark goes before the rename: a process ended between the two leaves a stray under
    // its temporary name, never the track under its name deleted. A file made where marks are
    // refused has none, and its own temporary name tells.
    if (!setDeletionMark(handle, false)) {
      const DWORD error = ::GetLastError();
      if (!isTemporaryFileOf(handle, folder_, name)) {
        discard(file, name);
        return {failure(Outcome::kCannotCreate, static_cast<int>(error))};
      }
    }
    reached(FileStep::kCleared);
    if (const DWORD error = renameOver(handle, path); error != 0) {
      discard(file, name);  // marked again, so that it vanishes
      return {failure(Outcome::kCannotCreate, static_cast<int>(error))};
    }
  }
  reached(FileStep::kRenamed);
  // Windows reports a write's failure from WriteFile itself; CloseHandle loses no bytes.
  return {file.close()};
}

void SystemTrackFiles::discard(File& file, std::string_view name) noexcept {
  const bool marked = setDeletionMark(handleOf(file), true);
  (void)file.close();
  if (marked || name.empty()) return;
  WidePath temporary;
  if (temporaryPathInto(folder_, name, temporary)) (void)::DeleteFileW(temporary.data());
}

void SystemTrackFiles::removeStrayTemporaries() {
  std::wstring inFolder = systemPath(folder_.empty() ? std::string_view(".") : folder_);
  if (!inFolder.ends_with(L'\\')) inFolder += L'\\';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((inFolder + L'*').c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (isTemporaryName(platform::narrow(found.cFileName))) {
      removeStray(inFolder + found.cFileName, archive_);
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
