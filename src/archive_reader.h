#ifndef CHORDSIPHONATOR_ARCHIVE_READER_H_
#define CHORDSIPHONATOR_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "byte_view.h"
#include "file_identity.h"
#include "outcome.h"

namespace chordsiphonator {

/// What one read of the archive gave: its next bytes, its end (no bytes), or a failure.
struct Read {
  ByteView bytes;                  ///< valid until the next read; empty at the end
  Outcome outcome = Outcome::kOk;  ///< `kCannotRead` when the archive ended early or failed
};

/// The archive, read front to back in blocks. It is as long as it was when it was opened: the
/// end comes only once exactly that many bytes were read, and bytes added later are not read.
class ArchiveReader {
 public:
  /// The most bytes one read gives: scanned and written while they are still in cache.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  /// Where blocks are kept, how far behind the latest block their memory stays resident: a
  /// writer that still reads bytes further behind makes the reader's memory grow.
  static constexpr std::size_t kResidentBehind = std::size_t{16} << 20;

  virtual ~ArchiveReader() = default;

  /// The next block; after the end or a failure, the same result again.
  virtual Read next() = 0;

  /// Which file the archive is, so that no track overwrites it.
  virtual FileIdentity identity() const = 0;

  /// Whether the bytes of every read stay valid as long as the reader lives (they lie in a
  /// mapping of the archive), rather than only until the next read.
  virtual bool keepsBlocks() const = 0;

  /// The archive's name as it was found in the folder ("Music.RES"), for messages.
  virtual std::string_view name() const = 0;

  /// How many bytes the archive had when it was opened; 0 when its file tells no size.
  virtual std::uint64_t size() const = 0;

  /// How many of those bytes its file no longer holds: 0 unless it shrank.
  virtual std::uint64_t bytesLost() const = 0;

  /// Whether the archive's file is no longer as it was when it was opened: its size or its
  /// last modification differ, or pages of its mapping vanished. Status that moves without a
  /// byte changing (a rename over its name, a change of its mode) is no change. Any thread.
  virtual bool changed() const { return false; }
};

/// What opening the archive gave: a reader, or the failure (`kNoArchive` with the system's
/// error) and the name it concerns.
struct OpenedArchive {
  std::unique_ptr<ArchiveReader> reader;  ///< null when no name opened
  Outcome failure = Outcome::kOk;
  std::string name;  ///< the name tried whose failure tells most: the first that exists
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_ARCHIVE_READER_H_
