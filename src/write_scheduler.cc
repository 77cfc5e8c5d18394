#include "write_scheduler.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace chordsiphonator {

WriteScheduler::WriteScheduler(std::string folder, FileIdentity archive,
                               std::unique_ptr<WriteQueue> queue)
    : folder_(std::move(folder)),
      archive_(archive),
      queue_(std::move(queue)),
      capacity_(queue_ != nullptr ? std::min(queue_->capacity(), kLargestInFlight) : 0) {
  if (capacity_ == 0) queue_.reset();
}

WriteScheduler::~WriteScheduler() { (void)finish(); }

Outcome WriteScheduler::startTrack(std::string_view name) {
  if (state_ == State::kHolding && openHeldTrack() != Outcome::kOk) return failure_;
  if (state_ == State::kFailed) return failure_;
  handOff(gathered_.size());
  takeArrivedCompletions();
  if (state_ == State::kWriting && inFlight_ > 0) {
    heldName_ = name;
    state_ = State::kHolding;
    return Outcome::kOk;
  }
  return openTrack(name);
}

Outcome WriteScheduler::append(ByteView bytes) {
  if (state_ == State::kHolding) {
    takeArrivedCompletions();
    if (inFlight_ > 0 && hold(bytes)) return Outcome::kOk;
    if (openHeldTrack() != Outcome::kOk) return failure_;
  }
  if (state_ == State::kWriting) gather(bytes);
  return failure_;
}

Outcome WriteScheduler::finish() {
  if (state_ == State::kHolding) (void)openHeldTrack();
  (void)closeTrack();
  if (state_ != State::kFailed) state_ = State::kNoTrack;
  return failure_;
}

// Closes the current track, if any, and creates the file `name` for the next.
Outcome WriteScheduler::openTrack(std::string_view name) {
  if (closeTrack() != Outcome::kOk) return failure_;
  trackName_ = name;
  Outcome created = platform::createFile(folder_, name, archive_, file_);
  if (created != Outcome::kOk && queue_ != nullptr) {
    // The queue's own descriptor may be the one the system has no room for.
    fallBack();
    created = platform::createFile(folder_, name, archive_, file_);
  }
  if (created != Outcome::kOk) {
    fail(created);
    return failure_;
  }
  state_ = State::kWriting;
  return Outcome::kOk;
}

// Creates the held track, once the current one is whole, and hands it what was held.
Outcome WriteScheduler::openHeldTrack() {
  const std::string name = std::exchange(heldName_, {});
  const std::string head = std::exchange(heldHead_, {});
  const ByteView held = std::exchange(held_, {});
  const std::size_t first = std::exchange(heldFirstAppend_, 0);
  if (openTrack(name) != Outcome::kOk) return failure_;
  // Nothing of the new track is in flight: the copied head goes out at once, first.
  writeNow(ByteView(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()), 0);
  handedOff_ = head.size();
  // The first append goes alone, so that the later writes end where the appends (the
  // archive's blocks) end, as for a track that was not held.
  gather(held.first(first));
  handOff(gathered_.size());
  gather(held.subspan(first));
  return failure_;
}

// Waits for the current track's writes, then closes it; after a failure, cut back to the
// bytes before it.
Outcome WriteScheduler::closeTrack() {
  handOff(gathered_.size());
  while (inFlight_ > 0) (void)awaitCompletion(true);
  if (!file_.isOpen()) return failure_;
  if (cutAt_ != UINT64_MAX) (void)platform::truncateFile(file_, cutAt_);
  const Outcome closed = file_.close();
  if (closed != Outcome::kOk) fail(closed);
  handedOff_ = 0;
  cutAt_ = UINT64_MAX;
  return failure_;
}

// Appends `bytes` to those gathered; whole writes go out, and the rest too when the queue has
// nothing else to do.
void WriteScheduler::gather(ByteView bytes) {
  if (bytes.empty()) return;
  if (!gathered_.empty() && gathered_.data() + gathered_.size() == bytes.data()) {
    gathered_ = ByteView(gathered_.data(), gathered_.size() + bytes.size());
  } else {
    handOff(gathered_.size());
    gathered_ = bytes;
  }
  while (gathered_.size() >= kLargestWrite) handOff(kLargestWrite);
  if (inFlight_ == 0) handOff(gathered_.size());
}

// Keeps `bytes` for the held track; false when they are too many or do not follow what it
// holds.
bool WriteScheduler::hold(ByteView bytes) {
  if (held_.empty() && heldHead_.size() + bytes.size() <= kLargestHeldHead) {
    heldHead_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  if (held_.size() + bytes.size() > kLargestHeld) return false;
  if (held_.empty()) {
    held_ = bytes;
    heldFirstAppend_ = bytes.size();
  } else if (held_.data() + held_.size() == bytes.data()) {
    held_ = ByteView(held_.data(), held_.size() + bytes.size());
  } else {
    return false;
  }
  return true;
}

// Hands the first `size` gathered bytes on, as the next bytes of the track.
void WriteScheduler::handOff(std::size_t size) {
  const ByteView bytes = gathered_.first(size);
  gathered_ = gathered_.subspan(size);
  if (bytes.empty() || state_ == State::kFailed) return;
  const std::uint64_t offset = std::exchange(handedOff_, handedOff_ + bytes.size());
  if (queue_ == nullptr || (inFlight_ == 0 && bytes.size() < kSmallestQueuedWrite)) {
    writeNow(bytes, offset);
  } else {
    queue(bytes, offset);
  }
}

// Writes `bytes` at `offset` at once; nothing of the track may be in flight, so that they
// land behind every earlier byte.
void WriteScheduler::writeNow(ByteView bytes, std::uint64_t offset) {
  assert(inFlight_ == 0);
  if (bytes.empty() || state_ == State::kFailed) return;
  if (const Outcome written = platform::writeAt(file_, bytes, offset); written != Outcome::kOk) {
    fail(written);
  }
}

// Queues `bytes` at `offset`, once the queue has room and no short write's rest waits.
void WriteScheduler::queue(ByteView bytes, std::uint64_t offset) {
  while (state_ != State::kFailed && (inFlight_ >= capacity_ || shortRest_)) {
    (void)awaitCompletion(true);
  }
  if (state_ == State::kFailed) return;
  unsigned tag = 0;
  while (writes_[tag].inFlight) ++tag;
  if (!queue_->submit(file_, bytes, offset, tag)) {
    fallBack();
    writeNow(bytes, offset);
    return;
  }
  writes_[tag] = {bytes, offset, true};
  ++inFlight_;
}

// Goes on without the queue: its writes in flight complete first.
void WriteScheduler::fallBack() {
  while (inFlight_ > 0) (void)awaitCompletion(true);
  queue_.reset();
}

// Takes one completion, waited for when `wait`; false when there was none.
bool WriteScheduler::awaitCompletion(bool wait) {
  const std::optional<WriteCompletion> completion = queue_->next(wait);
  if (completion) {
    take(*completion);
  } else if (wait) {
    // A queue that has nothing to wait for while writes are in flight has lost them.
    for (unsigned tag = 0; tag < kLargestInFlight; ++tag) {
      if (writes_[tag].inFlight) take({tag, 0, Outcome::kCannotWrite});
    }
  }
  return completion.has_value();
}

void WriteScheduler::takeArrivedCompletions() {
  while (inFlight_ > 0 && awaitCompletion(false)) {
  }
}

void WriteScheduler::take(const WriteCompletion& completion) {
  assert(completion.tag < kLargestInFlight && writes_[completion.tag].inFlight);
  Write& write = writes_[completion.tag];
  write.inFlight = false;
  --inFlight_;
  // A write that completes before one queued ahead of it may have landed first: from then on
  // one write at a time keeps the track's bytes in order.
  for (const Write& other : writes_) {
    if (other.inFlight && other.offset < write.offset) capacity_ = 1;
  }
  const std::size_t written = std::min(completion.written, write.bytes.size());
  const bool ok = completion.outcome == Outcome::kOk;
  if (ok && written > 0 && written < write.bytes.size() && state_ != State::kFailed &&
      !shortRest_) {
    // A short write: its rest goes out at once, once nothing else of the track is in flight.
    shortRest_ = Write{write.bytes.subspan(written), write.offset + written, false};
  } else if (!ok || written < write.bytes.size()) {
    cutAt_ = std::min(cutAt_, write.offset + written);
    fail(ok ? Outcome::kCannotWrite : completion.outcome);
  }
  if (inFlight_ == 0 && shortRest_) {
    const Write rest = *std::exchange(shortRest_, std::nullopt);
    writeNow(rest.bytes, rest.offset);
    if (state_ == State::kFailed) cutAt_ = std::min(cutAt_, rest.offset);
  }
}

void WriteScheduler::fail(Outcome outcome) {
  if (state_ != State::kFailed) failure_ = outcome;
  state_ = State::kFailed;
  gathered_ = {};
  heldName_.clear();
  heldHead_.clear();
  held_ = {};
  heldFirstAppend_ = 0;
}

}  // namespace chordsiphonator
