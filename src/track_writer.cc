#include "track_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace chordsiphonator {

TrackWriter::TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers, unsigned spareFiles,
                         StillHeld stillHeld)
    : files_(std::move(files)), spareFiles_(spareFiles), stillHeld_(std::move(stillHeld)) {
  taken_.reserve(kMostChunksInFlight);
  shared_.completions.reserve(kMostChunksInFlight);
  shared_.spares.reserve(spareFiles);
  shared_.busy.reserve(writers);
  // A system that makes fewer threads (a limit on processes or on memory) gets fewer writers;
  // with none the caller's thread writes.
  try {
    threads_.reserve(writers);
    for (unsigned i = 0; i < writers; ++i) threads_.emplace_back([this] { writeChunks(); });
  } catch (const std::exception&) {
  }
  if (threads_.empty()) gathered_ = std::make_unique_for_overwrite<std::uint8_t[]>(kGatherSize);
}

TrackWriter::~TrackWriter() {
  (void)finish();
  stopWriters();
  dropSpares();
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
    if (!failures_.any() && !tracks_.empty() && !tracks_.back().ended) endTrack();
  } catch (const std::bad_alloc&) {
    return failForLackOfMemory();
  }
  return settle();
}

Outcome TrackWriter::startTrackOrThrow(std::string_view name) {
  if (failures_.any()) return settle();
  if (!tracks_.empty()) endTrack();
  takeCompletions(false);
  // Until a track has been named the run does not know how names are given: the first track is
  // whole and named before the second is created.
  if (naming_ != Naming::kWhenWhole) awaitAllWrites();
  nameReadyTracks();
  while (tracks_.size() >= kMostOpenTracks && !failures_.any()) {
    takeCompletions(true);
    nameReadyTracks();
  }
  if (failures_.any()) return settle();
  return createTrack(name);
}

Outcome TrackWriter::appendOrThrow(ByteView bytes) {
  if (failures_.any()) return settle();
  assert(!tracks_.empty() && !tracks_.back().ended);
  Track& track = tracks_.back();
  track.appended += bytes.size();
  if (!bytes.empty()) track.appendedEnd = bytes.data() + bytes.size();
  if (threads_.empty()) {
    appendGathered(bytes);
  } else {
    appendChunked(bytes);
    takeCompletions(false);
  }
  return failures_.any() ? settle() : Outcome::kOk;
}

// Memory the run needed could not be had: it ends as after a failed write of the current track.
Outcome TrackWriter::failForLackOfMemory() {
  const Outcome outcome = platform::failure(Outcome::kCannotWrite, platform::outOfMemoryError());
  if (tracks_.empty()) {
    failures_.record(firstTrack_, outcome, {});
  } else {
    recordFailure(firstTrack_ + tracks_.size() - 1, outcome);
  }
  return settle();
}

std::string TrackWriter::failedPath() const { return files_->pathOf(failures_.name()); }

void TrackWriter::takeBack(std::uint64_t bytes) {
  if (tracks_.empty() || tracks_.back().ended) return;
  Track& track = tracks_.back();
  // Its writes may still be in flight: the cut is made once they have all come back.
  cutBack(track, track.appended - std::min(track.appended, bytes));
  recordFailure(firstTrack_ + tracks_.size() - 1, Outcome::kCannotRead);
}

// Creates the next track: anonymous, or under its name where the run names tracks that way.
Outcome TrackWriter::createTrack(std::string_view name) {
  Track& track = tracks_.emplace_back();
  track.name = name;
  Outcome created = tryCreate(track);
  if (created != Outcome::kOk && (tracks_.size() > 1 || !threads_.empty())) {
    // The descriptors of the earlier tracks, or of spare files, may be the ones the system has
    // no room for: none are made ahead from now on.
    dropSpares();
    awaitAllWrites();
    nameReadyTracks();
    if (!failures_.any()) created = tryCreate(track);
  }
  if (created != Outcome::kOk) {
    recordFailure(firstTrack_ + tracks_.size() - 1, created);
    return settle();
  }
  return Outcome::kOk;
}

Outcome TrackWriter::tryCreate(Track& track) {
  if (naming_ != Naming::kTemporaryNames) {
    if (naming_ == Naming::kWhenWhole && takeSpare(track.file)) return Outcome::kOk;
    const std::optional<Outcome> anonymous = files_->createAnonymous(track.file);
    // The first track's attempt decides: anonymous files refused for any reason (a sandbox's
    // filter, say) leave temporary names to try before the run gives up.
    if (anonymous && (*anonymous == Outcome::kOk || naming_ != Naming::kUntried)) {
      if (naming_ == Naming::kUntried) naming_ = Naming::kFirstWhole;
      return *anonymous;
    }
    naming_ = Naming::kTemporaryNames;
  }
  // Names appear in order: every earlier track has its name before this one is created.
  writeInTheCallersThread();
  nameReadyTracks();
  // Naming the earlier tracks may have failed: nothing is made after a failure.
  if (failures_.any()) return failures_.outcome();
  return files_->createTemporary(track.name, track.file);
}

// Hands the current track's last bytes to writes; no more follow.
void TrackWriter::endTrack() {
  if (threads_.empty()) {
    flushGathered();
  } else {
    submit(std::exchange(pending_, {}));
  }
  tracks_.back().ended = true;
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

// Writes `bytes` as the current track's next ones: at once without writers or when they are
// few (an anonymous file takes its chunks in any order), otherwise queued for the writers, once
// the chunks in flight leave room.
void TrackWriter::submit(ByteView bytes) {
  if (bytes.empty()) return;
  Track& track = tracks_.back();
  const Chunk chunk{firstTrack_ + tracks_.size() - 1, &track.file, bytes, track.size, handedOver_};
  const bool handedOver = !threads_.empty() && bytes.size() >= kSmallestHandedOver;
  if (handedOver) {
    while (chunksInFlight_ >= kMostChunksInFlight ||
           (!queued_.empty() &&
            handedOver_ + bytes.size() - queued_.front().position > kMostUnwritten)) {
      takeCompletions(true);
    }
    // What may fail to be allocated comes first: the counts rise once the chunk is queued.
    queued_.push_back({chunk.position, false});
    try {
      const std::lock_guard lock(shared_.mutex);
      shared_.chunks.push_back(chunk);
    } catch (const std::bad_alloc&) {
      queued_.pop_back();
      throw;
    }
  }
  if (!handedOver) {
    const Completion completion = write(chunk);
    track.size += bytes.size();
    handedOver_ += bytes.size();
    takeResult(track, completion);
    return;
  }
  track.size += bytes.size();
  handedOver_ += bytes.size();
  ++track.writesInFlight;
  ++chunksInFlight_;
  shared_.queued.notify_one();
}

TrackWriter::Completion TrackWriter::write(const Chunk& chunk) {
  Completion completion{chunk};
  completion.outcome = files_->writeAt(*chunk.file, chunk.bytes, chunk.offset, completion.landed);
  return completion;
}

// Takes the completions that have arrived; when `wait`, waits for one first.
void TrackWriter::takeCompletions(bool wait) {
  if (chunksInFlight_ == 0) return;
  assert(!threads_.empty());  // without writers every write completes as it is made
  {
    std::unique_lock lock(shared_.mutex);
    if (wait) shared_.written.wait(lock, [this] { return !shared_.completions.empty(); });
    std::swap(shared_.completions, taken_);
  }
  for (const Completion& completion : taken_) {
    // Only queued chunks come back here; those written at once were never in the window.
    const auto queued = std::find_if(queued_.begin(), queued_.end(), [&](const Queued& q) {
      return q.position == completion.chunk.position;
    });
    assert(queued != queued_.end());
    queued->written = true;
    complete(completion);
  }
  while (!queued_.empty() && queued_.front().written) queued_.pop_front();
  taken_.clear();
}

void TrackWriter::complete(const Completion& completion) {
  const Chunk& chunk = completion.chunk;
  assert(chunk.track >= firstTrack_ && chunk.track - firstTrack_ < tracks_.size());
  Track& track = tracks_[chunk.track - firstTrack_];
  assert(track.writesInFlight > 0 && chunksInFlight_ > 0);
  --track.writesInFlight;
  --chunksInFlight_;
  takeResult(track, completion);
}

// A write that did not land whole cuts its track back to where its bytes stop.
void TrackWriter::takeResult(Track& track, const Completion& completion) {
  const Chunk& chunk = completion.chunk;
  if (completion.outcome == Outcome::kOk && completion.landed == chunk.bytes.size()) return;
  cutBack(track, chunk.offset + completion.landed);
  recordFailure(chunk.track,
                completion.outcome != Outcome::kOk ? completion.outcome : Outcome::kCannotWrite);
}

void TrackWriter::awaitAllWrites() {
  while (chunksInFlight_ > 0) takeCompletions(true);
}

// Names the tracks, in order, that are whole, up to the first that failed (cut back to where
// its bytes stop); tracks after that one are closed without a name and vanish.
void TrackWriter::nameReadyTracks() {
  while (!tracks_.empty() && tracks_.front().ended && tracks_.front().writesInFlight == 0) {
    Track& track = tracks_.front();
    if (failures_.keepsName(firstTrack_)) {
      nameTrack(track, firstTrack_);
    } else if (track.file.isOpen()) {
      files_->discard(track.file, track.name);
    }
    tracks_.pop_front();
    ++firstTrack_;
  }
}

void TrackWriter::nameTrack(Track& track, std::uint64_t number) {
  if (!track.file.isOpen()) return;  // its creation failed
  // No write of it is in flight: a cut now is final.
  assert(track.writesInFlight == 0);
  cutWhereTheArchiveEnds(track, number);
  std::uint64_t size = track.size;
  if (track.cutAt) {
    size = *track.cutAt;
    if (const Outcome cut = files_->truncate(track.file, size); cut != Outcome::kOk) {
      recordFailure(number, cut);
      files_->discard(track.file, track.name);
      return;
    }
  }
  bool copied = false;
  const Outcome kept = files_->keep(track.file, track.name, size, copied);
  // The writers stop when the next track is made, not in the middle of naming.
  if (copied) {
    naming_ = Naming::kTemporaryNames;
  } else if (naming_ == Naming::kFirstWhole && kept == Outcome::kOk) {
    naming_ = Naming::kWhenWhole;
    if (!threads_.empty()) {
      {
        const std::lock_guard lock(shared_.mutex);
        shared_.mostSpares = spareFiles_;
      }
      shared_.queued.notify_all();
    }
  }
  if (kept != Outcome::kOk) recordFailure(number, kept);
}

// The track's bytes lie one after the other in the archive, up to its last appended byte: the
// archive's file, cut short while they were written, no longer holds those beyond its end.
void TrackWriter::cutWhereTheArchiveEnds(Track& track, std::uint64_t number) {
  if (!stillHeld_ || track.appendedEnd == nullptr) return;
  const ByteView bytes(track.appendedEnd - track.appended, track.appended);
  const std::uint64_t held = stillHeld_(bytes);
  if (held >= std::min(track.size, track.cutAt.value_or(track.size))) return;
  cutBack(track, held);
  recordFailure(number, Outcome::kCannotRead);
}

// Anonymous files are not to be had, or cannot be named: from now on tracks are written under
// temporary names, renamed when whole, one at a time, in order, in the caller's thread.
void TrackWriter::writeInTheCallersThread() {
  awaitAllWrites();
  stopWriters();
  dropSpares();
  if (gathered_ == nullptr) {
    gathered_ = std::make_unique_for_overwrite<std::uint8_t[]>(kGatherSize);
  }
}

// Makes `track` end at `size` bytes at most, once its writes have come back.
void TrackWriter::cutBack(Track& track, std::uint64_t size) {
  track.cutAt = std::min(track.cutAt.value_or(size), size);
}

void TrackWriter::recordFailure(std::uint64_t track, Outcome outcome) {
  failures_.record(track, outcome, tracks_[track - firstTrack_].name);
}

// Once every write has completed, names what can be named; the run's outcome is then final.
Outcome TrackWriter::settle() {
  if (failures_.any() && !tracks_.empty()) {
    // The current track's bytes not yet written are dropped: it, or one before it, failed.
    pending_ = {};
    gatheredSize_ = 0;
    tracks_.back().ended = true;
  }
  awaitAllWrites();
  nameReadyTracks();
  assert(tracks_.empty());
  dropSpares();
  return failures_.outcome();
}

// Takes a spare file for the next track; false when there is none.
bool TrackWriter::takeSpare(platform::File& file) {
  const std::lock_guard lock(shared_.mutex);
  if (shared_.spares.empty()) return false;
  file = std::move(shared_.spares.back());
  shared_.spares.pop_back();
  shared_.queued.notify_one();  // room for another
  return true;
}

// Makes no more spare files and closes those made, once none is being made: they vanish.
void TrackWriter::dropSpares() {
  std::vector<platform::File> spares;
  {
    std::unique_lock lock(shared_.mutex);
    shared_.mostSpares = 0;
    shared_.written.wait(lock, [this] { return shared_.sparesBeingMade == 0; });
    spares.swap(shared_.spares);
  }
  for (platform::File& spare : spares) files_->discard(spare, {});
}

// With `shared_.mutex` held: whether a writer with nothing to write is to make a spare file.
bool TrackWriter::wantsSpare() const {
  return !shared_.stopping && shared_.spares.size() + shared_.sparesBeingMade < shared_.mostSpares;
}

// Makes a spare file, with `lock` on `shared_.mutex` let go meanwhile. A creation that fails
// (descriptors run out, say) ends the making of spares: the tracks' own creations report it.
void TrackWriter::makeSpare(std::unique_lock<std::mutex>& lock) {
  ++shared_.sparesBeingMade;
  lock.unlock();
  platform::File spare;
  const std::optional<Outcome> made = files_->createAnonymous(spare);
  lock.lock();
  --shared_.sparesBeingMade;
  if (made == Outcome::kOk && shared_.spares.size() < shared_.mostSpares) {
    shared_.spares.push_back(std::move(spare));  // room was reserved
  } else {
    if (made != Outcome::kOk) shared_.mostSpares = 0;
    if (spare.isOpen()) files_->discard(spare, {});
  }
  shared_.written.notify_all();  // for `dropSpares`
}

// A writer thread: takes the first queued chunk of a track no other writer is writing (a file
// takes one write at a time: writers of one track only wait on each other), until told to stop.
void TrackWriter::writeChunks() {
  std::unique_lock lock(shared_.mutex);
  for (;;) {
    auto next = shared_.chunks.end();
    shared_.queued.wait(lock, [&] {
      next = std::find_if(shared_.chunks.begin(), shared_.chunks.end(), [&](const Chunk& chunk) {
        return std::find(shared_.busy.begin(), shared_.busy.end(), chunk.track) ==
               shared_.busy.end();
      });
      return next != shared_.chunks.end() || (shared_.stopping && shared_.chunks.empty()) ||
             wantsSpare();
    });
    if (next == shared_.chunks.end()) {
      if (!wantsSpare()) return;  // stopping, with nothing left to write
      makeSpare(lock);
      continue;
    }
    const Chunk chunk = *next;
    shared_.chunks.erase(next);
    shared_.busy.push_back(chunk.track);
    lock.unlock();
    const Completion completion = write(chunk);
    lock.lock();
    shared_.busy.erase(std::find(shared_.busy.begin(), shared_.busy.end(), chunk.track));
    // Room was reserved: no more chunks are in flight than completions fit.
    shared_.completions.push_back(completion);
    shared_.written.notify_one();
    shared_.queued.notify_all();  // its track is free for another writer
  }
}

void TrackWriter::stopWriters() {
  {
    const std::lock_guard lock(shared_.mutex);
    shared_.stopping = true;
  }
  shared_.queued.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace chordsiphonator
