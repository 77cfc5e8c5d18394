#ifndef CHORDSIPHONATOR_FILE_ARCHIVE_H_
#define CHORDSIPHONATOR_FILE_ARCHIVE_H_

#include <cstddef>
#include <memory>

#include "byte_source.h"
#include "platform.h"

namespace chordsiphonator {

/// An archive file read front to back into one block buffer.
class FileArchive final : public ByteSource {
 public:
  // Small enough to stay in the processor's cache between the read and the writes.
  static constexpr std::size_t kDefaultBlockSize = std::size_t{64} << 10;

  explicit FileArchive(platform::File file, std::size_t blockSize = kDefaultBlockSize);

  ReadStatus next(BlockConsumer& consumer) override;

 private:
  platform::File file_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t blockSize_;
  ReadStatus ended_ = ReadStatus::kData;  // kEnd or kFailed once the file is done
};

/// An archive file mapped into memory window by window, so that its bytes are never copied
/// on the way in and memory stays bounded by one window.
class MappedArchive final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultWindowSize = std::size_t{4} << 20;

  /// `size` is the file's size; `windowSize` a multiple of the system's mapping granularity.
  MappedArchive(platform::File file, std::uint64_t size,
                std::size_t windowSize = kDefaultWindowSize);

  ReadStatus next(BlockConsumer& consumer) override;

 private:
  platform::File file_;
  std::uint64_t size_;
  std::size_t windowSize_;
  std::uint64_t offset_ = 0;  // of the next window
  bool failed_ = false;
};

/// The archive `file` as the fastest source the system offers for it.
std::unique_ptr<ByteSource> makeArchiveSource(platform::File file);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_FILE_ARCHIVE_H_
