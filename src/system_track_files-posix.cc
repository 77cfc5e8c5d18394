// The track files on POSIX systems: anonymous files (O_TMPFILE) linked to their names, or
// files under temporary names renamed over them.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "folders.h"
#include "system_calls-posix.h"
#include "system_track_files.h"
#include "temporary_name.h"
#include "this_process.h"

namespace chordsiphonator {
namespace {

using platform::descriptor;
using platform::failure;
using platform::File;
using platform::PathBuffer;
using platform::untilNotInterrupted;

// Writes `folder`/`name` (just `name` when `folder` is empty) into `path` with a terminating
// NUL; false when it does not fit.
bool joinPath(std::string_view folder, std::string_view name, PathBuffer& path) noexcept {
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

// The path of this process's temporary name for the track `name` in `folder`.
bool joinTemporaryPath(std::string_view folder, std::string_view name, PathBuffer& path) noexcept {
  if (!joinPath(folder, "", path)) return false;
  const std::size_t start = folder.empty() ? 0 : folder.size() + 1;
  return formatTemporaryName(name, platform::processId(), std::span(path).subspan(start)) != 0;
}

// Whether the entry `path` leads to the archive, by a link or as a second name of it: the run
// would otherwise take the archive's name away under the player.
bool leadsToArchive(const char* path, const FileIdentity& archive) {
  struct stat status {};
  return archive.known && ::stat(path, &status) == 0 && platform::identityOf(status) == archive;
}

// Links the anonymous file `fd` under `path`: by the descriptor itself where the process may
// (AT_EMPTY_PATH needs a privilege on older kernels), otherwise through /proc.
// 0, or the error of the last attempt (EEXIST: the name is taken).
int linkAnonymous(int fd, const char* path) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
#endif
  std::array<char, 32> link;
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, link.data(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Opens `path` as a new file for writing; never one that exists, nor through a link.
File openNew(const char* path) {
  return File(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

// Closes `file`, which has the name `path`: a close that reports lost bytes takes the name away
// again, so that it never holds a track that may not be whole.
Outcome closeNamed(File& file, const char* path) {
  const Outcome closed = file.close();
  if (closed != Outcome::kOk) (void)::unlink(path);
  return closed;
}

// Closes the track `file`, under the temporary name `temporary`, and renames it over `path` in
// one step; on any failure the temporary name goes and `path` keeps what it had.
Outcome closeAndRename(File& file, const char* temporary, const char* path,
                       const FileIdentity& archive) {
  if (const Outcome closed = closeNamed(file, temporary); closed != Outcome::kOk) return closed;
  if (leadsToArchive(path, archive)) {
    (void)::unlink(temporary);
    return Outcome::kCannotCreate;
  }
  if (::rename(temporary, path) != 0) {
    const int error = errno;
    (void)::unlink(temporary);
    return failure(Outcome::kCannotCreate, error);
  }
  return Outcome::kOk;
}

// Copies the first `size` bytes of `from` into `to`, both at offset 0, through `files`.
Outcome copyBytes(const File& from, const File& to, std::uint64_t size, TrackFiles& files) {
  std::array<std::uint8_t, 64 << 10> buffer;
  for (std::uint64_t offset = 0; offset < size;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    const ssize_t count = untilNotInterrupted([&] {
      return ::pread(descriptor(from), buffer.data(), wanted, static_cast<off_t>(offset));
    });
    if (count <= 0) return failure(Outcome::kCannotWrite, count < 0 ? errno : EIO);
    std::size_t landed = 0;
    const Outcome written =
        files.writeAt(to, ByteView(buffer.data(), static_cast<std::size_t>(count)), offset, landed);
    if (written != Outcome::kOk) return written;
    offset += static_cast<std::uint64_t>(count);
  }
  return Outcome::kOk;
}

}  // namespace

SystemTrackFiles::SystemTrackFiles(std::string folder, FileIdentity archive)
    : folder_(std::move(folder)), archive_(archive) {}

std::optional<Outcome> SystemTrackFiles::createAnonymous(File& created) {
#ifdef O_TMPFILE
  File file(::open(platform::folderPath(folder_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (file.isOpen()) {
    created = std::move(file);
    return Outcome::kOk;
  }
  // How a file system without such files answers, and a kernel from before them (which takes
  // O_TMPFILE for a plain open of the folder).
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
    return std::nullopt;
  }
  return failure(Outcome::kCannotCreate, errno);
#else
  (void)created;
  return std::nullopt;
#endif
}

Outcome SystemTrackFiles::createTemporary(std::string_view name, File& created) {
  PathBuffer path;
  if (!joinTemporaryPath(folder_, name, path)) return failure(Outcome::kCannotCreate, ENAMETOOLONG);
  File file = openNew(path.data());
  if (!file.isOpen() && errno == EEXIST) {
    // A stray of this very name, from an earlier process of the same number: removed, never
    // written through.
    if (::unlink(path.data()) != 0) return failure(Outcome::kCannotCreate, errno);
    file = openNew(path.data());
  }
  if (!file.isOpen()) return failure(Outcome::kCannotCreate, errno);
  created = std::move(file);
  return Outcome::kOk;
}

Kept SystemTrackFiles::keep(File& file, std::string_view name, std::uint64_t size) {
  PathBuffer path;
  if (!joinPath(folder_, name, path)) {
    discard(file, name);
    return {failure(Outcome::kCannotCreate, ENAMETOOLONG)};
  }
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0) {
    const int error = errno;
    discard(file, name);
    return {failure(Outcome::kCannotCreate, error)};
  }
  // A free name is linked to an anonymous file at once, with no temporary name at all.
  int linked = status.st_nlink == 0 ? linkAnonymous(descriptor(file), path.data()) : -1;
  if (linked == 0) return {closeNamed(file, path.data())};
  PathBuffer temporary;
  if (!joinTemporaryPath(folder_, name, temporary)) {
    discard(file, name);
    return {failure(Outcome::kCannotCreate, ENAMETOOLONG)};
  }
  Kept kept;
  if (status.st_nlink == 0) {
    // A name in the way is replaced by a rename of a temporary name, never missing meanwhile.
    if (linked == EEXIST) {
      if (leadsToArchive(path.data(), archive_)) {
        discard(file, name);
        return {Outcome::kCannotCreate};
      }
      linked = linkAnonymous(descriptor(file), temporary.data());
      if (linked == EEXIST && ::unlink(temporary.data()) == 0) {
        linked = linkAnonymous(descriptor(file), temporary.data());
      }
    }
    if (linked != 0) {
      // The system links no anonymous file here (no /proc): a temporary file gets a copy.
      File named;
      if (const Outcome created = createTemporary(name, named); created != Outcome::kOk) {
        discard(file, name);
        return {created};
      }
      const Outcome copied = copyBytes(file, named, size, *this);
      discard(file, {});
      file = std::move(named);
      kept.fallback = Fallback::kNamedByCopy;
      if (copied != Outcome::kOk) {
        discard(file, name);
        kept.outcome = copied;
        return kept;
      }
    }
  }
  kept.outcome = closeAndRename(file, temporary.data(), path.data(), archive_);
  return kept;
}

void SystemTrackFiles::discard(File& file, std::string_view name) noexcept {
  struct stat status {};
  PathBuffer temporary;
  if (!name.empty() && ::fstat(descriptor(file), &status) == 0 && status.st_nlink > 0 &&
      joinTemporaryPath(folder_, name, temporary)) {
    (void)::unlink(temporary.data());
  }
  (void)file.close();
}

void SystemTrackFiles::removeStrayTemporaries() {
  DIR* entries = ::opendir(platform::folderPath(folder_).c_str());
  if (entries == nullptr) return;
  const int at = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    if (!isTemporaryName(entry->d_name)) continue;
    struct stat status {};
    // Never through a link: the entry itself, and only a plain file that is not the archive.
    if (::fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && !(archive_.known && platform::identityOf(status) == archive_)) {
      (void)::unlinkat(at, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

Outcome SystemTrackFiles::writeAt(const File& file, ByteView bytes, std::uint64_t offset,
                                  std::size_t& landed) {
  const int fd = descriptor(file);
  return platform::writeInCalls(
      bytes, landed, [fd, offset](const std::uint8_t* data, std::size_t size, std::size_t done) {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset + done));
      });
}

Outcome SystemTrackFiles::truncate(const File& file, std::uint64_t size) {
  const int truncated =
      untilNotInterrupted([&] { return ::ftruncate(descriptor(file), static_cast<off_t>(size)); });
  return truncated == 0 ? Outcome::kOk : failure(Outcome::kCannotWrite, errno);
}

std::string SystemTrackFiles::pathOf(std::string_view name) const {
  return platform::displayPath(folder_, name);
}

}  // namespace chordsiphonator
