#ifndef CHORDSIPHONATOR_FILE_ARCHIVE_H_
#define CHORDSIPHONATOR_FILE_ARCHIVE_H_

#include <cstddef>
#include <memory>

#include "byte_source.h"
#include "platform.h"

namespace chordsiphonator {

/// An archive file read front to back in large blocks.
class FileArchive final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{256} << 10;

  explicit FileArchive(platform::File file, std::size_t blockSize = kDefaultBlockSize);

  ReadResult next() override;

 private:
  platform::File file_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t blockSize_;
  ReadStatus ended_ = ReadStatus::kData;  // kEnd or kFailed once the file is done
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_FILE_ARCHIVE_H_
