// The archive on Windows, read block by block. It is not mapped: a mapped file's storage failing
// raises an exception that this compiler cannot catch, and reads are just as exact.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "archive_file.h"
#include "archive_file_reader.h"
#include "system_calls-win32.h"
#include "system_error.h"

namespace chordsiphonator::platform {
namespace {

class BlockReadArchive final : public ArchiveFileReader {
 public:
  BlockReadArchive(File file, std::string name, const BY_HANDLE_FILE_INFORMATION& information)
      : ArchiveFileReader(std::move(name), identityOf(information), sizeOf(information)),
        file_(std::move(file)),
        modified_(information.ftLastWriteTime),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

  bool keepsBlocks() const override { return false; }
  bool changed() const override {
    BY_HANDLE_FILE_INFORMATION now{};
    if (!::GetFileInformationByHandle(handleOf(file_), &now)) return true;
    // Not the change time: a rename over the archive's name or new attributes move it, and no
    // byte with it.
    return sizeOf(now) != size() || now.ftLastWriteTime.dwLowDateTime != modified_.dwLowDateTime ||
           now.ftLastWriteTime.dwHighDateTime != modified_.dwHighDateTime;
  }

 private:
  static std::uint64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  }

  Read readNext() override {
    const std::uint64_t limit = std::min(size(), currentSize());
    if (offset_ >= limit) return {{}, offset_ == size() ? Outcome::kOk : Outcome::kCannotRead};
    const auto length = static_cast<DWORD>(std::min<std::uint64_t>(kBlockSize, limit - offset_));
    DWORD count = 0;
    if (!::ReadFile(handleOf(file_), buffer_.get(), length, &count, nullptr)) {
      return {{}, failure(Outcome::kCannotRead, static_cast<int>(::GetLastError()))};
    }
    if (count == 0) return {{}, Outcome::kCannotRead};
    offset_ += count;
    return {ByteView(buffer_.get(), count)};
  }

  std::uint64_t currentSize() const override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(file_), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  File file_;
  FILETIME modified_;  // when it was last written before it was opened
  std::uint64_t offset_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// The name the folder gives the file `path` leads to, in its own letter case; `given` when the
// system cannot tell.
std::string nameAsFound(const std::wstring& path, std::string_view given) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::string(given);
  ::FindClose(search);
  return narrow(found.cFileName);
}

}  // namespace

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
  std::string found = nameAsFound(path, name);
  auto reader = std::make_unique<BlockReadArchive>(std::move(file), found, information);
  return {std::move(reader), Outcome::kOk, std::move(found)};
}

}  // namespace chordsiphonator::platform
