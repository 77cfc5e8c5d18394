// The track files on POSIX systems: anonymous files (O_TMPFILE) linked to their names, or
// files under temporary names renamed over them.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "folders.h"
#include "last_name.h"
#include "naming_steps-posix.h"
#include "system_calls-posix.h"
#include "system_track_files.h"
#include "temporary_name.h"
#include "this_process.h"

namespace chordsiphonator {
namespace {

using platform::descriptor;
using platform::failure;
using platform::File;
using platform::joinPathInto;
using platform::PathBuffer;
using platform::untilNotInterrupted;

// How many temporary names a file tries before its creation fails: each taken one is another
// file's, a folder's or a link's, and a random part is seldom taken twice.
constexpr int kMostNamesTried = 100;
// The longest temporary name of a track ("music" with 20 digits), so that it fits in the room.
constexpr std::size_t kTemporaryNameRoom = 96;

// The path of the entry `name` in `folder` for the process's temporary name with `random`.
bool joinTemporaryPath(std::string_view folder, std::string_view name, std::uint64_t random,
                       PathBuffer& path) noexcept {
  if (!joinPathInto(folder, "", path)) return false;
  const std::size_t start = folder.empty() ? 0 : folder.size() + 1;
  return formatTemporaryName(name, platform::processId(), random, std::span(path).subspan(start)) !=
         0;
}

// Takes the lock that tells other runs' sweeps that the open file `fd` is a live run's: true
// when it holds it, or when the file system keeps no locks (then nothing can tell, and a sweep
// that cannot take the lock removes nothing); false when another process holds it.
bool lockAsLive(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

// Closes `file` in `folder` without a name, so that it vanishes: its temporary name goes only
// while it still leads to this file.
void discardIn(std::string_view folder, PendingFile& file) noexcept {
  PathBuffer temporary;
  if (!file.temporaryName.empty() && joinPathInto(folder, file.temporaryName, temporary) &&
      platform::isEntryOf(temporary.data(), descriptor(file.file))) {
    (void)::unlink(temporary.data());
  }
  (void)file.file.close();
}

// Gives the anonymous `file` for the track `name` a temporary name of its own by a link, locked
// before it can be seen: false, with none, when its lock is another process's, the path is too
// long, every name tried is taken, or the link fails otherwise.
bool linkUnderTemporaryName(std::string_view folder, SystemTrackFiles::RandomBits random,
                            PendingFile& file, std::string_view name) {
  const int fd = descriptor(file.file);
  if (!lockAsLive(fd)) return false;
  for (int tried = 0; tried < kMostNamesTried; ++tried) {
    PathBuffer temporary;
    if (!joinTemporaryPath(folder, name, random(), temporary)) return false;
    const int linked = platform::linkAnonymous(fd, temporary.data());
    if (linked == 0) {
      // Into the room made when the file was: naming allocates nothing.
      file.temporaryName.assign(platform::lastNameIn(temporary.data()));
      return true;
    }
    if (linked != EEXIST) return false;
  }
  return false;
}

// Right before `file` takes a name: the bytes a close of a duplicate reports lost fail the
// track, discarded while the name still holds what it had; none when none are.
std::optional<Outcome> lostAtClose(std::string_view folder, PendingFile& file, bool mayReport) {
  if (!mayReport) return std::nullopt;
  const int error = platform::closeDuplicate(descriptor(file.file));
  if (error == 0) return std::nullopt;
  discardIn(folder, file);
  return failure(Outcome::kCannotWrite, error);
}

// Renames the track `file`, under its temporary name, to `path` in one step and closes it:
// over a file in the way once the track's bytes are on the disk, or only where the name is
// free, as `inTheWay` says. On any failure before the rename the temporary name goes and
// `path` keeps what it had; after it, as `closeNamed` says.
Kept renameAndClose(std::string_view folder, const FileIdentity& archive, PendingFile& file,
                    const char* path, InTheWay inTheWay, bool closeMayReport) {
  PathBuffer temporary;
  if (!joinPathInto(folder, file.temporaryName, temporary)) {
    discardIn(folder, file);
    return {failure(Outcome::kCannotCreate, ENAMETOOLONG)};
  }
  int renamed = 0;
  // Whether a file has the name it takes. One that comes to it between this check and the
  // rename is taken for none: should the close after the rename fail, the name goes with it.
  bool takesAFilesName = false;
  if (inTheWay == InTheWay::kStays) {
    if (const auto lost = lostAtClose(folder, file, closeMayReport)) return {*lost};
    renamed = platform::renameIfFree(temporary.data(), path);
  } else {
    // A name in the way may lead to the archive; a track that replaces an older one reaches
    // the disk first, so that a power cut after the rename leaves the old track or the new one,
    // never an empty name.
    takesAFilesName = platform::isTaken(path);
    if (takesAFilesName) {
      if (platform::leadsToArchive(path, archive)) {
        discardIn(folder, file);
        return {Outcome::kCannotCreate};
      }
      // A held track's bytes are on the disk already, by its batch's flush.
      const int error =
          file.writeBack == WriteBack::kOnDisk ? 0 : platform::flushToDisk(descriptor(file.file));
      if (error != 0) {
        discardIn(folder, file);
        return {failure(Outcome::kCannotWrite, error)};
      }
    }
    if (const auto lost = lostAtClose(folder, file, closeMayReport)) return {*lost};
    renamed = platform::renameOver(temporary.data(), path);
  }
  if (renamed != 0) {
    discardIn(folder, file);
    return {failure(Outcome::kCannotCreate, renamed)};
  }
  return platform::closeNamed(file.file, path, takesAFilesName, closeMayReport);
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

SystemTrackFiles::SystemTrackFiles(std::string folder, FileIdentity archive, RandomBits random)
    : folder_(std::move(folder)), archive_(archive), random_(random) {}

std::optional<Outcome> SystemTrackFiles::createAnonymous(PendingFile& created) {
#ifdef O_TMPFILE
  File file(::open(platform::folderPath(folder_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (file.isOpen()) {
    created.file = std::move(file);
    // Room for the temporary name it may take as it is kept, so that keeping allocates nothing.
    created.temporaryName.reserve(kTemporaryNameRoom);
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

Outcome SystemTrackFiles::createTemporary(std::string_view name, PendingFile& created) {
  PendingFile file;
  for (int tried = 0; tried < kMostNamesTried; ++tried) {
    PathBuffer path;
    if (!joinTemporaryPath(folder_, name, random_(), path)) {
      return failure(Outcome::kCannotCreate, ENAMETOOLONG);
    }
    // The name is had before the file is made, so that a failed allocation leaves no file.
    file.temporaryName.assign(platform::lastNameIn(path.data()));
    file.file = File(::open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.file.isOpen()) {
      // Taken, by a file, a folder or a link of anyone's: another name, never that one removed.
      if (errno == EEXIST) continue;
      return failure(Outcome::kCannotCreate, errno);
    }
    // Locked, and still the entry once locked: a sweep that came first and removed it keeps
    // it. By its identity, as a link count may stay 1 for a file unlinked while another holds
    // it open (ntfs-3g and other FUSE file systems hide it under a name of their own).
    if (lockAsLive(descriptor(file.file)) &&
        platform::isEntryOf(path.data(), descriptor(file.file))) {
      created = std::move(file);
      return Outcome::kOk;
    }
    (void)file.file.close();
  }
  return failure(Outcome::kCannotCreate, EEXIST);
}

Kept SystemTrackFiles::keep(PendingFile& file, std::string_view name, std::uint64_t size,
                            InTheWay inTheWay) {
  PathBuffer path;
  if (!joinPathInto(folder_, name, path)) {
    discard(file);
    return {failure(Outcome::kCannotCreate, ENAMETOOLONG)};
  }
  if (closeMayReport_ == CloseMayReport::kUntried) {
    closeMayReport_ = platform::closeMayReport(platform::folderPath(folder_).c_str())
                          ? CloseMayReport::kYes
                          : CloseMayReport::kNo;
  }
  const bool mayReport = closeMayReport_ == CloseMayReport::kYes;
  Kept kept;
  if (file.temporaryName.empty()) {
    // A free name is linked to an anonymous file at once, with no temporary name at all.
    if (const auto lost = lostAtClose(folder_, file, mayReport)) return {*lost};
    const int linked = platform::linkAnonymous(descriptor(file.file), path.data());
    namesTaken_ = linked == EEXIST;
    if (linked == 0) return platform::closeNamed(file.file, path.data(), false, mayReport);
    if (linked == EEXIST && inTheWay == InTheWay::kStays) {
      discard(file);
      return {failure(Outcome::kCannotCreate, EEXIST), Fallback::kNone, true};
    }
    // A name in the way is replaced by a rename of a temporary name, never missing meanwhile.
    if (linked != EEXIST || !linkUnderTemporaryName(folder_, random_, file, name)) {
      // No link gave the anonymous file a name (refused, as without /proc, or no temporary
      // name of its own to be had): a temporary file gets a copy.
      PendingFile named;
      if (const Outcome created = createTemporary(name, named); created != Outcome::kOk) {
        discard(file);
        return {created};
      }
      const Outcome copied = copyBytes(file.file, named.file, size, *this);
      discard(file);
      file = std::move(named);
      kept.fallback = Fallback::kNamedByCopy;
      if (copied != Outcome::kOk) {
        discard(file);
        kept.outcome = copied;
        return kept;
      }
    }
  }
  const Kept named = renameAndClose(folder_, archive_, file, path.data(), inTheWay, mayReport);
  kept.outcome = named.outcome;
  kept.mayNotBeWhole = named.mayNotBeWhole;
  kept.leftToAnother = inTheWay == InTheWay::kStays && kept.outcome.systemError() == EEXIST;
  return kept;
}

void SystemTrackFiles::discard(PendingFile& file) noexcept { discardIn(folder_, file); }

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
