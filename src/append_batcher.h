#ifndef CHORDSIPHONATOR_APPEND_BATCHER_H_
#define CHORDSIPHONATOR_APPEND_BATCHER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_view.h"
#include "write_plan.h"

namespace chordsiphonator {

/// Turns a track's appends into writes, batched as the plan says: chunks of appends that follow
/// each other in memory, taken where they lie, or short appends copied and written together.
/// It holds at most one batch, of the current track.
class AppendBatcher {
 public:
  /// The most bytes of a track one chunk takes: several writers share a large track.
  static constexpr std::size_t kChunk = std::size_t{2} << 20;
  /// Appends shorter than this are gathered into one write, where they must be written at once.
  static constexpr std::size_t kGatherSize = std::size_t{4} << 10;

  /// Where the batches go, each as the current track's next bytes, never empty.
  class Writes {
   public:
    virtual void submit(ByteView bytes) = 0;

   protected:
    ~Writes() = default;
  };

  /// Batches as `batching` says into `writes`. Its room for gathered appends is allocated up
  /// front, so that going over to writes at once allocates nothing.
  AppendBatcher(Batching batching, Writes& writes);

  Batching batching() const { return batching_; }

  /// Takes `bytes` as the current track's next ones: handed to writes, or held for the next.
  void append(ByteView bytes);

  /// Hands the bytes held to a write.
  void flush();

  /// Forgets the bytes held: their track is not written on.
  void drop();

  /// From now on batches as `batching` says; it holds no bytes (between tracks).
  void follow(Batching batching);

 private:
  void appendGathered(ByteView bytes);
  void appendChunked(ByteView bytes);
  void hand(ByteView bytes);

  Writes& writes_;
  Batching batching_;
  ByteView pending_;                          // appended bytes not yet in a chunk
  std::unique_ptr<std::uint8_t[]> gathered_;  // short appends not yet written
  std::size_t gatheredSize_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_APPEND_BATCHER_H_
