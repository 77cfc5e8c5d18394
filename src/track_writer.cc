#include "track_writer.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "archive_reader.h"
#include "naming_ledger.h"
#include "spare_files.h"
#include "system_error.h"
#include "track_file.h"
#include "write_pool.h"
#include "write_window.h"

namespace chordsiphonator {

// Writers read appended bytes this far behind the latest block, which must stay resident.
static_assert(TrackWriter::kMostUnwritten + TrackWriter::kChunk + ArchiveReader::kBlockSize <=
              ArchiveReader::kResidentBehind);
// A batch of tracks held for one flush holds no more tracks than the writer keeps open.
static_assert(TrackBatch::kMostTracks <= TrackWriter::kMostOpenTracks);

struct TrackWriter::Shared final : PoolWork {
  Shared(std::unique_ptr<TrackFiles> trackFiles, ArchiveChanged archiveChanged, unsigned threads)
      : files(std::move(trackFiles)),
        ledger(*files, std::move(archiveChanged)),
        window(kMostChunksInFlight, kMostUnwritten),
        spares(*files),
        pool(threads, window.mostWrites(), *this) {}

  // The pool's work. A track after a failure gets no name: its bytes are not written.
  void write(const WriteJob& job, std::size_t largestCall) override {
    const ByteView bytes = job.bytes;
    std::size_t landed = job.file->isOpen() && ledger.wantsBytes(job.track) ? 0 : bytes.size();
    Outcome outcome = Outcome::kOk;
    while (outcome == Outcome::kOk && landed < bytes.size()) {
      const ByteView next = bytes.subspan(landed, std::min(largestCall, bytes.size() - landed));
      std::size_t landedNow = 0;
      outcome = files->writeAt(*job.file, next, job.offset + landed, landedNow);
      landed += landedNow;
    }
    window.landed(job.slot);
    ledger.writeLanded(job.track, outcome, job.offset + landed);
  }
  void nameReady() override { ledger.nameReady(); }
  bool workAhead() override { return spares.makeOne(); }

  std::unique_ptr<TrackFiles> files;
  NamingLedger ledger;
  WriteWindow window;
  SpareFiles spares;
  WritePool pool;  // last: its threads call the parts before it, and stop before they go
};

TrackWriter::TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers, unsigned spareFiles,
                         ArchiveChanged archiveChanged, AppendedBytes appended)
    : conditions_{.appended = appended,
                  .writersAsked = writers,
                  .temporaryNames = false,
                  .threadsMade = std::nullopt},
      shared_(
          std::make_unique<Shared>(std::move(files), std::move(archiveChanged), plan().writers)),
      batcher_(plan().batching, *this),
      spareFiles_(spareFiles) {
  conditions_.threadsMade = shared_->pool.threads();
  assert(plan().batching == batcher_.batching());
}

TrackWriter::~TrackWriter() {
  (void)finish();
  shared_->pool.runInline();
  shared_->spares.makeAhead(0);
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
    if (!shared_->ledger.failed() && current_) endTrack();
  } catch (const std::bad_alloc&) {
    return failForLackOfMemory();
  }
  return settle();
}

std::string TrackWriter::failedPath() const {
  return shared_->files->pathOf(shared_->ledger.failedName());
}

bool TrackWriter::failedTrackLeftToAnother() const {
  return shared_->ledger.failedTrackLeftToAnother();
}

bool TrackWriter::failedTrackMayNotBeWhole() const {
  return shared_->ledger.failedTrackMayNotBeWhole();
}

void TrackWriter::failTrack(Outcome outcome) {
  if (!current_ || shared_->ledger.failed()) return;
  // Every byte appended is the archive's: they all go to writes, and the track ends there.
  batcher_.flush();
  shared_->ledger.fail(current_->number, outcome);
}

Outcome TrackWriter::startTrackOrThrow(std::string_view name) {
  NamingLedger& ledger = shared_->ledger;
  if (ledger.failed()) return settle();
  if (current_) endTrack();
  if (naming_.nextWaitsForAll()) ledger.waitForAll();
  followNaming();
  ledger.waitUntilFewerThan(kMostOpenTracks);
  if (ledger.failed()) return settle();
  return createTrack(name);
}

Outcome TrackWriter::appendOrThrow(ByteView bytes) {
  if (shared_->ledger.failed()) return settle();
  assert(current_);
  batcher_.append(bytes);
  return shared_->ledger.failed() ? settle() : Outcome::kOk;
}

// Memory the run needed could not be had: it ends as after a failed write of the current track.
Outcome TrackWriter::failForLackOfMemory() {
  NamingLedger& ledger = shared_->ledger;
  const Outcome outcome = platform::failure(Outcome::kCannotWrite, platform::outOfMemoryError());
  ledger.fail(current_ ? current_->number : ledger.nextNumber(), outcome);
  return settle();
}

// What the tracks named so far tell of how names are given, once they have been named.
void TrackWriter::followNaming() {
  switch (naming_.followNamings(shared_->ledger.anyNamed(), shared_->ledger.fallback())) {
    case NamingMode::Change::kNone:
      break;
    case NamingMode::Change::kWhenWhole:
      shared_->spares.makeAhead(spareFiles_);
      shared_->pool.wakeIdle();
      break;
    case NamingMode::Change::kTemporaryNames:
      useTemporaryNames();
      break;
  }
}

// Anonymous files are not to be had, or cannot be named: from now on tracks are written under
// temporary names, renamed when whole, one at a time, in order, as the plan then says.
void TrackWriter::useTemporaryNames() {
  naming_.useTemporaryNames();
  shared_->ledger.waitForAll();
  conditions_.temporaryNames = true;
  conditions_.threadsMade = shared_->pool.threads();
  const WritePlan planNow = plan();
  if (planNow.writers == 0) shared_->pool.runInline();
  assert(planNow.writers == shared_->pool.threads());
  shared_->spares.makeAhead(0);
  batcher_.follow(planNow.batching);
}

Outcome TrackWriter::createTrack(std::string_view name) {
  NamingLedger& ledger = shared_->ledger;
  TrackFile file;
  Outcome created = tryCreate(name, file);
  if (created != Outcome::kOk && ledger.nextNumber() > 0) {
    // The descriptors of the earlier tracks, or of spares, may be the ones the system has no
    // room for: none are made ahead from now on.
    spareFiles_ = 0;
    shared_->spares.makeAhead(0);
    ledger.waitForAll();
    if (!ledger.failed()) created = tryCreate(name, file);
  }
  const std::uint64_t number = ledger.add(name, std::move(file));
  if (created != Outcome::kOk) {
    ledger.fail(number, created);
    (void)ledger.end(number);  // it has nothing to name
    return settle();
  }
  current_ = Current{number, &ledger.fileOf(number)};
  return Outcome::kOk;
}

// Makes the file of the next track: anonymous (a spare where one is made), or under a
// temporary name where the run names tracks that way.
Outcome TrackWriter::tryCreate(std::string_view name, TrackFile& file) {
  TrackFiles& files = *shared_->files;
  if (naming_.triesAnonymous()) {
    const std::optional<Outcome> anonymous =
        shared_->spares.take(file) ? Outcome::kOk : TrackFile::makeAnonymous(files, file);
    if (naming_.takesAnonymous(anonymous)) {
      // It may have been a spare: the writers make another.
      if (naming_.makesFilesAhead()) shared_->pool.wakeIdle();
      return *anonymous;
    }
    useTemporaryNames();
    // Naming the earlier tracks may have failed: nothing is made after a failure.
    if (shared_->ledger.failed()) return shared_->ledger.outcome();
  }
  return TrackFile::makeTemporary(files, name, file);
}

// Hands the current track's last bytes to writes; no more follow, and it is named once whole.
void TrackWriter::endTrack() {
  batcher_.flush();
  const Current track = *current_;
  current_.reset();
  if (shared_->ledger.end(track.number)) shared_->pool.nameReady();
}

// Writes `bytes` as the current track's next ones, once the writes on their way leave room (an
// anonymous file takes its writes in any order).
void TrackWriter::submit(ByteView bytes) {
  WriteWindow& window = shared_->window;
  Current& track = *current_;
  window.waitForRoom(handedOver_ + bytes.size());
  shared_->ledger.expectWrite(track.number, bytes.size());
  const WriteJob job{track.number, track.file, bytes, track.size, window.handOver(handedOver_)};
  track.size += bytes.size();
  handedOver_ += bytes.size();
  shared_->pool.write(job);
}

// Once every track has been named or discarded, the run's outcome is final.
Outcome TrackWriter::settle() {
  NamingLedger& ledger = shared_->ledger;
  if (current_) {
    // The current track's bytes not yet written are dropped: it, or one before it, failed.
    batcher_.drop();
    const Current track = *current_;
    current_.reset();
    (void)ledger.end(track.number);
  }
  ledger.nameReady();
  ledger.waitForAll();
  shared_->spares.makeAhead(0);
  return ledger.outcome();
}

}  // namespace chordsiphonator
