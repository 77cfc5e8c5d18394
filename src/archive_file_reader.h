#ifndef CHORDSIPHONATOR_ARCHIVE_FILE_READER_H_
#define CHORDSIPHONATOR_ARCHIVE_FILE_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive_reader.h"
#include "file_identity.h"

namespace chordsiphonator {

/// The archive read from a file of the system, as every system's reader shares it: what the
/// file was when it was opened (its name, which file, its size), how many bytes it has lost
/// since, and an end or a failure that every later read gives again. Each system reads the
/// blocks and tells the file's size now.
class ArchiveFileReader : public ArchiveReader {
 public:
  ArchiveFileReader(std::string name, FileIdentity identity, std::uint64_t size)
      : name_(std::move(name)), identity_(identity), size_(size) {}

  Read next() final {
    if (ended_) return *ended_;
    const Read read = readNext();
    if (read.bytes.empty()) ended_ = read;
    return read;
  }

  FileIdentity identity() const final { return identity_; }
  std::string_view name() const final { return name_; }
  std::uint64_t size() const final { return size_; }
  std::uint64_t bytesLost() const final {
    const std::uint64_t now = currentSize();
    return now < size_ ? size_ - now : 0;
  }

 protected:
  /// The block after the last one read, or no bytes: the end or a failure, which is final.
  virtual Read readNext() = 0;

  /// The file's size now; 0 when the system cannot tell, which ends the read as a failure.
  virtual std::uint64_t currentSize() const = 0;

 private:
  std::string name_;
  FileIdentity identity_;
  std::uint64_t size_;  // when it was opened
  std::optional<Read> ended_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_ARCHIVE_FILE_READER_H_
