#include "file_archive.h"

#include <algorithm>
#include <utility>

namespace chordsiphonator {

FileArchive::FileArchive(platform::File file, std::size_t blockSize)
    : file_(std::move(file)),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize)),
      blockSize_(blockSize) {}

ReadStatus FileArchive::next(BlockConsumer& consumer) {
  if (ended_ != ReadStatus::kData) return ended_;
  const platform::ReadOutcome read = platform::readSome(file_, {block_.get(), blockSize_});
  if (!read.ok || read.count == 0) return ended_ = read.ok ? ReadStatus::kEnd : ReadStatus::kFailed;
  consumer.consume(ByteView(block_.get(), read.count));
  return ReadStatus::kData;
}

MappedArchive::MappedArchive(platform::File file, std::uint64_t size, std::size_t windowSize)
    : file_(std::move(file)), size_(size), windowSize_(windowSize) {}

ReadStatus MappedArchive::next(BlockConsumer& consumer) {
  if (failed_) return ReadStatus::kFailed;
  if (offset_ >= size_) return ReadStatus::kEnd;
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(windowSize_, size_ - offset_));
  const platform::FileMapping window = platform::mapFile(file_, offset_, length);
  offset_ += length;
  failed_ = !window.isMapped() ||
            !platform::accessMapped([&consumer, &window] { consumer.consume(window.bytes()); });
  return failed_ ? ReadStatus::kFailed : ReadStatus::kData;
}

std::unique_ptr<ByteSource> makeArchiveSource(platform::File file) {
  const std::uint64_t size = platform::mappableSize(file);
  if (size == 0) return std::make_unique<FileArchive>(std::move(file));
  return std::make_unique<MappedArchive>(std::move(file), size);
}

}  // namespace chordsiphonator
