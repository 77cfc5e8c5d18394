#include "file_track_sink.h"

#include <cstring>
#include <utility>

namespace chordsiphonator {
namespace {

SinkStatus statusOf(bool ok) { return ok ? SinkStatus::kOk : SinkStatus::kFailed; }

}  // namespace

FileTrackSink::FileTrackSink(std::string folder, std::size_t bufferSize,
                             platform::FileIdentity archive)
    : folder_(std::move(folder)),
      archive_(archive),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize)),
      capacity_(bufferSize) {}

SinkStatus FileTrackSink::create(std::string_view name) {
  used_ = 0;
  failed_ = false;
  if (archive_.known && platform::identify(folder_, name) == archive_) {
    file_ = platform::File();
    return SinkStatus::kFailed;
  }
  file_ = platform::createFile(folder_, name);
  return statusOf(file_.isOpen());
}

SinkStatus FileTrackSink::append(ByteView bytes) {
  if (failed_) return SinkStatus::kFailed;
  if (bytes.empty()) return SinkStatus::kOk;
  if (bytes.size() > capacity_ - used_) {
    if (!flushBuffer()) return SinkStatus::kFailed;
    if (bytes.size() >= capacity_) {
      failed_ = !platform::writeAll(file_, bytes);
      return statusOf(!failed_);
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return SinkStatus::kOk;
}

SinkStatus FileTrackSink::close() {
  if (!file_.isOpen()) return SinkStatus::kOk;
  const bool flushed = flushBuffer();
  const bool closed = file_.close();
  return statusOf(flushed && closed);
}

bool FileTrackSink::flushBuffer() {
  if (!failed_ && used_ > 0) failed_ = !platform::writeAll(file_, {buffer_.get(), used_});
  used_ = 0;
  return !failed_;
}

}  // namespace chordsiphonator
