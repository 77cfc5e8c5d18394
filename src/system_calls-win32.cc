#include "system_calls-win32.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>

#include "path_text.h"

namespace chordsiphonator::platform {

FileIdentity identityAt(const std::wstring& path) {
  const File file = fileOf(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.isOpen() || !::GetFileInformationByHandle(handleOf(file), &information)) return {};
  return identityOf(information);
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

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

std::string joinPath(std::string_view folder, std::string_view name) {
  return pathIn(folder, name, '\\');
}

bool systemPathInto(std::string_view path, WidePath& into) noexcept {
  WidePath given;
  const int size = static_cast<int>(std::min<std::size_t>(path.size(), INT_MAX));
  const int length = size == 0 ? 0
                               : ::MultiByteToWideChar(CP_UTF8, 0, path.data(), size, given.data(),
                                                       static_cast<int>(given.size() - 1));
  if (length == 0 && size != 0) return false;
  given[static_cast<std::size_t>(length)] = L'\0';
  WidePath full;
  const DWORD fullLength =
      ::GetFullPathNameW(given.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  std::wstring_view prefix;
  std::wstring_view rest(given.data(), static_cast<std::size_t>(length));
  if (fullLength != 0 && fullLength < full.size()) {
    rest = std::wstring_view(full.data(), fullLength);
    if (rest.starts_with(L"\\\\?\\") || rest.starts_with(L"\\\\.\\")) {
    } else if (rest.starts_with(L"\\\\")) {  // \\server\share\...
      prefix = L"\\\\?\\UNC\\";
      rest.remove_prefix(2);
    } else {
      prefix = L"\\\\?\\";
    }
  }
  if (prefix.size() + rest.size() >= into.size()) return false;
  std::wmemcpy(into.data(), prefix.data(), prefix.size());
  std::wmemcpy(into.data() + prefix.size(), rest.data(), rest.size());
  into[prefix.size() + rest.size()] = L'\0';
  return true;
}

std::wstring systemPath(std::string_view path) {
  const auto buffer = std::make_unique_for_overwrite<WidePath>();
  if (!systemPathInto(path, *buffer)) return widen(path);
  return std::wstring(buffer->data());
}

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
  return systemPathInto(std::string_view(path.data(), length + entry.size()), into);
}

bool setDeletionMark(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

std::wstring finalPathOf(HANDLE file) {
  const DWORD size = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring path(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : ::GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return {};
  path.resize(length);
  return path;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace chordsiphonator::platform
