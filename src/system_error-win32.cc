// The system's errors on Windows: GetLastError()'s codes.

#include <windows.h>

#include <string_view>

#include "cp437.h"
#include "system_error.h"

namespace chordsiphonator::platform {
namespace {

// `c` as code page 437 shows it; '?' for a character it lacks.
char toCp437(wchar_t c) {
  for (unsigned byte = 0; byte < 0x100; ++byte) {
    if (cp437ToUnicode(static_cast<std::uint8_t>(byte)) == c) return static_cast<char>(byte);
  }
  return '?';
}

}  // namespace

Outcome failure(Outcome::Kind kind, int error) noexcept { return {kind, error}; }

int outOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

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

}  // namespace chordsiphonator::platform
