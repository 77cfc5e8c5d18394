// The name-giving steps of the Windows track files: the check of the name in the way, the
// flush, the mark's clearing, the rename by the handle and the close.

#include "naming_steps-win32.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "file_steps-win32.h"
#include "system_calls-win32.h"
#include "system_error.h"

namespace chordsiphonator::platform {
namespace {

// Whether the open `file`'s name in its folder is `entry`.
bool hasEntryName(HANDLE file, std::string_view entry) {
  const std::wstring path = finalPathOf(file);
  return !path.empty() &&
         sameName(std::wstring_view(path).substr(path.rfind(L'\\') + 1), widen(entry));
}

// One attempt of `renameByHandle`: 0, or the system's error.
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

}  // namespace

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

Outcome flushToDisk(HANDLE file) {
  if (!::FlushFileBuffers(file)) {
    return failure(Outcome::kCannotWrite, static_cast<int>(::GetLastError()));
  }
  reachedFileStep(FileStep::kFlushed);
  return Outcome::kOk;
}

Outcome clearDeletionMark(HANDLE file, std::string_view temporaryName) {
  if (!setDeletionMark(file, false)) {
    const DWORD error = ::GetLastError();
    if (!hasEntryName(file, temporaryName)) {
      return failure(Outcome::kCannotCreate, static_cast<int>(error));
    }
  }
  reachedFileStep(FileStep::kCleared);
  return Outcome::kOk;
}

DWORD renameByHandle(HANDLE file, const std::wstring& target, bool replacing) {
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

Outcome closeNamed(File& file) { return file.close(); }

}  // namespace chordsiphonator::platform
