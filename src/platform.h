#ifndef CHORDSIPHONATOR_PLATFORM_H_
#define CHORDSIPHONATOR_PLATFORM_H_

// The operating system's side of the tool: files, folders and the console. Each system has
// its own implementation file; nothing else in the tool calls the system directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "byte_view.h"
#include "console.h"

namespace chordsiphonator::platform {

/// An open file of the system, closed when the object goes.
class File {
 public:
  /// A POSIX descriptor or a Windows handle, as an integer.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  File() = default;
  explicit File(Native native) : native_(native) {}
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept;
  ~File();

  bool isOpen() const { return native_ != kNone; }
  Native native() const { return native_; }

  /// Closes the file; false when the system reports that its data did not all arrive.
  [[nodiscard]] bool close();

 private:
  Native release() {
    Native native = native_;
    native_ = kNone;
    return native;
  }

  Native native_ = kNone;
};

/// What tells files apart on the system: two names of one file have equal identities.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;  ///< false when the system could not tell

  bool operator==(const FileIdentity&) const = default;
};

/// The identity of an open file.
FileIdentity identify(const File& file);

/// The identity of the file that `name` in `folder` (empty: the current folder) leads to,
/// following links; unknown when there is none.
FileIdentity identify(std::string_view folder, std::string_view name);

/// Opens the regular file `name` in the current folder for reading, matching its letter case
/// exactly or, when no such file exists, ignoring ASCII case. Not open when there is none.
File openArchive(std::string_view name);

/// Makes sure a folder `name` exists in the current folder, using one whose name differs only
/// in ASCII case if there is one, and returns its path; empty (the current folder) when it
/// cannot be used.
std::string prepareOutputFolder(std::string_view name);

/// Creates the file `name` in `folder` (empty: the current folder) for writing, or truncates
/// it when it exists. Not open on failure.
File createFile(std::string_view folder, std::string_view name);

/// What one read call delivered: `count` bytes, 0 at the end of the file.
struct ReadOutcome {
  bool ok;
  std::size_t count;
};

/// Reads at most `buffer.size()` bytes from the file's current position.
ReadOutcome readSome(const File& file, std::span<std::uint8_t> buffer);

/// A read-only mapping of part of a file into memory, unmapped when the object goes.
class FileMapping {
 public:
  FileMapping() = default;
  FileMapping(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  FileMapping(FileMapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  FileMapping& operator=(FileMapping&&) = delete;
  ~FileMapping();

  bool isMapped() const { return data_ != nullptr; }
  ByteView bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

/// The size of `file` when it is a regular file that can be mapped into memory; 0 otherwise
/// (an empty file, a system file that only reads, or a system that does not map files).
std::uint64_t mappableSize(const File& file);

/// Maps `length` bytes of `file` from `offset`, a multiple of 64 KiB, asking the system to
/// read them in ahead. Not mapped on failure.
FileMapping mapFile(const File& file, std::uint64_t offset, std::size_t length);

/// Calls `access` and returns true, or returns false as soon as `access` touches a mapped byte
/// that the system can no longer supply (the file shrank under the mapping, or its storage
/// failed). `access` must hold no object with a destructor when it touches mapped bytes.
bool accessMapped(const std::function<void()>& access);

/// Writes all of `bytes` at the file's current position; false on any failure.
bool writeAll(const File& file, ByteView bytes);

/// The process's standard output as a console.
std::unique_ptr<Console> makeStandardOutput();

/// When the tool's console window is its own (opened for it alone, as after a double-click) and
/// standard input and output are that console, asks for Enter and waits for it, so that the
/// window does not close unread; in every other case, and on systems without such windows,
/// returns at once.
void pauseBeforeOwnConsoleCloses();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_PLATFORM_H_
