#ifndef CHORDSIPHONATOR_BYTE_SOURCE_H_
#define CHORDSIPHONATOR_BYTE_SOURCE_H_

#include "byte_view.h"

namespace chordsiphonator {

/// How a read from the archive ended.
enum class ReadStatus { kData, kEnd, kFailed };

/// Takes the archive's blocks as they are read.
class BlockConsumer {
 public:
  virtual ~BlockConsumer() = default;

  /// Takes the next block of the archive; it is valid only during the call.
  virtual void consume(ByteView block) = 0;
};

/// The archive, delivered front to back in blocks.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  /// Hands the next block to `consumer` (`kData`), or tells that the archive has ended or that
  /// reading it failed, possibly while `consumer` was taking a block.
  virtual ReadStatus next(BlockConsumer& consumer) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_BYTE_SOURCE_H_
