#ifndef CHORDSIPHONATOR_TRACK_WRITER_H_
#define CHORDSIPHONATOR_TRACK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive_reader.h"
#include "naming_ledger.h"
#include "spare_files.h"
#include "track_file.h"
#include "track_files.h"
#include "track_sink.h"
#include "write_pool.h"
#include "write_window.h"

namespace chordsiphonator {

/// Writes tracks through `TrackFiles`. Each track goes into an anonymous file that gets its name
/// once it is whole and every earlier track has its name, so that whenever the process ends
/// every name holds a whole track; where the folder has no anonymous files (or cannot name
/// them), tracks are written under temporary names and renamed when whole, one at a time. With
/// writer threads, the threads write the tracks, several at once, in chunks taken in the
/// archive's order, and name them, while the caller scans on. After a failure the tracks before
/// the failing one have their names, whole; the failing one is cut back to the bytes before its
/// first write that did not land and named only where the name is free; no later track gets a
/// name. Once the archive has changed, no track gets a name, the one in flight included.
class TrackWriter final : public TrackSink, private WriteJobs {
 public:
  /// The most bytes of a track one write takes at once: several writers share a large track.
  static constexpr std::size_t kChunk = std::size_t{2} << 20;
  /// How far the appended bytes may run ahead of the first that is not yet written: the scan
  /// waits beyond this, also behind a writer that the system holds up.
  static constexpr std::size_t kMostUnwritten = 6 * kChunk;
  /// The most writes on their way, and the most tracks without their names yet.
  static constexpr unsigned kMostChunksInFlight = 64;
  static constexpr std::size_t kMostOpenTracks = 32;
  /// The most anonymous files made ahead for the next tracks, once tracks get names when
  /// whole: with tracks of a few kilobytes, creating the file costs as much as writing it.
  static constexpr unsigned kMostSpareFiles = 8;
  /// Appends shorter than this are gathered into one write, where they must be written at once.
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

  /// How long the bytes handed to `append` stay valid.
  enum class AppendedBytes {
    kStayValid,       ///< until the writer is finished (they lie in the archive's mapping): writes
                      ///< take them where they lie, in chunks of appends that follow each other
    kOnlyDuringCall,  ///< until `append` returns: short appends are copied and written together,
                      ///< every write in the caller's thread before it returns
  };

  using ArchiveChanged = NamingLedger::ArchiveChanged;

  /// A writer with up to `writers` threads of its own (0: every write in the caller's thread;
  /// fewer where the system makes fewer, and none where `appended` bytes go when the call
  /// returns), which keep up to `spareFiles` anonymous files made ahead. Without threads each
  /// append is written before the call returns. Before a track is named, `archiveChanged`
  /// (none: the archive never changes) is asked whether the archive is still as it was.
  TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers,
              unsigned spareFiles = kMostSpareFiles, ArchiveChanged archiveChanged = {},
              AppendedBytes appended = AppendedBytes::kStayValid);
  ~TrackWriter() override;

  Outcome startTrack(std::string_view name) override;
  Outcome append(ByteView bytes) override;
  Outcome finish() override;
  std::string failedPath() const override;
  bool failedTrackLeftToAnother() const override { return ledger_.failedTrackLeftToAnother(); }
  void failTrack(Outcome outcome) override;

  Naming naming() const { return naming_; }
  /// How many threads write, besides the caller's.
  unsigned writers() const { return pool_.threads(); }

 private:
  // The track being appended to, on the caller's side.
  struct Current {
    std::uint64_t number = 0;
    const platform::File* file = nullptr;
    std::uint64_t size = 0;  // bytes handed to writes
  };

  // How appended bytes become writes: decided with the pool's threads, and again when tracks go
  // under temporary names.
  enum class Batching {
    kChunks,  // appends that follow each other in memory make chunks, which writer threads
              // take while the scan goes on: the bytes stay where they lie
    kAtOnce,  // each append is written before the call returns, short ones gathered into one
              // write: the bytes may go with the call, and no byte waits for a later one
  };

  // The public calls, which may meet an allocation that fails.
  Outcome startTrackOrThrow(std::string_view name);
  Outcome appendOrThrow(ByteView bytes);
  Outcome failForLackOfMemory();
  void followNaming();
  void useTemporaryNames();
  Outcome createTrack(std::string_view name);
  Outcome tryCreate(std::string_view name, TrackFile& file);
  void endTrack();
  void appendGathered(ByteView bytes);
  void appendChunked(ByteView bytes);
  void flushPending();
  void submit(ByteView bytes);
  Outcome settle();

  // The pool's jobs.
  void write(const WriteJob& job, std::size_t largestCall) override;
  void nameReady() override;
  bool workAhead() override;

  std::unique_ptr<TrackFiles> files_;
  NamingLedger ledger_;
  WriteWindow window_;
  SpareFiles spares_;
  Batching batching_;
  WritePool pool_;  // last: its threads call the parts before it, and stop before they go
  Naming naming_ = Naming::kUntried;
  unsigned spareFiles_;  // how many spares to keep made ahead once tracks are anonymous
  std::optional<Current> current_;
  std::uint64_t handedOver_ = 0;              // bytes of all tracks handed to writes
  ByteView pending_;                          // appended bytes not yet in a chunk
  std::unique_ptr<std::uint8_t[]> gathered_;  // short appends not yet written
  std::size_t gatheredSize_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_WRITER_H_
