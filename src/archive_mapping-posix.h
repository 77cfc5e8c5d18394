#ifndef CHORDSIPHONATOR_ARCHIVE_MAPPING_POSIX_H_
#define CHORDSIPHONATOR_ARCHIVE_MAPPING_POSIX_H_

// The archive mapped whole on POSIX systems, and the SIGBUS guard that turns the pages its file
// lost under the mapping into a reported loss rather than a crash.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_view.h"
#include "file.h"

namespace chordsiphonator::platform {

/// The whole archive mapped read-only, with a guard that turns its vanished pages into a
/// reported loss rather than a crash, and a page it cannot read into a read error. One archive
/// at a time holds the guard.
class ArchiveMapping {
 public:
  ArchiveMapping() = default;
  ArchiveMapping(const ArchiveMapping&) = delete;
  ArchiveMapping& operator=(const ArchiveMapping&) = delete;
  ~ArchiveMapping();

  /// Maps `size` bytes of `file`; false, with nothing mapped, when the system refuses.
  bool map(const File& file, std::uint64_t size);

  /// Whether the archive is mapped.
  bool isMapped() const { return data_ != nullptr; }

  /// Whether a page of the archive has vanished since it was mapped.
  bool lostPages() const;

  /// `length` bytes from `offset`, read in from the file: all of them, or those before the
  /// first page that could not be read, which `readError()` then explains; empty when the file
  /// no longer holds them.
  ByteView block(std::uint64_t offset, std::size_t length);

  /// Why the last block stopped short: the system's error for the page it could not read; 0
  /// when none stopped short, or the file no longer holds the page.
  int readError() const { return readError_; }

 private:
  std::size_t readableLength(const std::uint8_t* start, std::size_t length);
  std::size_t populatedLength(const std::uint8_t* start, std::size_t length) const;
  std::size_t touchedLength(const std::uint8_t* start, std::size_t length) const;
  int errorOfPage(const std::uint8_t* page);
  void dropBefore(std::uint64_t offset);
  void unmap();

  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  int descriptor_ = -1;
  std::size_t pageSize_ = 0;
  std::unique_ptr<std::uint8_t[]> page_;  // room to read a failing page into, had up front
  int readError_ = 0;
  std::uint64_t dropped_ = 0;  // the pages before this offset have been let go
  bool populate_ = true;
};

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_ARCHIVE_MAPPING_POSIX_H_
