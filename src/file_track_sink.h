#ifndef CHORDSIPHONATOR_FILE_TRACK_SINK_H_
#define CHORDSIPHONATOR_FILE_TRACK_SINK_H_

#include <cstddef>
#include <memory>
#include <string>

#include "file_identity.h"
#include "platform.h"
#include "track_sink.h"

namespace chordsiphonator {

/// Writes tracks as files in one folder, gathering small appends (a track's tag, the bytes
/// fed one at a time) into one buffer and handing larger ones to the system directly, in order.
/// Each track is a new file in place of whatever had its name, never one that leads to the
/// file `archive`. A track still open when the sink goes is closed unchecked.
class FileTrackSink final : public TrackSink {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{4} << 10;

  /// `folder` empty means the current folder.
  FileTrackSink(std::string folder, FileIdentity archive,
                std::size_t bufferSize = kDefaultBufferSize);
  ~FileTrackSink() override { (void)finish(); }

  Outcome startTrack(std::string_view name) override;
  Outcome append(ByteView bytes) override;
  Outcome finish() override;
  std::string failedPath() const override { return platform::displayPath(folder_, name_); }

 private:
  Outcome flushBuffer();
  Outcome write(ByteView bytes);

  std::string folder_;
  FileIdentity archive_;
  std::string name_;  // of the current file, or the one last tried
  platform::File file_;
  std::uint64_t written_ = 0;  // bytes of the current file handed to the system
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  Outcome failure_ = Outcome::kOk;  // the first failure, after which nothing more is written
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_FILE_TRACK_SINK_H_
