// The platform layer on Windows, on the Win32 API. Names are compared without regard to letter
// case by the system itself, so "music.res" and "MUSIC" are found in any case without a search.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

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

// Makes an existing hidden or system file at `path` a plain one, so that CREATE_ALWAYS with
// FILE_ATTRIBUTE_NORMAL replaces it like any other file: Windows refuses to (ERROR_ACCESS_DENIED)
// while it has either attribute. Wine replaces such files anyway. A read-only file is left as it
// is, for CREATE_ALWAYS to refuse.
void makeReplaceable(const std::wstring& path) {
  constexpr DWORD kRefusedWhenReplaced = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  constexpr DWORD kLeftAlone = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kRefusedWhenReplaced) == 0 ||
      (attributes & kLeftAlone) != 0) {
    return;
  }
  const DWORD plain = attributes & ~kRefusedWhenReplaced;
  (void)::SetFileAttributesW(path.c_str(), plain != 0 ? plain : FILE_ATTRIBUTE_NORMAL);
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
// 437 bytes unchanged.
class StandardOutput final : public Console {
 public:
  StandardOutput() : handle_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    isConsole_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                 ::GetConsoleMode(handle_, &mode) != 0;
  }
  ~StandardOutput() override { flush(); }

  void write(std::string_view text) override {
    for (const char c : text) {
      if (c == '\n') pending_ += '\r';
      pending_ += c;
    }
  }

  void flush() override {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && !pending_.empty()) {
      if (isConsole_) {
        std::wstring wide;
        wide.reserve(pending_.size());
        for (const char c : pending_) {
          wide += static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(c)));
        }
        (void)writeConsoleFully(handle_, wide);
      } else {
        (void)writeFully(handle_, reinterpret_cast<const std::uint8_t*>(pending_.data()),
                         pending_.size());
      }
    }
    pending_.clear();
  }

 private:
  HANDLE handle_;
  bool isConsole_ = false;
  std::string pending_;  // code page 437, line ends already CR LF
};

// Whether `input` and `output` are a console that no other process shares. Windows gives a
// console program started from Explorer a console of its own, closed with its last process;
// inside cmd or PowerShell the shell shares it, and a redirected or piped end is no console.
bool isConsoleOfItsOwn(HANDLE input, HANDLE output) {
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode) || !::GetConsoleMode(output, &mode)) return false;
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;  // 0 on failure, the total when it is more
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

bool File::close() { return ::CloseHandle(reinterpret_cast<HANDLE>(release())) != 0; }

FileIdentity identify(const File& file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handleOf(file), &information)) return {};
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
}

FileIdentity identify(std::string_view folder, std::string_view name) {
  // Opened for no access at all, which any file (or folder) allows, just to ask who it is.
  const File file =
      fileOf(::CreateFileW(widen(joinPath(folder, name)).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.isOpen() ? identify(file) : FileIdentity{};
}

File openArchive(std::string_view name) {
  // Other programs may go on reading, writing, renaming or deleting the archive meanwhile.
  File file = fileOf(::CreateFileW(widen(name).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.isOpen()) return file;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handleOf(file), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return file;
}

std::string prepareOutputFolder(std::string_view name) {
  const std::wstring folder = widen(name);
  (void)::CreateDirectoryW(folder.c_str(), nullptr);  // it may exist; the check below decides
  // Tracks go to the current folder when this is no folder.
  return isDirectory(folder) ? std::string(name) : std::string();
}

File createFile(std::string_view folder, std::string_view name) {
  const std::wstring path = widen(joinPath(folder, name));
  makeReplaceable(path);
  return fileOf(::CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

ReadOutcome readSome(const File& file, std::span<std::uint8_t> buffer) {
  DWORD count = 0;
  if (::ReadFile(handleOf(file), buffer.data(), callSize(buffer.size()), &count, nullptr)) {
    return {true, count};
  }
  const DWORD error = ::GetLastError();
  return {error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE, 0};
}

// The archive is read, not mapped: a mapped file's storage failing would raise an exception
// that this compiler cannot catch, and reads are just as exact.
FileMapping::~FileMapping() = default;

std::uint64_t mappableSize(const File&) { return 0; }

FileMapping mapFile(const File&, std::uint64_t, std::size_t) { return {}; }

bool accessMapped(const std::function<void()>& access) {
  access();
  return true;
}

bool writeAll(const File& file, ByteView bytes) {
  return writeFully(handleOf(file), bytes.data(), bytes.size());
}

std::unique_ptr<Console> makeStandardOutput() { return std::make_unique<StandardOutput>(); }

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
