#include "naming_order.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace chordsiphonator {

NamingOrder::NamingOrder(TrackFiles& files, StillHeld stillHeld)
    : files_(files), stillHeld_(std::move(stillHeld)) {}

std::uint64_t NamingOrder::add(std::string_view name, platform::File file) {
  Track track;
  track.name = name;
  track.file = std::move(file);
  const std::lock_guard lock(mutex_);
  tracks_.push_back(std::move(track));
  return first_ + tracks_.size() - 1;
}

const platform::File& NamingOrder::fileOf(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  return trackOf(number).file;
}

void NamingOrder::expectWrite(std::uint64_t number, std::size_t size, std::uint64_t position) {
  const std::lock_guard lock(mutex_);
  expected_.push_back({position, false});
  Track& track = trackOf(number);
  track.size += size;
  ++track.writesInFlight;
  ++writesInFlight_;
}

void NamingOrder::write(std::uint64_t number, const platform::File& file, ByteView bytes,
                        std::uint64_t offset, std::uint64_t position, std::size_t piece) {
  // A track after a failure gets no name: its bytes are not written. Until a failure, no lock
  // is needed to know it; a failure that comes meanwhile only costs a write that is discarded.
  bool wanted = file.isOpen();
  if (wanted && failed()) {
    const std::lock_guard lock(mutex_);
    wanted = failures_.keepsName(number);
  }
  std::size_t landed = wanted ? 0 : bytes.size();
  Outcome outcome = Outcome::kOk;
  while (outcome == Outcome::kOk && landed < bytes.size()) {
    const ByteView next = bytes.subspan(landed, std::min(piece, bytes.size() - landed));
    std::size_t landedNow = 0;
    outcome = files_.writeAt(file, next, offset + landed, landedNow);
    landed += landedNow;
  }
  std::unique_lock lock(mutex_);
  Track& track = trackOf(number);
  assert(track.writesInFlight > 0 && writesInFlight_ > 0);
  --track.writesInFlight;
  --writesInFlight_;
  const auto expected = std::find_if(expected_.begin(), expected_.end(),
                                     [&](const Expected& e) { return e.position == position; });
  assert(expected != expected_.end());
  expected->landed = true;
  while (!expected_.empty() && expected_.front().landed) expected_.pop_front();
  if (outcome != Outcome::kOk || landed != bytes.size()) {
    track.cutAt = std::min(track.cutAt.value_or(offset + landed), offset + landed);
    record(number, outcome != Outcome::kOk ? outcome : Outcome::kCannotWrite, track.name);
  }
  wakeCaller();
  nameReady(lock);
}

bool NamingOrder::end(std::uint64_t number, std::uint64_t appended,
                      const std::uint8_t* appendedEnd) {
  const std::lock_guard lock(mutex_);
  Track& track = trackOf(number);
  track.appended = appended;
  track.appendedEnd = appendedEnd;
  track.ended = true;
  return track.writesInFlight == 0;
}

void NamingOrder::nameReady() {
  std::unique_lock lock(mutex_);
  nameReady(lock);
}

void NamingOrder::cutBack(std::uint64_t number, std::uint64_t size, Outcome outcome) {
  const std::lock_guard lock(mutex_);
  Track& track = trackOf(number);
  track.cutAt = std::min(track.cutAt.value_or(size), size);
  record(number, outcome, track.name);
}

void NamingOrder::fail(std::uint64_t number, Outcome outcome) {
  const std::lock_guard lock(mutex_);
  const bool added = number >= first_ && number - first_ < tracks_.size();
  record(number, outcome, added ? std::string_view(trackOf(number).name) : "");
}

void NamingOrder::waitUntilFewerThan(std::size_t most) {
  std::unique_lock lock(mutex_);
  if (tracks_.size() < most) return;
  // Once it has to wait, the caller waits for half the room, and so sleeps once for many
  // tracks named rather than once for each.
  waitForCaller(lock, [&] { return tracks_.size() <= most / 2 || failures_.any(); });
}

void NamingOrder::waitForWindow(std::uint64_t end, std::uint64_t mostAhead, unsigned mostWrites) {
  std::unique_lock lock(mutex_);
  waitForCaller(lock, [&] {
    return writesInFlight_ < mostWrites &&
           (expected_.empty() || end - expected_.front().position <= mostAhead);
  });
}

void NamingOrder::waitForAll() {
  std::unique_lock lock(mutex_);
  assert(std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.ended; }));
  waitForCaller(lock, [this] { return tracks_.empty() && !naming_; });
}

// With `lock` held: waits until `ready`, which the threads that change what it reads test
// before they wake the caller.
void NamingOrder::waitForCaller(std::unique_lock<std::mutex>& lock,
                                const std::function<bool()>& ready) {
  if (ready()) return;
  assert(callerWaitsFor_ == nullptr);  // one caller
  callerWaitsFor_ = &ready;
  changed_.wait(lock, ready);
  callerWaitsFor_ = nullptr;
}

// With `mutex_` held, after a change: wakes the caller where what it waits for has come.
void NamingOrder::wakeCaller() {
  if (callerWaitsFor_ != nullptr && (*callerWaitsFor_)()) changed_.notify_one();
}

std::uint64_t NamingOrder::nextNumber() const {
  const std::lock_guard lock(mutex_);
  return first_ + tracks_.size();
}

bool NamingOrder::failed() const { return failed_.load(std::memory_order_acquire); }

Outcome NamingOrder::outcome() const {
  const std::lock_guard lock(mutex_);
  return failures_.outcome();
}

std::string NamingOrder::failedName() const {
  const std::lock_guard lock(mutex_);
  return failures_.name();
}

bool NamingOrder::anyNamed() const { return anyNamed_.load(std::memory_order_acquire); }

bool NamingOrder::namedByCopy() const { return namedByCopy_.load(std::memory_order_acquire); }

// With `mutex_` held.
void NamingOrder::record(std::uint64_t number, Outcome outcome, std::string_view name) {
  failures_.record(number, outcome, name);
  failed_.store(true, std::memory_order_release);
}

NamingOrder::Track& NamingOrder::trackOf(std::uint64_t number) {
  assert(number >= first_ && number - first_ < tracks_.size());
  return tracks_[number - first_];
}

// With `lock` held: one thread at a time names the tracks at the front that are whole, the
// lock let go meanwhile; another that finds it naming leaves the rest to it.
void NamingOrder::nameReady(std::unique_lock<std::mutex>& lock) {
  if (naming_) return;
  naming_ = true;
  while (!tracks_.empty() && tracks_.front().ended && tracks_.front().writesInFlight == 0) {
    Track& track = tracks_.front();
    const std::uint64_t number = first_;
    const bool keepsName = failures_.keepsName(number);
    const std::uint64_t size = std::min(track.size, track.cutAt.value_or(track.size));
    lock.unlock();
    const Named named = name(track, size, keepsName);
    lock.lock();
    if (named.failure) record(number, *named.failure, track.name);
    if (named.named) anyNamed_.store(true, std::memory_order_release);
    if (named.copied) namedByCopy_.store(true, std::memory_order_release);
    tracks_.pop_front();
    ++first_;
    wakeCaller();
  }
  naming_ = false;
  wakeCaller();
}

// Without the lock: no write of `track` is in flight, and no other thread touches it.
NamingOrder::Named NamingOrder::name(Track& track, std::uint64_t size, bool keepsName) {
  Named named;
  if (!track.file.isOpen()) return named;  // its creation failed
  if (!keepsName) {
    files_.discard(track.file, track.name);
    return named;
  }
  if (const std::uint64_t held = heldBytes(track); held < size) {
    size = held;
    named.failure = Outcome::kCannotRead;
  }
  if (size < track.size) {
    if (const Outcome cut = files_.truncate(track.file, size); cut != Outcome::kOk) {
      files_.discard(track.file, track.name);
      named.failure = named.failure.value_or(cut);
      return named;
    }
  }
  const Outcome kept = files_.keep(track.file, track.name, size, named.copied);
  named.named = kept == Outcome::kOk;
  if (!named.named) named.failure = named.failure.value_or(kept);
  return named;
}

// The track's bytes lie one after the other in the archive, up to its last appended byte: the
// archive's file, cut short while they were written, no longer holds those beyond its end.
std::uint64_t NamingOrder::heldBytes(const Track& track) const {
  if (!stillHeld_ || track.appendedEnd == nullptr) return track.size;
  return stillHeld_(ByteView(track.appendedEnd - track.appended, track.appended));
}

}  // namespace chordsiphonator
