#ifndef CHORDSIPHONATOR_WRITE_QUEUE_H_
#define CHORDSIPHONATOR_WRITE_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_view.h"
#include "outcome.h"
#include "platform.h"

namespace chordsiphonator {

/// What became of one queued write: how many of its bytes reached the file, from its start,
/// and `kOk` or the failure that stopped it there.
struct WriteCompletion {
  unsigned tag = 0;  ///< the tag the write was queued with
  std::size_t written = 0;
  Outcome outcome = Outcome::kOk;
};

/// Writes that the system carries out while the caller goes on, and reports later, in any
/// order. Tags tell them apart; at most `capacity()` are in flight at once.
class WriteQueue {
 public:
  virtual ~WriteQueue() = default;

  /// How many writes may be in flight at once.
  virtual unsigned capacity() const = 0;

  /// Hands a write of `bytes` into `file` at `offset` to the system, tagged `tag`; false when
  /// the system takes nothing (then no completion follows and the caller writes it itself).
  [[nodiscard]] virtual bool submit(const platform::File& file, ByteView bytes,
                                    std::uint64_t offset, unsigned tag) = 0;

  /// A completion: one that has arrived, or, when `wait`, the next to arrive; none when nothing
  /// is in flight or, without `wait`, none has arrived. When the system can no longer tell what
  /// became of the writes in flight, each of them completes as a failure.
  virtual std::optional<WriteCompletion> next(bool wait) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_QUEUE_H_
