#include "file_track_sink.h"

#include <cstring>
#include <utility>

namespace chordsiphonator {

FileTrackSink::FileTrackSink(std::string folder, FileIdentity archive, std::size_t bufferSize)
    : folder_(std::move(folder)),
      archive_(archive),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize)),
      capacity_(bufferSize) {}

Outcome FileTrackSink::startTrack(std::string_view name) {
  if (const Outcome closed = finish(); closed != Outcome::kOk) return closed;
  written_ = 0;
  name_ = name;
  return failure_ = platform::createFile(folder_, name, archive_, file_);
}

Outcome FileTrackSink::append(ByteView bytes) {
  if (failure_ != Outcome::kOk || bytes.empty()) return failure_;
  if (bytes.size() > capacity_ - used_) {
    if (flushBuffer() != Outcome::kOk) return failure_;
    if (bytes.size() >= capacity_) return write(bytes);
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return Outcome::kOk;
}

Outcome FileTrackSink::finish() {
  if (!file_.isOpen()) return failure_;
  const Outcome flushed = flushBuffer();
  const Outcome closed = file_.close();
  if (flushed == Outcome::kOk) failure_ = closed;
  return failure_;
}

Outcome FileTrackSink::flushBuffer() {
  if (failure_ == Outcome::kOk && used_ > 0) (void)write({buffer_.get(), used_});
  used_ = 0;
  return failure_;
}

Outcome FileTrackSink::write(ByteView bytes) {
  failure_ = platform::writeAt(file_, bytes, written_);
  written_ += bytes.size();
  return failure_;
}

}  // namespace chordsiphonator
