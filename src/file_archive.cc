#include "file_archive.h"

#include <utility>

namespace chordsiphonator {

FileArchive::FileArchive(platform::File file, std::size_t blockSize)
    : file_(std::move(file)),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize)),
      blockSize_(blockSize) {}

ReadResult FileArchive::next() {
  if (ended_ != ReadStatus::kData) return {ended_, {}};
  const platform::ReadOutcome read = platform::readSome(file_, {block_.get(), blockSize_});
  if (!read.ok || read.count == 0) {
    ended_ = read.ok ? ReadStatus::kEnd : ReadStatus::kFailed;
    return {ended_, {}};
  }
  return {ReadStatus::kData, ByteView(block_.get(), read.count)};
}

}  // namespace chordsiphonator
