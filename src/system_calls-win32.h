#ifndef CHORDSIPHONATOR_SYSTEM_CALLS_WIN32_H_
#define CHORDSIPHONATOR_SYSTEM_CALLS_WIN32_H_

// The Windows platform files' shared helpers around the Win32 API; nothing outside them uses
// it.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file.h"
#include "file_identity.h"

namespace chordsiphonator::platform {

// The most bytes handed to one ReadFile, WriteFile or WriteConsoleW call, whose counts are
// 32-bit; larger runs are split into several calls.
inline constexpr std::size_t kLargestCall = std::size_t{1} << 30;

inline DWORD callSize(std::size_t size) { return static_cast<DWORD>(std::min(size, kLargestCall)); }

inline HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

inline File fileOf(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<File::Native>(handle));
}

inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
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

// The identity of the file that `path` leads to, through links; unknown when there is none.
FileIdentity identityAt(const std::wstring& path);

// `text` (ASCII or UTF-8) as the UTF-16 the wide API takes.
std::wstring widen(std::string_view text);

// `wide` (UTF-16) as UTF-8.
std::string narrow(std::wstring_view wide);

// `name` in `folder`, or in the current folder when `folder` is empty.
std::string joinPath(std::string_view folder, std::string_view name);

// A path for the wide API, in a buffer of its own, so that making one never allocates: the
// longest path it takes and the `\\?\UNC\` prefix, with a terminating NUL.
using WidePath = std::array<wchar_t, 32768 + 8>;

// `path` (relative to the current folder, or absolute) as an absolute `\\?\` path in `into`,
// which Windows opens whatever its length, even where long paths are not enabled in the
// registry; the prefix turns off the system's own clean-up of a path, so the path is made whole
// and clean first. `path` itself, widened, when the system cannot make it absolute; false when
// it does not fit.
bool systemPathInto(std::string_view path, WidePath& into) noexcept;

// `systemPathInto`'s path as a string.
std::wstring systemPath(std::string_view path);

// The path of the entry `entry` in `folder` in `into`, as `systemPathInto` makes it, allocating
// nothing: false when it does not fit.
bool entryPathInto(std::string_view folder, std::string_view entry, WidePath& into) noexcept;

// Marks the open `file` to be deleted when its last handle closes, however the process ends,
// or takes the mark away: false when the system refuses.
bool setDeletionMark(HANDLE file, bool marked);

// The name the open `file` has in its folder, as the system finally resolves it (through
// links); empty when it cannot tell.
std::wstring finalPathOf(HANDLE file);

// Whether two names are the same to the file system, which ignores letter case.
bool sameName(std::wstring_view a, std::wstring_view b);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_SYSTEM_CALLS_WIN32_H_
