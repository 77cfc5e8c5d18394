#ifndef CHORDSIPHONATOR_BYTE_SOURCE_H_
#define CHORDSIPHONATOR_BYTE_SOURCE_H_

#include "byte_view.h"

namespace chordsiphonator {

/// How a read from the archive ended.
enum class ReadStatus { kData, kEnd, kFailed };

/// One read from the archive: a non-empty block with `kData`, nothing otherwise.
struct ReadResult {
  ReadStatus status;
  ByteView bytes;
};

/// The archive, delivered front to back in blocks.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  /// The next block; it stays valid until the next call.
  virtual ReadResult next() = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_BYTE_SOURCE_H_
