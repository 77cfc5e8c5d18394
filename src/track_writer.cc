#include "track_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "system_error.h"

namespace chordsiphonator {

TrackWriter::TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers, unsigned spareFiles,
                         ArchiveChanged archiveChanged, AppendedBytes appended)
    : files_(std::move(files)),
      ledger_(*files_, std::move(archiveChanged)),
      window_(kMostChunksInFlight, kMostUnwritten),
      spares_(*files_),
      // Bytes that go with the call are written before it returns: by the caller alone.
      batching_(appended == AppendedBytes::kStayValid && writers > 0 ? Batching::kChunks
                                                                     : Batching::kAtOnce),
      pool_(batching_ == Batching::kChunks ? writers : 0, window_.mostWrites(), *this),
      spareFiles_(spareFiles),
      // Up front, so that going over to temporary names allocates nothing.
      gathered_(std::make_unique_for_overwrite<std::uint8_t[]>(kGatherSize)) {}

TrackWriter::~TrackWriter() {
  (void)finish();
  pool_.runInline();
  spares_.keep(0);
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
    if (!ledger_.failed() && current_) endTrack();
  } catch (const std::bad_alloc&) {
    return failForLackOfMemory();
  }
  return settle();
}

std::string TrackWriter::failedPath() const { return files_->pathOf(ledger_.failedName()); }

void TrackWriter::failTrack(Outcome outcome) {
  if (!current_ || ledger_.failed()) return;
  // Every byte appended is the archive's: they all go to writes, and the track ends there.
  flushPending();
  ledger_.fail(current_->number, outcome);
}

Outcome TrackWriter::startTrackOrThrow(std::string_view name) {
  if (ledger_.failed()) return settle();
  if (current_) endTrack();
  // Until a track has been named the run does not know how names are given: the first track
  // is whole and named before the second is made; under temporary names, one track at a time.
  if (naming_ != Naming::kWhenWhole) ledger_.waitForAll();
  followNaming();
  ledger_.waitUntilFewerThan(kMostOpenTracks);
  if (ledger_.failed()) return settle();
  return createTrack(name);
}

Outcome TrackWriter::appendOrThrow(ByteView bytes) {
  if (ledger_.failed()) return settle();
  assert(current_);
  if (batching_ == Batching::kAtOnce) {
    appendGathered(bytes);
  } else {
    appendChunked(bytes);
  }
  return ledger_.failed() ? settle() : Outcome::kOk;
}

// Memory the run needed could not be had: it ends as after a failed write of the current track.
Outcome TrackWriter::failForLackOfMemory() {
  const Outcome outcome = platform::failure(Outcome::kCannotWrite, platform::outOfMemoryError());
  ledger_.fail(current_ ? current_->number : ledger_.nextNumber(), outcome);
  return settle();
}

// What the tracks named so far tell of how names are given, once they have been named.
void TrackWriter::followNaming() {
  if (naming_ == Naming::kTemporaryNames) return;
  if (ledger_.fallback() != Fallback::kNone) {
    useTemporaryNames();
  } else if (naming_ == Naming::kFirstWhole && ledger_.anyNamed()) {
    naming_ = Naming::kWhenWhole;
    spares_.keep(spareFiles_);
    pool_.wakeIdle();
  }
}

// Anonymous files are not to be had, or cannot be named: from now on tracks are written under
// temporary names, renamed when whole, one at a time, in order, in the caller's thread.
void TrackWriter::useTemporaryNames() {
  naming_ = Naming::kTemporaryNames;
  ledger_.waitForAll();
  pool_.runInline();
  spares_.keep(0);
  assert(pending_.empty());  // between tracks
  batching_ = Batching::kAtOnce;
}

Outcome TrackWriter::createTrack(std::string_view name) {
  TrackFile file;
  Outcome created = tryCreate(name, file);
  if (created != Outcome::kOk && ledger_.nextNumber() > 0) {
    // The descriptors of the earlier tracks, or of spares, may be the ones the system has no
    // room for: none are made ahead from now on.
    spareFiles_ = 0;
    spares_.keep(0);
    ledger_.waitForAll();
    if (!ledger_.failed()) created = tryCreate(name, file);
  }
  const std::uint64_t number = ledger_.add(name, std::move(file));
  if (created != Outcome::kOk) {
    ledger_.fail(number, created);
    (void)ledger_.end(number);  // it has nothing to name
    return settle();
  }
  current_ = Current{number, &ledger_.fileOf(number)};
  return Outcome::kOk;
}

// Makes the file of the next track: anonymous (a spare where one is made), or under a
// temporary name where the run names tracks that way.
Outcome TrackWriter::tryCreate(std::string_view name, TrackFile& file) {
  if (naming_ != Naming::kTemporaryNames) {
    const std::optional<Outcome> anonymous =
        spares_.take(file) ? Outcome::kOk : TrackFile::makeAnonymous(*files_, file);
    // The first track's attempt decides: anonymous files refused for any reason (a sandbox's
    // filter, say) leave temporary names to try before the run gives up.
    if (anonymous && (*anonymous == Outcome::kOk || naming_ != Naming::kUntried)) {
      if (naming_ == Naming::kUntried) naming_ = Naming::kFirstWhole;
      // It may have been a spare: the writers make another.
      if (naming_ == Naming::kWhenWhole) pool_.wakeIdle();
      return *anonymous;
    }
    useTemporaryNames();
    // Naming the earlier tracks may have failed: nothing is made after a failure.
    if (ledger_.failed()) return ledger_.outcome();
  }
  return TrackFile::makeTemporary(*files_, name, file);
}

// Hands the current track's last bytes to writes; no more follow, and it is named once whole.
void TrackWriter::endTrack() {
  flushPending();
  const Current track = *current_;
  current_.reset();
  if (ledger_.end(track.number)) pool_.nameReady();
}

// Short appends are copied and written together, longer ones at once.
void TrackWriter::appendGathered(ByteView bytes) {
  if (bytes.size() > kGatherSize - gatheredSize_) {
    flushPending();
    if (bytes.size() >= kGatherSize) {
      submit(bytes);
      return;
    }
  }
  std::memcpy(gathered_.get() + gatheredSize_, bytes.data(), bytes.size());
  gatheredSize_ += bytes.size();
}

// Appends that follow each other in memory make one chunk, up to `kChunk`.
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

// Hands the appended bytes not yet in a write to one.
void TrackWriter::flushPending() {
  if (batching_ == Batching::kAtOnce) {
    submit(ByteView(gathered_.get(), std::exchange(gatheredSize_, 0)));
  } else {
    submit(std::exchange(pending_, {}));
  }
}

// Writes `bytes` as the current track's next ones, once the writes on their way leave room (an
// anonymous file takes its writes in any order).
void TrackWriter::submit(ByteView bytes) {
  if (bytes.empty()) return;
  Current& track = *current_;
  window_.waitForRoom(handedOver_ + bytes.size());
  ledger_.expectWrite(track.number, bytes.size());
  const WriteJob job{track.number, track.file, bytes, track.size, window_.handOver(handedOver_)};
  track.size += bytes.size();
  handedOver_ += bytes.size();
  pool_.write(job);
}

// Once every track has been named or discarded, the run's outcome is final.
Outcome TrackWriter::settle() {
  if (current_) {
    // The current track's bytes not yet written are dropped: it, or one before it, failed.
    pending_ = {};
    gatheredSize_ = 0;
    const Current track = *current_;
    current_.reset();
    (void)ledger_.end(track.number);
  }
  ledger_.nameReady();
  ledger_.waitForAll();
  spares_.keep(0);
  return ledger_.outcome();
}

// A track after a failure gets no name: its bytes are not written.
void TrackWriter::write(const WriteJob& job, std::size_t largestCall) {
  const ByteView bytes = job.bytes;
  std::size_t landed = job.file->isOpen() && ledger_.wantsBytes(job.track) ? 0 : bytes.size();
  Outcome outcome = Outcome::kOk;
  while (outcome == Outcome::kOk && landed < bytes.size()) {
    const ByteView next = bytes.subspan(landed, std::min(largestCall, bytes.size() - landed));
    std::size_t landedNow = 0;
    outcome = files_->writeAt(*job.file, next, job.offset + landed, landedNow);
    landed += landedNow;
  }
  window_.landed(job.slot);
  ledger_.writeLanded(job.track, outcome, job.offset + landed);
}

void TrackWriter::nameReady() { ledger_.nameReady(); }

bool TrackWriter::workAhead() { return spares_.makeOne(); }

}  // namespace chordsiphonator
