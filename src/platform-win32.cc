// The platform layer on Windows, on the Win32 API. Names are compared without regard to letter
// case by the system itself, so "music.res" and "MUSIC" are found in any case without a search.

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cp437.h"
#include "platform.h"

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

// Standard output. Every "\n" leaves as CR LF. A console gets the text as UTF-16, so the frame
// shows as box-drawing characters whatever its code page; a file or a pipe gets the code page
// 437 bytes unchanged. Each text goes out as it is written.
class StandardOutput final : public Console {
 public:
  StandardOutput() : handle_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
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
  FileArchiveReader(File file, FileIdentity identity, std::uint64_t size)
      : file_(std::move(file)),
        identity_(identity),
        size_(size),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

  Read next() override {
    if (ended_) return *ended_;
    const std::uint64_t limit = std::min(size_, currentSize());
    if (offset_ >= limit) return end(offset_ == size_ ? Outcome::kOk : Outcome::kCannotRead);
    const auto length = static_cast<DWORD>(std::min<std::uint64_t>(kBlockSize, limit - offset_));
    DWORD count = 0;
    if (!::ReadFile(handleOf(file_), buffer_.get(), length, &count, nullptr) || count == 0) {
      return end(Outcome::kCannotRead);
    }
    offset_ += count;
    return {ByteView(buffer_.get(), count)};
  }

  FileIdentity identity() const override { return identity_; }
  bool keepsBlocks() const override { return false; }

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

// Whether `input` and `output` are a console that no other process shares. Windows gives a
// console program started from Explorer a console of its own, closed with its last process;
// inside cmd or PowerShell the shell shares it, and a redirected or piped end is no console.
bool isConsoleOfItsOwn(HANDLE input, HANDLE output) {
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode) || !::GetConsoleMode(output, &mode)) return false;
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;  // 0 on failure, the total when it is more
}

// Ends the process on Ctrl+C and Ctrl+Break as Windows' own handler does, with
// STATUS_CONTROL_C_EXIT; Wine's ends it with 0, which a script would take for a finished run.
BOOL WINAPI endAsWindowsDoes(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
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
  return ::CloseHandle(reinterpret_cast<HANDLE>(release())) ? Outcome::kOk : Outcome::kCannotWrite;
}

std::unique_ptr<ArchiveReader> openArchive(std::string_view name, ReadMethod) {
  // Other programs may go on reading, writing, renaming or deleting the archive meanwhile.
  File file = fileOf(::CreateFileW(systemPath(name).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  const std::uint64_t size =
      (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  return std::make_unique<FileArchiveReader>(std::move(file), identityOf(information), size);
}

std::string prepareOutputFolder(std::string_view name) {
  const std::wstring folder = systemPath(name);
  (void)::CreateDirectoryW(folder.c_str(), nullptr);  // it may exist; the check below decides
  // Tracks go to the current folder when this is no folder.
  return isDirectory(folder) ? std::string(name) : std::string();
}

Outcome createFile(std::string_view folder, std::string_view name, const FileIdentity& archive,
                   File& created) {
  const std::wstring path = systemPath(joinPath(folder, name));
  // A name that leads to the archive, by a link or as a second name of it, is refused.
  if (archive.known && identityAt(path) == archive) return Outcome::kCannotCreate;
  // Whatever else has the name goes, so that a link is replaced, never written through (a
  // link to a folder is removed as a folder); a read-only file or a folder stays, and the
  // creation below fails.
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folderLink || !::RemoveDirectoryW(path.c_str())) return Outcome::kCannotCreate;
  }
  File file = fileOf(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isOpen()) return Outcome::kCannotCreate;
  created = std::move(file);
  return Outcome::kOk;
}

// Windows has no file that gets its name only once it is whole: tracks are created under
// their names.
std::optional<Outcome> createAnonymousFile(std::string_view, File&) { return std::nullopt; }

Outcome nameAnonymousFile(File&, std::string_view, std::string_view, const FileIdentity&,
                          std::uint64_t, bool&) {
  return Outcome::kCannotCreate;
}

Outcome writeAt(const File& file, ByteView bytes, std::uint64_t offset, std::size_t& landed) {
  const HANDLE handle = handleOf(file);
  const std::uint64_t start = offset;
  const bool written =
      writeInCalls(bytes.data(), bytes.size(),
                   [handle, &offset](const std::uint8_t* from, DWORD count, DWORD* done) {
                     OVERLAPPED at{};
                     at.Offset = static_cast<DWORD>(offset);
                     at.OffsetHigh = static_cast<DWORD>(offset >> 32);
                     const bool ok = ::WriteFile(handle, from, count, done, &at) != 0;
                     offset += *done;
                     return ok;
                   });
  landed = static_cast<std::size_t>(offset - start);
  return written ? Outcome::kOk : Outcome::kCannotWrite;
}

Outcome truncateFile(const File& file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)
             ? Outcome::kOk
             : Outcome::kCannotWrite;
}

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return std::max(count, 1u);
}

std::unique_ptr<Console> makeStandardOutput() { return std::make_unique<StandardOutput>(); }

// Windows has no signal for a closed pipe or a file-size limit: such writes just fail.
void keepRunningWhenWritesAreRefused() {}

void endWithFailureWhenInterrupted() { (void)::SetConsoleCtrlHandler(endAsWindowsDoes, TRUE); }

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
