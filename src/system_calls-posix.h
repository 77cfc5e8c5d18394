#ifndef CHORDSIPHONATOR_SYSTEM_CALLS_POSIX_H_
#define CHORDSIPHONATOR_SYSTEM_CALLS_POSIX_H_

// The POSIX platform files' shared helpers around system calls; nothing outside them uses it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_view.h"
#include "file.h"
#include "file_identity.h"
#include "outcome.h"
#include "system_error.h"

namespace chordsiphonator::platform {

inline int descriptor(const File& file) { return static_cast<int>(file.native()); }

// A call that a signal interrupted before it did anything is made again, this many times in a
// row at most: a system that interrupts it every time (a seccomp profile answering EINTR) gets
// the failure instead of a loop without end.
inline constexpr int kMostInterruptions = 100;

// `call()`, made again while it fails with EINTR, as far as `kMostInterruptions` allows.
template <typename Call>
auto untilNotInterrupted(Call call) {
  auto result = call();
  for (int again = 0; result < 0 && errno == EINTR && again < kMostInterruptions; ++again) {
    result = call();
  }
  return result;
}

// Hands all of `bytes` to `write` (a write or pwrite call taking a pointer, a count and how
// far it has come) until all are taken, counting in `done` how many were.
template <typename Write>
Outcome writeInCalls(ByteView bytes, std::size_t& done, Write write) {
  done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        untilNotInterrupted([&] { return write(bytes.data() + done, bytes.size() - done, done); });
    if (written < 0) return failure(Outcome::kCannotWrite, errno);
    if (written == 0) return Outcome::kCannotWrite;
    done += static_cast<std::size_t>(written);
  }
  return Outcome::kOk;
}

inline char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          true};
}

// A path for the system's calls, in a buffer of its own, so that making one never allocates.
using PathBuffer = std::array<char, PATH_MAX>;

// The folder `folder` as the system's calls take it: "." for the current folder.
inline std::string folderPath(std::string_view folder) {
  return folder.empty() ? std::string(".") : std::string(folder);
}

// Writes `folder`/`name` (just `name` when `folder` is empty) into `path` with a terminating
// NUL; false when it does not fit.
inline bool joinPathInto(std::string_view folder, std::string_view name,
                         PathBuffer& path) noexcept {
  if (folder.size() + 1 + name.size() >= path.size()) return false;
  // memcpy, whose checked form (_FORTIFY_SOURCE) also knows the buffer's size.
  char* end = path.data();
  if (!folder.empty()) {
    std::memcpy(end, folder.data(), folder.size());
    end += folder.size();
    *end++ = '/';
  }
  std::memcpy(end, name.data(), name.size());
  end[name.size()] = '\0';
  return true;
}

// Whether the entry `path` itself (never what a link leads to) is the file `identity`.
inline bool isEntryWith(const char* path, const FileIdentity& identity) noexcept {
  struct stat entry {};
  return ::fstatat(AT_FDCWD, path, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         identityOf(entry) == identity;
}

// Whether the entry `path` itself (never what a link leads to) is the open file `fd`.
inline bool isEntryOf(const char* path, int fd) noexcept {
  struct stat entry {
  }, open{};
  return ::fstatat(AT_FDCWD, path, &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         identityOf(entry) == identityOf(open);
}

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_SYSTEM_CALLS_POSIX_H_
