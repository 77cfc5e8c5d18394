#ifndef CHORDSIPHONATOR_WRITE_WINDOW_H_
#define CHORDSIPHONATOR_WRITE_WINDOW_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>

#include "mutex.h"

namespace chordsiphonator {

/// The writes on their way, from the first that has not landed to the last handed over, in the
/// order they were handed over (their positions among the bytes of all tracks); they land in
/// any order. The caller hands a write over only once there is room: fewer than `mostWrites`
/// in the window, and the first not landed at most `mostAhead` bytes behind the new write's
/// end. Each write in the window has a slot of its own, a number below `mostWrites`; the slots
/// are allocated up front. Safe from several threads; one caller hands writes over.
class WriteWindow {
 public:
  WriteWindow(unsigned mostWrites, std::uint64_t mostAhead);

  /// How many writes the window holds at most: the slots there are.
  unsigned mostWrites() const { return mostWrites_; }

  /// Waits until a write that ends at `end` has room.
  void waitForRoom(std::uint64_t end) EXCLUDES(mutex_);

  /// Takes the write that starts at `position` into the window, once `waitForRoom` let it: its
  /// slot, which its landing gives back.
  unsigned handOver(std::uint64_t position) EXCLUDES(mutex_);

  /// The write in `slot` has landed.
  void landed(unsigned slot) EXCLUDES(mutex_);

 private:
  struct Write {
    std::uint64_t position = 0;
    bool landed = false;
  };

  bool hasRoomFor(std::uint64_t end) const REQUIRES(mutex_);

  const unsigned mostWrites_;
  const std::uint64_t mostAhead_;
  Mutex mutex_;
  std::condition_variable changed_;  // a write that the caller waits behind has landed
  const std::unique_ptr<Write[]> writes_ GUARDED_BY(mutex_);  // a ring, `count_` from `first_`
  unsigned first_ GUARDED_BY(mutex_) = 0;  // the slot of the first write not landed
  unsigned count_ GUARDED_BY(mutex_) = 0;
  std::optional<std::uint64_t> callerWaitsFor_ GUARDED_BY(mutex_);  // the end it needs room for
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_WINDOW_H_
