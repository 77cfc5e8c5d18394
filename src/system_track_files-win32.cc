// The track files on Windows: files under temporary names, marked to be deleted when they close
// however the process ends, unmarked once whole and renamed over their names by their handles.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "file_steps-win32.h"
#include "folders.h"
#include "interrupt_gate-win32.h"
#include "naming_steps-win32.h"
#include "system_calls-win32.h"
#include "system_error.h"
#include "system_track_files.h"
#include "temporary_name.h"
#include "this_process.h"

namespace chordsiphonator {
namespace {

using platform::entryPathInto;
using platform::failure;
using platform::File;
using platform::FileStep;
using platform::handleOf;
using platform::setDeletionMark;
using platform::StrayMakingSteps;
using platform::systemPath;
using platform::WidePath;

// Creates `path` as a new file, for reading, writing, and renaming or deleting by its handle;
// never opens an entry that exists, a link included. Without FILE_SHARE_DELETE: while it is
// open no other process (another run's sweep) may delete or rename it.
File createNewFile(const std::wstring& path) {
  return platform::fileOf(
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// How many temporary names a file tries before its creation fails: each taken one is another
// file's, a folder's or a link's, and a random part is seldom taken twice.
constexpr int kMostNamesTried = 100;

// Creates a new file in `folder` under a temporary name of this process for `suffix` into
// `created`, another where one is taken: `kOk`, or the failure.
Outcome createUnderTemporaryName(std::string_view folder, SystemTrackFiles::RandomBits random,
                                 std::string_view suffix, PendingFile& created) {
  const auto path = std::make_unique_for_overwrite<WidePath>();
  DWORD error = ERROR_FILE_EXISTS;
  for (int tried = 0; tried < kMostNamesTried; ++tried) {
    std::string entry = temporaryName(suffix, platform::processId(), random());
    if (!entryPathInto(folder, entry, *path))
      return failure(Outcome::kCannotCreate, ERROR_FILENAME_EXCED_RANGE);
    File file = createNewFile(path->data());
    if (file.isOpen()) {
      created.file = std::move(file);
      created.temporaryName = std::move(entry);
      return Outcome::kOk;
    }
    // Taken, by a file, a folder or a link of anyone's: another name, never that one removed.
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return failure(Outcome::kCannotCreate, static_cast<int>(error));
}

}  // namespace

SystemTrackFiles::SystemTrackFiles(std::string folder, FileIdentity archive, RandomBits random)
    : folder_(std::move(folder)), archive_(archive), random_(random) {}

Outcome SystemTrackFiles::createTemporary(std::string_view name, PendingFile& created) {
  const Outcome made = createUnderTemporaryName(folder_, random_, name, created);
  if (made == Outcome::kOk) platform::reachedFileStep(FileStep::kCreated);
  return made;
}

std::optional<Outcome> SystemTrackFiles::createAnonymous(PendingFile& created) {
  // Each file of the process gets a number of its own beside the random part.
  static std::atomic<unsigned long> filesMade{0};
  PendingFile file;
  const StrayMakingSteps untilMarked;
  const Outcome made =
      createUnderTemporaryName(folder_, random_, std::to_string(++filesMade), file);
  if (made != Outcome::kOk) return made;
  platform::reachedFileStep(FileStep::kCreated);
  if (!setDeletionMark(handleOf(file.file), true)) {
    // This file system keeps no such mark: the file goes again, and tracks are written under
    // temporary names instead.
    discard(file);
    return std::nullopt;
  }
  platform::reachedFileStep(FileStep::kMarked);
  created = std::move(file);
  return Outcome::kOk;
}

// Each track that replaces a file waits for its own bytes as it is kept (`FlushFileBuffers`).
bool SystemTrackFiles::hold(PendingFile&, std::string_view) { return false; }

Outcome SystemTrackFiles::waitForWriteBack(PendingFile&) { return Outcome::kOk; }

std::optional<Outcome> SystemTrackFiles::flushWrittenBack(std::string_view) { return std::nullopt; }

Kept SystemTrackFiles::keep(PendingFile& file, std::string_view name, std::uint64_t,
                            InTheWay inTheWay) {
  const std::wstring path = systemPath(platform::joinPath(folder_, name));
  const HANDLE handle = handleOf(file.file);
  const bool replacing = inTheWay == InTheWay::kReplaced;
  if (replacing) {
    if (const Outcome allowed = platform::checkReplaceable(path, archive_);
        allowed != Outcome::kOk) {
      discard(file);
      return {allowed};
    }
    // A track that replaces an older one reaches the disk first: a power cut after the rename
    // leaves the old track or the new one, never an empty name.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (const Outcome flushed = platform::flushToDisk(handle); flushed != Outcome::kOk) {
        discard(file);
        return {flushed};
      }
    }
  }
  {
    const StrayMakingSteps untilRenamed;
    // The mark goes before the rename: a process ended between the two leaves a stray under
    // its temporary name, never the track under its name deleted.
    if (const Outcome cleared = platform::clearDeletionMark(handle, file.temporaryName);
        cleared != Outcome::kOk) {
      discard(file);
      return {cleared};
    }
    if (const DWORD error = platform::renameByHandle(handle, path, replacing); error != 0) {
      discard(file);  // marked again, so that it vanishes
      const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
      return {failure(Outcome::kCannotCreate, static_cast<int>(error)), Fallback::kNone,
              !replacing && taken};
    }
  }
  platform::reachedFileStep(FileStep::kRenamed);
  return {platform::closeNamed(file.file)};
}

void SystemTrackFiles::discard(PendingFile& file) noexcept {
  const bool marked = setDeletionMark(handleOf(file.file), true);
  (void)file.file.close();
  if (marked || file.temporaryName.empty()) return;
  WidePath temporary;
  if (entryPathInto(folder_, file.temporaryName, temporary)) (void)::DeleteFileW(temporary.data());
}

Outcome SystemTrackFiles::writeAt(const File& file, ByteView bytes, std::uint64_t offset,
                                  std::size_t& landed) {
  const HANDLE handle = handleOf(file);
  const std::uint64_t start = offset;
  DWORD error = 0;
  const bool written = platform::writeInCalls(
      bytes.data(), bytes.size(),
      [handle, &offset, &error](const std::uint8_t* from, DWORD count, DWORD* done) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const bool ok = ::WriteFile(handle, from, count, done, &at) != 0;
        if (!ok) error = ::GetLastError();
        offset += *done;
        return ok;
      });
  landed = static_cast<std::size_t>(offset - start);
  return written ? Outcome::kOk : failure(Outcome::kCannotWrite, static_cast<int>(error));
}

Outcome SystemTrackFiles::truncate(const File& file, std::uint64_t size) {
  // A full disk refuses to set a file's end even where it already is.
  LARGE_INTEGER current{};
  if (::GetFileSizeEx(handleOf(file), &current) &&
      static_cast<std::uint64_t>(current.QuadPart) == size) {
    return Outcome::kOk;
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)
             ? Outcome::kOk
             : failure(Outcome::kCannotWrite, static_cast<int>(::GetLastError()));
}

std::string SystemTrackFiles::pathOf(std::string_view name) const {
  return platform::displayPath(folder_, name);
}

namespace platform {
namespace {

// Whom the steps of track files are told, if anyone.
std::atomic<void (*)(FileStep)> stepObserver{nullptr};

}  // namespace

void observeFileSteps(void (*observer)(FileStep)) { stepObserver = observer; }

void reachedFileStep(FileStep step) {
  if (const auto observer = stepObserver.load()) observer(step);
}

}  // namespace platform
}  // namespace chordsiphonator
