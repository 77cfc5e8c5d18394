#ifndef CHORDSIPHONATOR_TRACK_WRITER_H_
#define CHORDSIPHONATOR_TRACK_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive_reader.h"
#include "failure_record.h"
#include "track_files.h"
#include "track_sink.h"

namespace chordsiphonator {

/// Writes tracks through `TrackFiles`. Each track goes into an anonymous file that gets its name
/// once it is whole and every earlier track has its name, so that whenever the process ends
/// every name holds a whole track; where the folder has no anonymous files (or cannot name
/// them), tracks are written under temporary names and renamed when whole, one at a time. With
/// writer threads, several tracks are written at once, in chunks taken in the archive's order,
/// while the caller scans on: the bytes handed to `append` must then stay valid until the writer is
/// finished (they lie in the archive's mapping). After a failure the tracks before the failing one
/// have their names, whole; the failing one is cut back to the bytes before its first write that
/// did not land and named; no later track gets a name.
class TrackWriter final : public TrackSink {
 public:
  /// The most bytes of a track one writer takes at once: several writers share a large track.
  static constexpr std::size_t kChunk = std::size_t{2} << 20;
  /// How far the appended bytes may run ahead of the first that is not yet written: the scan
  /// waits beyond this, also behind a writer that the system holds up.
  static constexpr std::size_t kMostUnwritten = 6 * kChunk;
  /// The most chunks queued or being written, and the most tracks without their names yet.
  static constexpr unsigned kMostChunksInFlight = 64;
  static constexpr std::size_t kMostOpenTracks = 32;
  /// Chunks shorter than this are written at once by the caller: handing them over costs more
  /// than writing them (tracks of a few kilobytes).
  static constexpr std::size_t kSmallestHandedOver = std::size_t{64} << 10;
  /// The most anonymous files writers with nothing to write make ahead for the next tracks:
  /// with tracks of a few kilobytes, creating the file costs as much as writing it.
  static constexpr unsigned kMostSpareFiles = 8;
  /// Without writers, appends shorter than this are gathered into one write.
  static constexpr std::size_t kGatherSize = std::size_t{4} << 10;
  // Writers read appended bytes this far behind the latest block, which must stay resident.
  static_assert(kMostUnwritten + kChunk + ArchiveReader::kBlockSize <=
                ArchiveReader::kResidentBehind);

  /// How tracks get their names, as the first attempts of the run decide.
  enum class Naming {
    kUntried,         ///< no track created yet
    kFirstWhole,      ///< the first track is anonymous; whether it can be named is not known yet
    kWhenWhole,       ///< tracks are anonymous until they are whole
    kTemporaryNames,  ///< tracks are made under temporary names, one at a time
  };

  /// How many of the appended `bytes`, from the first, the archive still holds
  /// (`ArchiveReader::stillHeld`).
  using StillHeld = std::function<std::size_t(ByteView bytes)>;

  /// A writer with up to `writers` threads of its own (0: every write in the caller's thread;
  /// fewer where the system makes fewer), which make up to `spareFiles` anonymous files ahead.
  /// A track ends, before it is named, where `stillHeld` (none: all of them) says the
  /// archive's bytes stop: an archive cut short under writes in flight gave them zeros.
  TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers,
              unsigned spareFiles = kMostSpareFiles, StillHeld stillHeld = {});
  ~TrackWriter() override;

  Outcome startTrack(std::string_view name) override;
  Outcome append(ByteView bytes) override;
  Outcome finish() override;
  std::string failedPath() const override;
  void takeBack(std::uint64_t bytes) override;

  Naming naming() const { return naming_; }
  /// How many threads write, besides the caller's.
  unsigned writers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Track {
    std::string name;
    platform::File file;
    std::uint64_t size = 0;                     // bytes handed to writes, in order
    std::uint64_t appended = 0;                 // bytes appended, handed to writes or not
    const std::uint8_t* appendedEnd = nullptr;  // just past the last appended byte
    std::optional<std::uint64_t> cutAt;         // where its first write that did not land stopped
    unsigned writesInFlight = 0;
    bool ended = false;  // every byte of it has been handed to a write
  };

  // One write: `bytes` into track `track` (a number from 0, in the archive's order) at `offset`;
  // the bytes handed over before them, all tracks together, were `position`.
  struct Chunk {
    std::uint64_t track = 0;
    const platform::File* file = nullptr;
    ByteView bytes;
    std::uint64_t offset = 0;
    std::uint64_t position = 0;
  };

  // A chunk queued for the writers, by its position, and whether it has come back.
  struct Queued {
    std::uint64_t position = 0;
    bool written = false;
  };

  struct Completion {
    Chunk chunk;
    std::size_t landed = 0;
    Outcome outcome = Outcome::kOk;
  };

  // What the caller's thread and the writer threads share, under `mutex`.
  struct Shared {
    std::mutex mutex;
    std::condition_variable queued;   // a chunk waits, or the writers are to stop
    std::condition_variable written;  // a chunk has completed
    std::deque<Chunk> chunks;
    std::vector<std::uint64_t> busy;  // the tracks being written
    std::vector<Completion> completions;
    std::vector<platform::File> spares;  // anonymous files made ahead
    unsigned mostSpares = 0;             // 0: none are made (any more)
    unsigned sparesBeingMade = 0;
    bool stopping = false;
  };

  // The public calls, which may meet an allocation that fails.
  Outcome startTrackOrThrow(std::string_view name);
  Outcome appendOrThrow(ByteView bytes);
  Outcome failForLackOfMemory();
  Outcome createTrack(std::string_view name);
  Outcome tryCreate(Track& track);
  void endTrack();
  void appendGathered(ByteView bytes);
  void appendChunked(ByteView bytes);
  void flushGathered();
  void submit(ByteView bytes);
  Completion write(const Chunk& chunk);
  void takeCompletions(bool wait);
  void complete(const Completion& completion);
  void takeResult(Track& track, const Completion& completion);
  void awaitAllWrites();
  void nameReadyTracks();
  void nameTrack(Track& track, std::uint64_t number);
  void cutWhereTheArchiveEnds(Track& track, std::uint64_t number);
  void writeInTheCallersThread();
  bool takeSpare(platform::File& file);
  void dropSpares();
  bool wantsSpare() const;
  void makeSpare(std::unique_lock<std::mutex>& lock);
  void cutBack(Track& track, std::uint64_t size);
  void recordFailure(std::uint64_t track, Outcome outcome);
  Outcome settle();
  void writeChunks();
  void stopWriters();

  std::unique_ptr<TrackFiles> files_;
  Naming naming_ = Naming::kUntried;
  // Tracks without their names yet, the first being number `firstTrack_`; the last is the
  // current one.
  std::deque<Track> tracks_;
  std::uint64_t firstTrack_ = 0;
  FailureRecord failures_;
  unsigned chunksInFlight_ = 0;
  std::uint64_t handedOver_ = 0;              // bytes of all tracks handed to writes
  std::deque<Queued> queued_;                 // from the first chunk queued that has not come back
  ByteView pending_;                          // with writers: appended bytes not yet in a chunk
  std::unique_ptr<std::uint8_t[]> gathered_;  // without writers: short appends
  std::size_t gatheredSize_ = 0;
  std::vector<Completion> taken_;
  unsigned spareFiles_;  // how many spares the writers are to keep, once tracks are anonymous
  StillHeld stillHeld_;
  Shared shared_;
  std::vector<std::thread> threads_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_WRITER_H_
