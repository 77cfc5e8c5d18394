#ifndef CHORDSIPHONATOR_PLATFORM_H_
#define CHORDSIPHONATOR_PLATFORM_H_

// The operating system's side of the tool: files, folders and the console. Each system has
// its own implementation file; nothing else in the tool calls the system directly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive_reader.h"
#include "byte_view.h"
#include "console.h"
#include "file_identity.h"
#include "outcome.h"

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

  /// Closes the file: `kCannotWrite` when the system reports that its data did not all arrive.
  [[nodiscard]] Outcome close();

  /// Gives the file up without closing it.
  Native release() {
    Native native = native_;
    native_ = kNone;
    return native;
  }

 private:
  Native native_ = kNone;
};

/// How an archive is read: mapped into memory where the system allows it, or always with plain
/// reads (which give the same bytes; mapping is only faster).
enum class ReadMethod { kMapWherePossible, kPlainReads };

/// The failure `kind` for the system's error `error` (an errno value on POSIX, GetLastError()'s
/// code on Windows): the one place where a system's error becomes an outcome.
Outcome failure(Outcome::Kind kind, int error);

/// The system's error number for memory that could not be had (ENOMEM, on Windows
/// ERROR_NOT_ENOUGH_MEMORY).
int outOfMemoryError();

/// The system's own words for its error `error`, as its tools show them ("No space left on
/// device"), as console text.
std::string describeError(int error);

/// The path of `name` in `folder` (empty: the current folder) as the user sees it.
std::string displayPath(std::string_view folder, std::string_view name);

/// Opens the regular file `name` in the current folder as the archive: the exact name first,
/// then (where names differ in letter case) those equal to it ignoring ASCII case, in byte
/// order, until one opens. A pipe, socket or device is passed over without waiting. Without a
/// reader when none opens: `kNoArchive`, with the reason of the first name tried that exists,
/// or of `name` itself.
OpenedArchive openArchive(std::string_view name, ReadMethod method = ReadMethod::kMapWherePossible);

/// Makes sure a folder `name` exists in the current folder, using one whose name differs only
/// in ASCII case if there is one, and returns its path; empty (the current folder) when it
/// cannot be used.
std::string prepareOutputFolder(std::string_view name);

/// This process's number, as the system gives it.
unsigned long processId();

/// Creates a file for the next track in `folder` (empty: the current folder) into `created`,
/// under no track's name, that vanishes however the process ends unless `keepFile` keeps it:
/// `kCannotCreate` when the system refuses; none when the folder's file system (or the kernel,
/// or the system) has no such files.
std::optional<Outcome> createAnonymousFile(std::string_view folder, File& created);

/// Creates the new, empty file `temporaryName(name, processId())` in `folder` for reading and
/// writing into `created`, never through an entry that had that name (a stray of it is removed
/// first): where there are no anonymous files, `keepFile` renames it to `name` once it is whole.
Outcome createTemporaryFile(std::string_view folder, std::string_view name, File& created);

/// Closes the track `file` (made by `createAnonymousFile`, or by `createTemporaryFile` for
/// `name`), which holds `size` bytes, and gives it the name `name` in `folder` in one step:
/// whatever had the name (an older track, a link, a second name of another file) is replaced,
/// never written through and never missing meanwhile. `kCannotCreate` when the name leads to the
/// file `archive` or the system refuses, and `kCannotWrite` when the close reports that bytes
/// did not all arrive; either way the name keeps what it had (or stays free). Where the system
/// refuses to link an anonymous file, a temporary file gets a copy of its bytes and takes its
/// place, and `copied` is set.
Outcome keepFile(File& file, std::string_view folder, std::string_view name,
                 const FileIdentity& archive, std::uint64_t size, bool& copied);

/// Closes the track `file` (made for the track `name`; empty for a file made ahead) without a
/// name: it vanishes, with its temporary name.
void discardFile(File& file, std::string_view folder, std::string_view name);

/// Removes from `folder` the files that runs left under temporary names (`isTemporaryName`):
/// regular files only, never through a link, never the file `archive`.
void removeStrayTemporaries(std::string_view folder, const FileIdentity& archive);

/// Writes all of `bytes` into `file` from `offset` on, setting `landed` to how many of them,
/// from the first, reached it: `kCannotWrite` when the system refuses them, `kCannotRead` when
/// `bytes` lie in a mapping whose file no longer holds them.
Outcome writeAt(const File& file, ByteView bytes, std::uint64_t offset, std::size_t& landed);

/// Cuts `file` to its first `size` bytes: `kCannotWrite` when the system refuses.
Outcome truncateFile(const File& file, std::uint64_t size);

/// How many processors this process may run on (at least 1).
unsigned usableProcessors();

/// The process's standard output as a console.
std::unique_ptr<Console> makeStandardOutput();

/// The process's standard error as a console.
std::unique_ptr<Console> makeStandardError();

/// Whether standard error is a terminal (on Windows, a console) that someone may be watching.
bool standardErrorIsTerminal();

/// Makes a write to a closed pipe or beyond the file-size limit fail, as an error the tool
/// handles, instead of ending the process by a signal. Called once, first thing in `main`.
void keepRunningWhenWritesAreRefused();

/// Makes Ctrl+C end the process at once with the status the system gives a program stopped that
/// way: SIGINT's on POSIX, STATUS_CONTROL_C_EXIT (also for Ctrl+Break) on Windows, under Wine
/// too. Tracks closed before it are complete. Called once, first thing in `main`.
void endWithFailureWhenInterrupted();

/// When the tool's console window is its own (opened for it alone, as after a double-click) and
/// standard input and output are that console, asks for Enter and waits for it, so that the
/// window does not close unread; in every other case, and on systems without such windows,
/// returns at once.
void pauseBeforeOwnConsoleCloses();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_PLATFORM_H_
