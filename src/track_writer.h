#ifndef CHORDSIPHONATOR_TRACK_WRITER_H_
#define CHORDSIPHONATOR_TRACK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive_reader.h"
#include "naming_order.h"
#include "track_files.h"
#include "track_sink.h"
#include "write_pool.h"

namespace chordsiphonator {

/// Writes tracks through `TrackFiles`. Each track goes into an anonymous file that gets its name
/// once it is whole and every earlier track has its name, so that whenever the process ends
/// every name holds a whole track; where the folder has no anonymous files (or cannot name
/// them), tracks are written under temporary names and renamed when whole, one at a time. With
/// writer threads, the threads write the tracks, several at once, in chunks taken in the
/// archive's order, and name them, while the caller scans on: the bytes handed to `append`
/// must then stay valid until the writer is finished (they lie in the archive's mapping).
/// After a failure the tracks before the failing one have their names, whole; the failing one
/// is cut back to the bytes before its first write that did not land and named; no later track
/// gets a name.
class TrackWriter final : public TrackSink {
 public:
  /// The most bytes of a track one writer takes at once: several writers share a large track.
  static constexpr std::size_t kChunk = std::size_t{2} << 20;
  /// How far the appended bytes may run ahead of the first that is not yet written: the scan
  /// waits beyond this, also behind a writer that the system holds up.
  static constexpr std::size_t kMostUnwritten = 6 * kChunk;
  /// The most chunks on their way, and the most tracks without their names yet.
  static constexpr unsigned kMostChunksInFlight = 64;
  static constexpr std::size_t kMostOpenTracks = 32;
  /// The most anonymous files made ahead for the next tracks, once tracks get names when
  /// whole: with tracks of a few kilobytes, creating the file costs as much as writing it.
  static constexpr unsigned kMostSpareFiles = 8;
  /// The most bytes one call of a writer thread writes: writers side by side then get fresh
  /// page cache in small folios, which a machine that hands freed memory back to its host
  /// gives at once; the caller's thread alone does better with a whole block in one call.
  static constexpr std::size_t kLargestThreadedWrite = std::size_t{128} << 10;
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

  using StillHeld = NamingOrder::StillHeld;

  /// A writer with up to `writers` threads of its own (0: every write in the caller's thread;
  /// fewer where the system makes fewer), which keep up to `spareFiles` anonymous files made
  /// ahead. A track ends, before it is named, where `stillHeld` (none: all of them) says the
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
  unsigned writers() const { return pool_.threads(); }

 private:
  // The track being appended to, on the caller's side.
  struct Current {
    std::uint64_t number = 0;
    const platform::File* file = nullptr;
    std::uint64_t size = 0;      // bytes handed to writes
    std::uint64_t appended = 0;  // bytes appended, handed to writes or not
    const std::uint8_t* appendedEnd = nullptr;
  };

  // The public calls, which may meet an allocation that fails.
  Outcome startTrackOrThrow(std::string_view name);
  Outcome appendOrThrow(ByteView bytes);
  Outcome failForLackOfMemory();
  void followNaming();
  void useTemporaryNames();
  Outcome createTrack(std::string_view name);
  Outcome tryCreate(std::string_view name, platform::File& file);
  void endTrack();
  void appendGathered(ByteView bytes);
  void appendChunked(ByteView bytes);
  void flushGathered();
  void submit(ByteView bytes);
  void run(WritePool::Job job, std::optional<std::uint64_t> key);
  Outcome settle();

  std::unique_ptr<TrackFiles> files_;
  NamingOrder order_;
  WritePool pool_;  // after `order_`, whose calls its jobs make
  Naming naming_ = Naming::kUntried;
  unsigned spareFiles_;  // how many spares to keep made ahead once tracks are anonymous
  std::optional<Current> current_;
  std::uint64_t handedOver_ = 0;              // bytes of all tracks handed to writes
  ByteView pending_;                          // with writers: appended bytes not yet in a chunk
  std::unique_ptr<std::uint8_t[]> gathered_;  // without writers: short appends
  std::size_t gatheredSize_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_WRITER_H_
