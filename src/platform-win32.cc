// The platform layer on Windows, on the Win32 API. Names are compared without regard to letter
// case by the system itself, so "music.res" and "MUSIC" are found in any case without a search.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cp437.h"
#include "platform-win32.h"
#include "platform.h"
#include "temporary_name.h"

namespace chordsiphonator::platform {
namespace {

// The most bytes handed to one ReadFile, WriteFile or WriteConsoleW call, whose counts are
// 32-bit; larger runs are split into several calls.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

File fileOf(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<File::Native>(handle));
}

DWORD callSize(std::size_t size) { return static_cast<DWORD>(std::min(size, kLargestCall)); }

// `text` (ASCII or UTF-8) as the UTF-16 the wide API takes.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

// `path` (relative to the current folder, or absolute) as an absolute `\\?\` path, which Windows
// opens whatever its length, even where long paths are not enabled in the registry; the prefix
// turns off the system's own clean-up of a path, so the path is made whole and clean first.
// `path` itself, widened, when the system cannot make it absolute.
std::wstring systemPath(std::string_view path) {
  const std::wstring given = widen(path);
  const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return given;
  full.resize(length);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

// `name` in `folder`, or in the current folder when `folder` is empty.
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty()) path += '\\';
  path.append(name);
  return path;
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether the system's error `error` says that this user may not change a folder: its
// permissions (a folder such as Program Files), or a disk that takes no writes.
bool isRefusal(int error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_NETWORK_ACCESS_DENIED;
}

// Hands `size` units from `data` to `write` (a WriteFile or WriteConsoleW call taking a
// pointer, a count and where to put the count written) until all are taken.
template <typename Unit, typename Write>
bool writeInCalls(const Unit* data, std::size_t size, Write write) {
  while (size > 0) {
    DWORD written = 0;
    if (!write(data, callSize(size), &written) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool writeFully(HANDLE handle, const std::uint8_t* data, std::size_t size) {
  return writeInCalls(data, size, [handle](const std::uint8_t* from, DWORD count, DWORD* written) {
    return ::WriteFile(handle, from, count, written, nullptr) != 0;
  });
}

bool writeConsoleFully(HANDLE console, const std::wstring& text) {
  return writeInCalls(text.data(), text.size(),
                      [console](const wchar_t* from, DWORD count, DWORD* written) {
                        return ::WriteConsoleW(console, from, count, written, nullptr) != 0;
                      });
}

// Standard output or error. Every "\n" leaves as CR LF. A console gets the text as UTF-16, so
// the frame shows as box-drawing characters whatever its code page; a file or a pipe gets the
// code page 437 bytes unchanged. Each text goes out as it is written.
class StandardStream final : public Console {
 public:
  explicit StandardStream(DWORD which) : handle_(::GetStdHandle(which)) {
    DWORD mode = 0;
    isConsole_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                 ::GetConsoleMode(handle_, &mode) != 0;
  }

  void write(std::string_view text) override {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || text.empty()) return;
    if (isConsole_) {
      std::wstring wide;
      for (const char c : text) {
        if (c == '\n') wide += L'\r';
        wide += static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(c)));
      }
      (void)writeConsoleFully(handle_, wide);
    } else {
      std::string bytes;
      for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
      }
      (void)writeFully(handle_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
  }

 private:
  HANDLE handle_;
  bool isConsole_ = false;
};

// The archive, read block by block. It is not mapped: a mapped file's storage failing raises
// an exception that this compiler cannot catch, and reads are just as exact.
class FileArchiveReader final : public ArchiveReader {
 public:
  FileArchiveReader(File file, std::string name, FileIdentity identity, std::uint64_t size)
      : file_(std::move(file)),
        name_(std::move(name)),
        identity_(identity),
        size_(size),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

  Read next() override {
    if (ended_) return *ended_;
    const std::uint64_t limit = std::min(size_, currentSize());
    if (offset_ >= limit) return end(offset_ == size_ ? Outcome::kOk : Outcome::kCannotRead);
    const auto length = static_cast<DWORD>(std::min<std::uint64_t>(kBlockSize, limit - offset_));
    DWORD count = 0;
    if (!::ReadFile(handleOf(file_), buffer_.get(), length, &count, nullptr)) {
      return end(failure(Outcome::kCannotRead, static_cast<int>(::GetLastError())));
    }
    if (count == 0) return end(Outcome::kCannotRead);
    offset_ += count;
    return {ByteView(buffer_.get(), count)};
  }

  FileIdentity identity() const override { return identity_; }
  bool keepsBlocks() const override { return false; }
  std::string_view name() const override { return name_; }
  std::uint64_t size() const override { return size_; }
  std::uint64_t bytesLost() const override {
    const std::uint64_t now = currentSize();
    return now < size_ ? size_ - now : 0;
  }

 private:
  Read end(Outcome outcome) {
    ended_ = Read{{}, outcome};
    return *ended_;
  }

  // The file's size now; 0 when the system cannot tell, which ends the read as a failure.
  std::uint64_t currentSize() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(file_), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  File file_;
  std::string name_;
  FileIdentity identity_;
  std::uint64_t size_;  // when it was opened
  std::uint64_t offset_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::optional<Read> ended_;
};

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
}

// The identity of the file that `path` leads to, through links; unknown when there is none.
FileIdentity identityAt(const std::wstring& path) {
  const File file = fileOf(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) return {};
  return identityOf(information);
}

// `wide` (UTF-16) as UTF-8.
std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX));
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  }
  return text;
}

// The name the folder gives the file `path` leads to, in its own letter case; `given` when the
// system cannot tell.
std::string nameAsFound(const std::wstring& path, std::string_view given) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::string(given);
  ::FindClose(search);
  return narrow(found.cFileName);
}

// `c` as code page 437 shows it; '?' for a character it lacks.
char toCp437(wchar_t c) {
  for (unsigned byte = 0; byte < 0x100; ++byte) {
    if (cp437ToUnicode(static_cast<std::uint8_t>(byte)) == c) return static_cast<char>(byte);
  }
  return '?';
}

// Whether `input` and `output` are a console that no other process shares. Windows gives a
// console program started from Explorer a console of its own, closed with its last process;
// inside cmd or PowerShell the shell shares it, and a redirected or piped end is no console.
bool isConsoleOfItsOwn(HANDLE input, HANDLE output) {
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode) || !::GetConsoleMode(output, &mode)) return false;
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;  // 0 on failure, the total when it is more
}

// Held shared while a track's file is between two steps that a process ended there would
// leave as a stray (made but not yet marked; unmarked but not yet renamed), and whole by the
// interrupt's ending, which so waits until no file is there.
SRWLOCK strayMakingSteps = SRWLOCK_INIT;

/// Keeps the interrupt's ending waiting while it lives.
class StrayMakingSteps {
 public:
  StrayMakingSteps() { ::AcquireSRWLockShared(&strayMakingSteps); }
  StrayMakingSteps(const StrayMakingSteps&) = delete;
  StrayMakingSteps& operator=(const StrayMakingSteps&) = delete;
  ~StrayMakingSteps() { ::ReleaseSRWLockShared(&strayMakingSteps); }
};

// Ends the process on Ctrl+C and Ctrl+Break as Windows' own handler does, with
// STATUS_CONTROL_C_EXIT; Wine's ends it with 0, which a script would take for a finished run.
BOOL WINAPI endAsWindowsDoes(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  endAsInterrupted();
}

// Whom the steps of track files are told, if anyone.
std::atomic<void (*)(FileStep)> stepObserver{nullptr};

void reached(FileStep step) {
  if (const auto observer = stepObserver.load()) observer(step);
}

// Creates `path` as a new file, for reading, writing, and renaming or deleting by its handle;
// never opens an entry that exists, a link included.
File createNewFile(const std::wstring& path) {
  return fileOf(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The path of this process's temporary name for the track `name` in `folder`.
std::wstring temporaryPath(std::string_view folder, std::string_view name) {
  return systemPath(joinPath(folder, temporaryName(name, processId())));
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
  File file = fileOf(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) return;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((information.dwFileAttributes & kNotPlain) != 0) return;
  if (archive.known && identityOf(information) == archive) return;
  if (!setDeletionMark(handleOf(file), true)) {
    (void)file.close();
    (void)::DeleteFileW(path.c_str());
  }
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::CloseHandle(handleOf(*this));
    native_ = other.release();
  }
  return *this;
}

File::~File() {
  if (isOpen()) ::CloseHandle(handleOf(*this));
}

Outcome File::close() {
  return ::CloseHandle(reinterpret_cast<HANDLE>(release()))
             ? Outcome::kOk
             : failure(Outcome::kCannotWrite, static_cast<int>(::GetLastError()));
}

Outcome failure(Outcome::Kind kind, int error) { return {kind, error}; }

// The system's message in the user's language, as code page 437 text for the console, which
// shows it in Unicode again; without its closing line end.
std::string describeError(int error) {
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring_view words(message, message != nullptr ? length : 0);
  while (!words.empty() &&
         (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
    words.remove_suffix(1);
  }
  std::string text;
  for (const wchar_t c : words) text += toCp437(c);
  if (message != nullptr) ::LocalFree(message);
  if (text.empty()) text = "error " + std::to_string(static_cast<DWORD>(error));
  return text;
}

std::string displayPath(std::string_view folder, std::string_view name) {
  return joinPath(folder, name);
}

OpenedArchive openArchive(std::string_view name, ReadMethod) {
  // Other programs may go on reading, writing, renaming or deleting the archive meanwhile.
  const std::wstring path = systemPath(name);
  File file = fileOf(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) {
    const Outcome refused = failure(Outcome::kNoArchive, static_cast<int>(::GetLastError()));
    return {nullptr, refused, nameAsFound(path, name)};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {nullptr, failure(Outcome::kNoArchive, ERROR_DIRECTORY), nameAsFound(path, name)};
  }
  const std::uint64_t size =
      (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  std::string found = nameAsFound(path, name);
  auto reader =
      std::make_unique<FileArchiveReader>(std::move(file), found, identityOf(information), size);
  return {std::move(reader), Outcome::kOk, std::move(found)};
}

OutputFolder prepareOutputFolder(std::string_view name) {
  const std::wstring folder = systemPath(name);
  if (::CreateDirectoryW(folder.c_str(), nullptr)) return {std::string(name)};
  const DWORD error = ::GetLastError();
  if (isDirectory(folder)) return {std::string(name)};  // it was there already
  // Tracks go to the current folder when this is no folder.
  if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return {{}, true};
  return {{}, false, static_cast<int>(error), isRefusal(error)};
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

unsigned long processId() { return ::GetCurrentProcessId(); }

Outcome createTemporaryFile(std::string_view folder, std::string_view name, File& created) {
  const std::wstring path = temporaryPath(folder, name);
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

std::optional<Outcome> createAnonymousFile(std::string_view folder, File& created) {
  // Each file of the process gets a number of its own; one taken by a stray of an earlier
  // process with the same id is passed over.
  static std::atomic<unsigned long> filesMade{0};
  constexpr int kMostTaken = 100;
  File file;
  std::wstring path;
  const StrayMakingSteps untilMarked;
  for (int taken = 0; !file.isOpen(); ++taken) {
    path = systemPath(joinPath(folder, temporaryName(std::to_string(++filesMade), processId())));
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

Outcome keepFile(File& file, std::string_view folder, std::string_view name,
                 const FileIdentity& archive, std::uint64_t, bool&) {
  const std::wstring path = systemPath(joinPath(folder, name));
  const HANDLE handle = handleOf(file);
  if (const Outcome allowed = checkReplaceable(path, archive); allowed != Outcome::kOk) {
    discardFile(file, folder, name);
    return allowed;
  }
  {
    const StrayMakingSteps untilRenamed;
    // The mark goes before the rename: a process ended between the two leaves a stray under
    // its temporary name, never the track under its name deleted. A file made where marks are
    // refused has none, and its own temporary name tells.
    if (!setDeletionMark(handle, false)) {
      const DWORD error = ::GetLastError();
      if (!isTemporaryFileOf(handle, folder, name)) {
        discardFile(file, folder, name);
        return failure(Outcome::kCannotCreate, static_cast<int>(error));
      }
    }
    reached(FileStep::kCleared);
    if (const DWORD error = renameOver(handle, path); error != 0) {
      discardFile(file, folder, name);  // marked again, so that it vanishes
      return failure(Outcome::kCannotCreate, static_cast<int>(error));
    }
  }
  reached(FileStep::kRenamed);
  // Windows reports a write's failure from WriteFile itself; CloseHandle loses no bytes.
  return file.close();
}

void observeFileSteps(void (*observer)(FileStep)) { stepObserver = observer; }

void discardFile(File& file, std::string_view folder, std::string_view name) {
  const bool marked = setDeletionMark(handleOf(file), true);
  (void)file.close();
  if (!marked && !name.empty()) (void)::DeleteFileW(temporaryPath(folder, name).c_str());
}

void removeStrayTemporaries(std::string_view folder, const FileIdentity& archive) {
  std::wstring inFolder = systemPath(folder.empty() ? std::string_view(".") : folder);
  if (!inFolder.ends_with(L'\\')) inFolder += L'\\';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((inFolder + L'*').c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (isTemporaryName(narrow(found.cFileName))) removeStray(inFolder + found.cFileName, archive);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

Outcome writeAt(const File& file, ByteView bytes, std::uint64_t offset, std::size_t& landed) {
  const HANDLE handle = handleOf(file);
  const std::uint64_t start = offset;
  DWORD error = 0;
  const bool written =
      writeInCalls(bytes.data(), bytes.size(),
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

Outcome truncateFile(const File& file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)
             ? Outcome::kOk
             : failure(Outcome::kCannotWrite, static_cast<int>(::GetLastError()));
}

int outOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return std::max(count, 1u);
}

std::unique_ptr<Console> makeStandardOutput() {
  return std::make_unique<StandardStream>(STD_OUTPUT_HANDLE);
}

std::unique_ptr<Console> makeStandardError() {
  return std::make_unique<StandardStream>(STD_ERROR_HANDLE);
}

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  return errors != nullptr && errors != INVALID_HANDLE_VALUE && ::GetConsoleMode(errors, &mode);
}

// Windows has no signal for a closed pipe or a file-size limit: such writes just fail.
void keepRunningWhenWritesAreRefused() {}

void endWithFailureWhenInterrupted() { (void)::SetConsoleCtrlHandler(endAsWindowsDoes, TRUE); }

void endAsInterrupted() {
  // Never let go: the process ends holding it, so no file starts such steps meanwhile.
  ::AcquireSRWLockExclusive(&strayMakingSteps);
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void pauseBeforeOwnConsoleCloses() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsoleOfItsOwn(input, output)) return;
  (void)writeConsoleFully(output, L"\r\nPress Enter to close this window.");
  (void)::FlushConsoleInputBuffer(input);  // keys pressed during the run do not close it
  // In the console's line mode a read returns when Enter ends the line; ends at once if the
  // console goes.
  wchar_t typed[64];
  DWORD count = 0;
  while (::ReadConsoleW(input, typed, std::size(typed), &count, nullptr) && count > 0) {
    if (std::wstring_view(typed, count).find_first_of(L"\r\n") != std::wstring_view::npos) break;
  }
}

}  // namespace chordsiphonator::platform
