#include "naming_ledger.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "system_error.h"

namespace chordsiphonator {

NamingLedger::NamingLedger(TrackFiles& files, ArchiveChanged archiveChanged)
    : files_(files), archiveChanged_(std::move(archiveChanged)) {}

std::uint64_t NamingLedger::add(std::string_view name, TrackFile file) {
  Track track;
  track.name = name;
  track.file = std::move(file);
  const MutexLock lock(mutex_);
  tracks_.push_back(std::move(track));
  return first_ + tracks_.size() - 1;
}

const platform::File& NamingLedger::fileOf(std::uint64_t number) {
  const MutexLock lock(mutex_);
  return trackOf(number).file.file();
}

void NamingLedger::expectWrite(std::uint64_t number, std::size_t size) {
  const MutexLock lock(mutex_);
  Track& track = trackOf(number);
  track.size += size;
  ++track.writesInFlight;
}

bool NamingLedger::wantsBytes(std::uint64_t number) const {
  // Until a failure, no lock is needed to know it; a failure that comes meanwhile only costs a
  // write that is discarded.
  if (!failed()) return true;
  const MutexLock lock(mutex_);
  return failures_.keepsName(number);
}

void NamingLedger::writeLanded(std::uint64_t number, Outcome outcome, std::uint64_t landedUpTo) {
  const MutexLock lock(mutex_);
  Track& track = trackOf(number);
  assert(track.writesInFlight > 0);
  --track.writesInFlight;
  if (outcome != Outcome::kOk) {
    track.cutAt = std::min(track.cutAt.value_or(landedUpTo), landedUpTo);
    record(number, outcome, track.name);
  }
  wakeCaller();
  nameReadyLocked();
}

bool NamingLedger::end(std::uint64_t number) {
  const MutexLock lock(mutex_);
  Track& track = trackOf(number);
  track.ended = true;
  return track.writesInFlight == 0;
}

void NamingLedger::nameReady() {
  const MutexLock lock(mutex_);
  nameReadyLocked();
}

void NamingLedger::fail(std::uint64_t number, Outcome outcome) {
  const MutexLock lock(mutex_);
  const bool added = number >= first_ && number - first_ < tracks_.size();
  record(number, outcome, added ? std::string_view(trackOf(number).name) : "");
}

void NamingLedger::waitUntilFewerThan(std::size_t most) {
  MutexLock lock(mutex_);
  if (tracks_.size() < most) return;
  // Once it has to wait, the caller waits for half the room, and so sleeps once for many
  // tracks named rather than once for each.
  mostWaiting_ = most;
  waitForCaller(lock, Wait::kRoomForTracks);
}

void NamingLedger::waitForAll() {
  MutexLock lock(mutex_);
  assert(std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.ended; }));
  waitForCaller(lock, Wait::kAll);
}

std::uint64_t NamingLedger::nextNumber() const {
  const MutexLock lock(mutex_);
  return first_ + tracks_.size();
}

bool NamingLedger::failed() const { return failed_.load(std::memory_order_acquire); }

Outcome NamingLedger::outcome() const {
  const MutexLock lock(mutex_);
  return failures_.outcome();
}

std::string NamingLedger::failedName() const {
  const MutexLock lock(mutex_);
  return failures_.name();
}

bool NamingLedger::anyNamed() const { return anyNamed_.load(std::memory_order_acquire); }

Fallback NamingLedger::fallback() const { return fallback_.load(std::memory_order_acquire); }

bool NamingLedger::failedTrackLeftToAnother() const {
  const MutexLock lock(mutex_);
  return leftToAnother_;
}

bool NamingLedger::failedTrackMayNotBeWhole() const {
  const MutexLock lock(mutex_);
  return mayNotBeWhole_;
}

void NamingLedger::record(std::uint64_t number, Outcome outcome, std::string_view name) {
  failures_.record(number, outcome, name);
  failed_.store(true, std::memory_order_release);
}

NamingLedger::Track& NamingLedger::trackOf(std::uint64_t number) {
  assert(number >= first_ && number - first_ < tracks_.size());
  return tracks_[number - first_];
}

bool NamingLedger::callerMayGoOn() const {
  switch (callerWaits_) {
    case Wait::kNothing:
      return false;
    case Wait::kRoomForTracks:
      return tracks_.size() <= mostWaiting_ / 2 || failures_.any();
    case Wait::kAll:
      return tracks_.empty() && !naming_;
  }
  return false;
}

// Waits until what `wait` names has come; the threads that change what it reads test it before
// they wake the caller.
void NamingLedger::waitForCaller(MutexLock& lock, Wait wait) {
  assert(callerWaits_ == Wait::kNothing);  // one caller
  callerWaits_ = wait;
  // A batch that waited to fill while the caller waits would wait for ever: it is flushed here
  // where no thread is naming, else by the thread that is, once it finds the caller waiting.
  if (!batch_.empty()) nameReadyLocked();
  while (!callerMayGoOn()) lock.wait(changed_);
  callerWaits_ = Wait::kNothing;
}

// After a change: wakes the caller where what it waits for has come.
void NamingLedger::wakeCaller() {
  if (callerMayGoOn()) changed_.notify_one();
}

// One thread at a time names the tracks at the front that are whole, the lock let go
// meanwhile; another that finds it naming leaves the rest to it, held ones included.
void NamingLedger::nameReadyLocked() {
  if (naming_) return;
  naming_ = true;
  // Reset however the loop ends, so that a later call names the tracks left.
  struct NamingTurn {
    bool& naming;
    ~NamingTurn() { naming = false; }
  } turn{naming_};
  for (;;) {
    const std::size_t next = batch_.size();
    if (released_ > 0) {
      --released_;
      nameFront();
    } else if (isReady(next) && holds(next)) {
      continue;
    } else if (batch_.empty()) {
      if (!isReady(0)) break;
      nameFront();
    } else if (isReady(next) || batch_.full() || failures_.any() ||
               // The caller waits, and the next track cannot come without it.
               (callerWaits_ != Wait::kNothing &&
                (next == tracks_.size() || !tracks_[next].ended))) {
      closeBatch();
    } else {
      break;
    }
  }
  naming_ = false;
  wakeCaller();
}

bool NamingLedger::isReady(std::size_t index) const {
  return index < tracks_.size() && tracks_[index].ended && tracks_[index].writesInFlight == 0;
}

// Names, or discards, the track at the front, the lock let go meanwhile.
void NamingLedger::nameFront() {
  Track& track = tracks_.front();
  const std::uint64_t number = first_;
  const Standing standing = standingOf(number);
  const std::uint64_t size = std::min(track.size, track.cutAt.value_or(track.size));
  const bool vouched = number < vouchedBefore_;
  std::uint64_t ready = number;  // the tracks whose bytes were all read before the look
  while (!vouched && isReady(static_cast<std::size_t>(ready - first_))) ++ready;
  mutex_.unlock();
  const Named named = nameTrack(track, size, standing, vouched);
  mutex_.lock();
  if (named.archiveUnchanged) vouchedBefore_ = std::max(vouchedBefore_, ready);
  if (named.failure) record(number, *named.failure, track.name);
  if (named.leftToAnother) leftToAnother_ = true;
  if (named.mayNotBeWhole) mayNotBeWhole_ = true;
  if (named.named) anyNamed_.store(true, std::memory_order_release);
  if (named.fallback != Fallback::kNone) fallback_.store(named.fallback, std::memory_order_release);
  tracks_.pop_front();
  ++first_;
  wakeCaller();
}

NamingLedger::Standing NamingLedger::standingOf(std::uint64_t number) const {
  if (!failures_.keepsName(number)) return Standing::kDropped;
  return failures_.failedFirst(number) ? Standing::kCutShort : Standing::kWhole;
}

// Without the lock: the naming thread's alone (see `Track`). Memory that runs out on the way
// fails the track, as a write that found none would.
NamingLedger::Named NamingLedger::nameTrack(Track& track, std::uint64_t size, Standing standing,
                                            bool vouched) noexcept {
  try {
    return nameTrackOrThrow(track, size, standing, vouched);
  } catch (const std::bad_alloc&) {
    track.file.discard();
    Named named;
    named.failure = platform::failure(Outcome::kCannotWrite, platform::outOfMemoryError());
    return named;
  }
}

NamingLedger::Named NamingLedger::nameTrackOrThrow(Track& track, std::uint64_t size,
                                                   Standing standing, bool vouched) {
  Named named;
  if (!track.file.isOpen()) return named;  // its creation failed
  if (standing == Standing::kDropped) {
    track.file.discard();
    return named;
  }
  // Its bytes may hold what a change brought, or zeros for what it took away: the track goes,
  // and every later one with it.
  if (!vouched && archiveChanged_) {
    if (archiveChanged_()) {
      track.file.discard();
      named.failure = Outcome::kCannotRead;
      return named;
    }
    named.archiveUnchanged = true;
  }
  if (standing == Standing::kCutShort && size == 0) {
    track.file.discard();
    return named;
  }
  if (size < track.size) {
    if (const Outcome cut = files_.truncate(track.file.file(), size); cut != Outcome::kOk) {
      track.file.discard();
      named.failure = cut;
      return named;
    }
  }
  const InTheWay inTheWay = standing == Standing::kWhole ? InTheWay::kReplaced : InTheWay::kStays;
  const Kept kept = track.file.keep(track.name, size, inTheWay);
  named.named = kept.outcome == Outcome::kOk;
  named.fallback = kept.fallback;
  named.leftToAnother = kept.leftToAnother;
  named.mayNotBeWhole = kept.mayNotBeWhole;
  if (!named.named) named.failure = kept.outcome;
  return named;
}

}  // namespace chordsiphonator
