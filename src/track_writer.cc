#include "track_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

namespace chordsiphonator {

TrackWriter::TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers, unsigned spareFiles,
                         StillHeld stillHeld)
    : files_(std::move(files)),
      order_(*files_, std::move(stillHeld)),
      pool_(writers, [this] { return files_->makeOneAhead(); }),
      spareFiles_(spareFiles) {
  if (pool_.threads() == 0) gathered_ = std::make_unique_for_overwrite<std::uint8_t[]>(kGatherSize);
}

TrackWriter::~TrackWriter() {
  (void)finish();
  pool_.runInline();
  files_->keepAhead(0);
}

Outcome TrackWriter::startTrack(std::string_view name) {
  try {
    return startTrackOrThrow(name);
  } catch (const std::bad_alloc&) {
    return failForLackOfMemory();
  }
}

Outcome TrackWriter::append(ByteView bytes) {
  try {
    return appendOrThrow(bytes);
  } catch (const std::bad_alloc&) {
    return failForLackOfMemory();
  }
}

Outcome TrackWriter::finish() {
  try {
    if (!order_.failed() && current_) endTrack();
  } catch (const std::bad_alloc&) {
    return failForLackOfMemory();
  }
  return settle();
}

std::string TrackWriter::failedPath() const { return files_->pathOf(order_.failedName()); }

void TrackWriter::takeBack(std::uint64_t bytes) {
  if (!current_) return;
  // Its writes may still be in flight: the cut is made once they have all come back.
  order_.cutBack(current_->number, current_->appended - std::min(current_->appended, bytes),
                 Outcome::kCannotRead);
}

Outcome TrackWriter::startTrackOrThrow(std::string_view name) {
  if (order_.failed()) return settle();
  if (current_) endTrack();
  // Until a track has been named the run does not know how names are given: the first track
  // is whole and named before the second is made; under temporary names, one track at a time.
  if (naming_ != Naming::kWhenWhole) order_.waitForAll();
  followNaming();
  order_.waitUntilFewerThan(kMostOpenTracks);
  if (order_.failed()) return settle();
  return createTrack(name);
}

Outcome TrackWriter::appendOrThrow(ByteView bytes) {
  if (order_.failed()) return settle();
  assert(current_);
  current_->appended += bytes.size();
  if (!bytes.empty()) current_->appendedEnd = bytes.data() + bytes.size();
  if (pool_.threads() == 0) {
    appendGathered(bytes);
  } else {
    appendChunked(bytes);
  }
  return order_.failed() ? settle() : Outcome::kOk;
}

// Memory the run needed could not be had: it ends as after a failed write of the current track.
Outcome TrackWriter::failForLackOfMemory() {
  const Outcome outcome = platform::failure(Outcome::kCannotWrite, platform::outOfMemoryError());
  order_.fail(current_ ? current_->number : order_.nextNumber(), outcome);
  return settle();
}

// What the tracks named so far tell of how names are given, once they have been named.
void TrackWriter::followNaming() {
  if (naming_ == Naming::kTemporaryNames) return;
  if (order_.namedByCopy()) {
    useTemporaryNames();
  } else if (naming_ == Naming::kFirstWhole && order_.anyNamed()) {
    naming_ = Naming::kWhenWhole;
    files_->keepAhead(spareFiles_);
    pool_.wakeIdle();
  }
}

// Anonymous files are not to be had, or cannot be named: from now on tracks are written under
// temporary names, renamed when whole, one at a time, in order, in the caller's thread.
void TrackWriter::useTemporaryNames() {
  naming_ = Naming::kTemporaryNames;
  order_.waitForAll();
  pool_.runInline();
  files_->keepAhead(0);
  if (gathered_ == nullptr) gathered_ = std::make_unique_for_overwrite<std::uint8_t[]>(kGatherSize);
}

Outcome TrackWriter::createTrack(std::string_view name) {
  platform::File file;
  Outcome created = tryCreate(name, file);
  if (created != Outcome::kOk && (order_.nextNumber() > 0 || pool_.threads() > 0)) {
    // The descriptors of the earlier tracks, or of files made ahead, may be the ones the system
    // has no room for: none are made ahead from now on.
    spareFiles_ = 0;
    files_->keepAhead(0);
    order_.waitForAll();
    if (!order_.failed()) created = tryCreate(name, file);
  }
  const std::uint64_t number = order_.add(name, std::move(file));
  if (created != Outcome::kOk) {
    order_.fail(number, created);
    (void)order_.end(number, 0, nullptr);  // it has nothing to name
    return settle();
  }
  current_ = Current{number, &order_.fileOf(number)};
  return Outcome::kOk;
}

// Makes the file of the next track: anonymous, or under a temporary name where the run names
// tracks that way.
Outcome TrackWriter::tryCreate(std::string_view name, platform::File& file) {
  if (naming_ != Naming::kTemporaryNames) {
    const std::optional<Outcome> anonymous = files_->createAnonymous(file);
    // The first track's attempt decides: anonymous files refused for any reason (a sandbox's
    // filter, say) leave temporary names to try before the run gives up.
    if (anonymous && (*anonymous == Outcome::kOk || naming_ != Naming::kUntried)) {
      if (naming_ == Naming::kUntried) naming_ = Naming::kFirstWhole;
      // It may have been one made ahead: the writers make another.
      if (naming_ == Naming::kWhenWhole) pool_.wakeIdle();
      return *anonymous;
    }
    useTemporaryNames();
    // Naming the earlier tracks may have failed: nothing is made after a failure.
    if (order_.failed()) return order_.outcome();
  }
  return files_->createTemporary(name, file);
}

// Hands the current track's last bytes to writes; no more follow, and it is named once whole.
void TrackWriter::endTrack() {
  if (pool_.threads() == 0) {
    flushGathered();
  } else {
    submit(std::exchange(pending_, {}));
  }
  const Current track = *current_;
  current_.reset();
  if (order_.end(track.number, track.appended, track.appendedEnd)) {
    run([this] { order_.nameReady(); }, std::nullopt);
  }
}

// Without writers: short appends are copied and written together, longer ones at once.
void TrackWriter::appendGathered(ByteView bytes) {
  if (bytes.size() > kGatherSize - gatheredSize_) {
    flushGathered();
    if (bytes.size() >= kGatherSize) {
      submit(bytes);
      return;
    }
  }
  std::memcpy(gathered_.get() + gatheredSize_, bytes.data(), bytes.size());
  gatheredSize_ += bytes.size();
}

// With writers: appends that follow each other in memory make one chunk, up to `kChunk`.
void TrackWriter::appendChunked(ByteView bytes) {
  if (bytes.empty()) return;
  if (!pending_.empty() && pending_.data() + pending_.size() == bytes.data()) {
    pending_ = ByteView(pending_.data(), pending_.size() + bytes.size());
  } else {
    submit(std::exchange(pending_, bytes));
  }
  while (pending_.size() >= kChunk) {
    submit(pending_.first(kChunk));
    pending_ = pending_.subspan(kChunk);
  }
}

void TrackWriter::flushGathered() {
  submit(ByteView(gathered_.get(), std::exchange(gatheredSize_, 0)));
}

// Writes `bytes` as the current track's next ones: by a writer, once the writes on their way
// leave room, or at once without writers (an anonymous file takes its writes in any order).
void TrackWriter::submit(ByteView bytes) {
  if (bytes.empty()) return;
  Current& track = *current_;
  const std::uint64_t number = track.number;
  const std::uint64_t offset = track.size;
  const std::uint64_t position = handedOver_;
  const platform::File& file = *track.file;
  if (pool_.threads() > 0) {
    order_.waitForWindow(position + bytes.size(), kMostUnwritten, kMostChunksInFlight);
  }
  const std::size_t piece = pool_.threads() > 0 ? kLargestThreadedWrite : bytes.size();
  WritePool::Job job = [this, number, &file, bytes, offset, position, piece] {
    order_.write(number, file, bytes, offset, position, piece);
  };
  order_.expectWrite(number, bytes.size(), position);
  track.size += bytes.size();
  handedOver_ += bytes.size();
  run(std::move(job), number);
}

// Hands `job` to the pool; where the pool cannot take it (no memory for its queue), it runs in
// the caller's thread, so that what it was counted for comes back.
void TrackWriter::run(WritePool::Job job, std::optional<std::uint64_t> key) {
  try {
    pool_.submit(key, std::move(job));
  } catch (const std::bad_alloc&) {
    job();
  }
}

// Once every track has been named or discarded, the run's outcome is final.
Outcome TrackWriter::settle() {
  if (current_) {
    // The current track's bytes not yet written are dropped: it, or one before it, failed.
    pending_ = {};
    gatheredSize_ = 0;
    const Current track = *current_;
    current_.reset();
    (void)order_.end(track.number, track.appended, track.appendedEnd);
  }
  order_.nameReady();
  order_.waitForAll();
  files_->keepAhead(0);
  return order_.outcome();
}

}  // namespace chordsiphonator
