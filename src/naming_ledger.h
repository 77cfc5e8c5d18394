#ifndef CHORDSIPHONATOR_NAMING_LEDGER_H_
#define CHORDSIPHONATOR_NAMING_LEDGER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "archive_changed.h"
#include "byte_view.h"
#include "failure_record.h"
#include "mutex.h"
#include "outcome.h"
#include "track_batch.h"
#include "track_file.h"
#include "track_files.h"

namespace chordsiphonator {

/// The tracks of a run from their creation to their names, shared by the caller and the writer
/// threads: their writes land in any order, and a track is named, by whichever thread finds it
/// so, once it has ended, no write of it is on its way, and every track before it has its name.
/// After a failure the earliest failing track is cut back to the bytes before its first write
/// that did not land and named only where its name is free (never with no byte); later tracks
/// are discarded. Once the archive has changed, no track is named at all. Whole tracks that
/// replace files may be held, with every later one, for one flush (`TrackBatch`), which comes
/// once the batch is full, the caller waits, or a track cannot join it. Safe from several
/// threads; one caller adds, ends and waits.
class NamingLedger {
 public:
  /// Tracks kept with `files`; before each is named, `archiveChanged` (none: it never changes)
  /// is asked, and a change fails it with `kCannotRead`.
  NamingLedger(TrackFiles& files, ArchiveChanged archiveChanged);

  /// Adds the track `name`, held in `file` (not open when its creation failed), as the next
  /// one: its number, counted from 0 in the archive's order.
  std::uint64_t add(std::string_view name, TrackFile file) EXCLUDES(mutex_);

  /// The file of track `number`, which stays where it is until the track is named.
  const platform::File& fileOf(std::uint64_t number) EXCLUDES(mutex_);

  /// Counts a write of `size` bytes into track `number` that is on its way.
  void expectWrite(std::uint64_t number, std::size_t size) EXCLUDES(mutex_);

  /// Whether bytes of track `number` are still wanted: it may still get a name. Any thread.
  bool wantsBytes(std::uint64_t number) const EXCLUDES(mutex_);

  /// A write of track `number` counted by `expectWrite` has come back with `outcome`: all its
  /// bytes landed, or (any other outcome) those before `landedUpTo` in the track; names what
  /// has become ready. Any thread.
  void writeLanded(std::uint64_t number, Outcome outcome, std::uint64_t landedUpTo)
      EXCLUDES(mutex_);

  /// No more bytes follow for track `number`. Whether it may be ready to be named.
  bool end(std::uint64_t number) EXCLUDES(mutex_);

  /// Names, or discards after a failure, the tracks ready in order. Any thread.
  void nameReady() EXCLUDES(mutex_);

  /// Fails track `number` with `outcome` (a track not added yet has no name).
  void fail(std::uint64_t number, Outcome outcome) EXCLUDES(mutex_);

  /// Waits until fewer than `most` tracks wait for their names (once it waits, until half as
  /// many do), or one has failed.
  void waitUntilFewerThan(std::size_t most) EXCLUDES(mutex_);

  /// Waits until every track added has been named or discarded; each must have ended.
  void waitForAll() EXCLUDES(mutex_);

  /// The number the next track added gets.
  std::uint64_t nextNumber() const EXCLUDES(mutex_);

  /// Whether a track has failed; its failure, and its name.
  bool failed() const;
  Outcome outcome() const EXCLUDES(mutex_);
  std::string failedName() const EXCLUDES(mutex_);

  /// Whether a track has been named; whether a naming showed that tracks are to be made another
  /// way from now on, and why.
  bool anyNamed() const;
  Fallback fallback() const;

  /// Whether the failed track's bytes were dropped because a file had its name, which keeps it.
  bool failedTrackLeftToAnother() const;

  /// Whether the failed track keeps its name though the system reported an error at its close.
  bool failedTrackMayNotBeWhole() const;

 private:
  // A track from its creation to its name. Its fields are the ledger's, under its mutex, but
  // for the thread that names it: no write of it is on its way then, and nothing else reads it.
  struct Track {
    std::string name;
    TrackFile file;
    std::uint64_t size = 0;              // bytes handed to writes
    std::optional<std::uint64_t> cutAt;  // where its first write that did not land stopped
    unsigned writesInFlight = 0;
    bool ended = false;
  };

  // What the caller waits for, if anything.
  enum class Wait : unsigned char { kNothing, kRoomForTracks, kAll };

  // How a track at the front stands when its turn to be named comes.
  enum class Standing : unsigned char {
    kWhole,     // no track before it, nor it, has failed
    kCutShort,  // it failed first: its bytes before the failure are kept where the name is free
    kDropped,   // a track before it failed
  };

  // What naming one track gave.
  struct Named {
    std::optional<Outcome> failure;
    Fallback fallback = Fallback::kNone;
    bool named = false;
    bool leftToAnother = false;
    bool mayNotBeWhole = false;
    bool archiveUnchanged = false;  // a look at the archive, made for it, found no change
  };

  Track& trackOf(std::uint64_t number) REQUIRES(mutex_);
  void record(std::uint64_t number, Outcome outcome, std::string_view name) REQUIRES(mutex_);
  bool callerMayGoOn() const REQUIRES(mutex_);
  void waitForCaller(MutexLock& lock, Wait wait) REQUIRES(mutex_);
  void wakeCaller() REQUIRES(mutex_);
  void nameReadyLocked() REQUIRES(mutex_);
  bool isReady(std::size_t index) const REQUIRES(mutex_);
  bool holds(std::size_t index) REQUIRES(mutex_);
  void closeBatch() REQUIRES(mutex_);
  void nameFront() REQUIRES(mutex_);
  Standing standingOf(std::uint64_t number) const REQUIRES(mutex_);
  // Without the lock, which other threads take meanwhile.
  // `vouched`: a look at the archive after its bytes were all read found no change.
  Named nameTrack(Track& track, std::uint64_t size, Standing standing, bool vouched) noexcept
      EXCLUDES(mutex_);
  Named nameTrackOrThrow(Track& track, std::uint64_t size, Standing standing, bool vouched)
      EXCLUDES(mutex_);

  TrackFiles& files_;
  const ArchiveChanged archiveChanged_;
  mutable Mutex mutex_;
  std::condition_variable changed_;              // what the caller waits for has come
  std::deque<Track> tracks_ GUARDED_BY(mutex_);  // from track `first_` on, not named yet
  std::uint64_t first_ GUARDED_BY(mutex_) = 0;
  // The tracks numbered below it had all their bytes read when a look found the archive
  // unchanged, so that one look serves every track ready at once.
  std::uint64_t vouchedBefore_ GUARDED_BY(mutex_) = 0;
  bool naming_ GUARDED_BY(mutex_) = false;       // a thread is naming the tracks at the front
  TrackBatch batch_ GUARDED_BY(mutex_);          // the tracks held at the front
  std::size_t released_ GUARDED_BY(mutex_) = 0;  // tracks at the front whose batch was flushed
  FailureRecord failures_ GUARDED_BY(mutex_);
  Wait callerWaits_ GUARDED_BY(mutex_) = Wait::kNothing;
  std::size_t mostWaiting_ GUARDED_BY(mutex_) = 0;  // the tracks the caller waits to drop below
  // Set under the mutex, read without it by the caller on every append.
  std::atomic<bool> failed_{false};
  std::atomic<bool> anyNamed_{false};
  std::atomic<Fallback> fallback_{Fallback::kNone};
  bool leftToAnother_ GUARDED_BY(mutex_) = false;
  bool mayNotBeWhole_ GUARDED_BY(mutex_) = false;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_NAMING_LEDGER_H_
