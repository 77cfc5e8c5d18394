#include "write_window.h"

#include <cassert>

namespace chordsiphonator {

WriteWindow::WriteWindow(unsigned mostWrites, std::uint64_t mostAhead)
    : mostWrites_(mostWrites), mostAhead_(mostAhead), writes_(new Write[mostWrites]) {
  assert(mostWrites > 0);
}

void WriteWindow::waitForRoom(std::uint64_t end) {
  MutexLock lock(mutex_);
  if (hasRoomFor(end)) return;
  callerWaitsFor_ = end;
  while (!hasRoomFor(end)) lock.wait(changed_);
  callerWaitsFor_.reset();
}

unsigned WriteWindow::handOver(std::uint64_t position) {
  const MutexLock lock(mutex_);
  assert(count_ < mostWrites_);
  const unsigned slot = (first_ + count_) % mostWrites_;
  writes_[slot] = {position, false};
  ++count_;
  return slot;
}

void WriteWindow::landed(unsigned slot) {
  bool wake = false;
  {
    const MutexLock lock(mutex_);
    assert(count_ > 0 && (slot + mostWrites_ - first_) % mostWrites_ < count_);
    writes_[slot].landed = true;
    while (count_ > 0 && writes_[first_].landed) {
      first_ = (first_ + 1) % mostWrites_;
      --count_;
    }
    wake = callerWaitsFor_ && hasRoomFor(*callerWaitsFor_);
  }
  if (wake) changed_.notify_one();
}

bool WriteWindow::hasRoomFor(std::uint64_t end) const {
  return count_ == 0 || (count_ < mostWrites_ && end - writes_[first_].position <= mostAhead_);
}

}  // namespace chordsiphonator
