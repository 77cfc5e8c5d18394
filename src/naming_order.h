#ifndef CHORDSIPHONATOR_NAMING_ORDER_H_
#define CHORDSIPHONATOR_NAMING_ORDER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "byte_view.h"
#include "failure_record.h"
#include "outcome.h"
#include "track_files.h"

namespace chordsiphonator {

/// The tracks of a run from their creation to their names, shared by the caller and the writer
/// threads: writes land in any order, and a track is named, by whichever thread finds it so,
/// once it is whole and every track before it has its name. After a failure the earliest
/// failing track is cut back to the bytes before its first write that did not land and named;
/// later tracks are discarded. Safe from several threads.
class NamingOrder {
 public:
  /// How many of the appended `bytes`, from the first, the archive still holds.
  using StillHeld = std::function<std::size_t(ByteView bytes)>;

  /// Tracks in `files`; a track ends, before it is named, where `stillHeld` (none: all of
  /// them) says the archive's bytes stop.
  NamingOrder(TrackFiles& files, StillHeld stillHeld);

  /// Adds the track `name`, held in `file` (not open when its creation failed), as the next
  /// one: its number, counted from 0 in the archive's order. Only the caller's thread adds.
  std::uint64_t add(std::string_view name, platform::File file);

  /// The file of track `number`, which stays where it is until the track is named.
  const platform::File& fileOf(std::uint64_t number);

  /// Counts a write of `size` bytes into track `number` that is on its way; `position` is where
  /// it starts among the bytes of all tracks. Memory it needs is taken before anything is
  /// counted, so that an allocation that fails leaves the counts as they were.
  void expectWrite(std::uint64_t number, std::size_t size, std::uint64_t position);

  /// Writes `bytes` into track `number`'s `file` from `offset` on, in calls of at most `piece`
  /// bytes, as counted by `expectWrite` at `position`, and names what has become ready. Any
  /// thread.
  void write(std::uint64_t number, const platform::File& file, ByteView bytes, std::uint64_t offset,
             std::uint64_t position, std::size_t piece);

  /// No more bytes follow for track `number`: `appended` were appended to it, the last ending
  /// just before `appendedEnd` in the archive's memory. Whether it may be ready to be named.
  bool end(std::uint64_t number, std::uint64_t appended, const std::uint8_t* appendedEnd);

  /// Names, or discards after a failure, the tracks ready in order. Any thread.
  void nameReady();

  /// Cuts track `number` back to `size` bytes once its writes have come back, and fails it
  /// with `outcome`.
  void cutBack(std::uint64_t number, std::uint64_t size, Outcome outcome);

  /// Fails track `number` with `outcome` (a track not added yet has no name).
  void fail(std::uint64_t number, Outcome outcome);

  /// Waits until fewer than `most` tracks wait for their names (once it waits, until half as
  /// many do), or one has failed.
  void waitUntilFewerThan(std::size_t most);

  /// Waits until fewer than `mostWrites` writes are on their way and the first that has not
  /// landed starts at most `mostAhead` bytes before `end`.
  void waitForWindow(std::uint64_t end, std::uint64_t mostAhead, unsigned mostWrites);

  /// Waits until every track added has been named or discarded; each must have ended.
  void waitForAll();

  /// The number the next track added gets.
  std::uint64_t nextNumber() const;

  /// Whether a track has failed; its failure, and its name.
  bool failed() const;
  Outcome outcome() const;
  std::string failedName() const;

  /// Whether a track has been named; whether one got its name by a copy (the system does not
  /// link anonymous files).
  bool anyNamed() const;
  bool namedByCopy() const;

 private:
  struct Track {
    std::string name;
    platform::File file;
    std::uint64_t size = 0;      // bytes handed to writes
    std::uint64_t appended = 0;  // bytes appended, once it has ended
    const std::uint8_t* appendedEnd = nullptr;
    std::optional<std::uint64_t> cutAt;  // where its first write that did not land stopped
    unsigned writesInFlight = 0;
    bool ended = false;
  };

  // A write counted by `expectWrite`, by where it starts, and whether it has landed.
  struct Expected {
    std::uint64_t position = 0;
    bool landed = false;
  };

  // What naming one track gave.
  struct Named {
    std::optional<Outcome> failure;
    bool copied = false;
    bool named = false;
  };

  Track& trackOf(std::uint64_t number);
  void record(std::uint64_t number, Outcome outcome, std::string_view name);
  void waitForCaller(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
  void wakeCaller();
  void nameReady(std::unique_lock<std::mutex>& lock);
  Named name(Track& track, std::uint64_t size, bool keepsName);
  std::uint64_t heldBytes(const Track& track) const;

  TrackFiles& files_;
  StillHeld stillHeld_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // what the caller waits for has come
  const std::function<bool()>* callerWaitsFor_ = nullptr;
  std::deque<Track> tracks_;  // from track `first_` on, not named yet
  std::uint64_t first_ = 0;
  std::deque<Expected> expected_;  // from the first write that has not landed
  unsigned writesInFlight_ = 0;
  bool naming_ = false;  // a thread is naming tracks
  FailureRecord failures_;
  // Read without the lock by the caller, on every append.
  std::atomic<bool> failed_{false};
  std::atomic<bool> anyNamed_{false};
  std::atomic<bool> namedByCopy_{false};
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_NAMING_ORDER_H_
