// The system's errors on Windows: GetLastError()'s codes.

#include <windows.h>

#include <string_view>

#include "system_calls-win32.h"
#include "system_error.h"

namespace chordsiphonator::platform {

Outcome failure(Outcome::Kind kind, int error) noexcept { return {kind, error}; }

int outOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

// Its permissions (a folder such as Program Files), or a disk that takes no writes.
bool isRefusal(int error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_NETWORK_ACCESS_DENIED;
}

// The system's message in the user's language, in UTF-8 as standard error takes it; without
// its closing line end.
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
  std::string text = narrow(words);
  if (message != nullptr) ::LocalFree(message);
  if (text.empty()) text = "error " + std::to_string(static_cast<DWORD>(error));
  return text;
}

}  // namespace chordsiphonator::platform
