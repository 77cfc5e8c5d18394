#ifndef CHORDSIPHONATOR_TRACK_SINK_H_
#define CHORDSIPHONATOR_TRACK_SINK_H_

#include <string_view>

#include "byte_view.h"

namespace chordsiphonator {

/// Outcome of one operation on a sink.
enum class SinkStatus { kOk, kFailed };

/// Where the splitter writes its tracks: one open file at a time, written front to back.
class TrackSink {
 public:
  virtual ~TrackSink() = default;

  /// Creates the file `name`, or truncates it when it exists, and makes it the current one.
  /// Precondition: no file is open.
  [[nodiscard]] virtual SinkStatus create(std::string_view name) = 0;

  /// Appends `bytes` to the current file.
  [[nodiscard]] virtual SinkStatus append(ByteView bytes) = 0;

  /// Hands every byte still held to the system and closes the current file, if one is open.
  [[nodiscard]] virtual SinkStatus close() = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_SINK_H_
