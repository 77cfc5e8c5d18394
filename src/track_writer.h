#ifndef CHORDSIPHONATOR_TRACK_WRITER_H_
#define CHORDSIPHONATOR_TRACK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "append_batcher.h"
#include "archive_changed.h"
#include "file.h"
#include "naming_mode.h"
#include "track_files.h"
#include "track_sink.h"
#include "write_plan.h"

namespace chordsiphonator {

class TrackFile;

/// Writes tracks through `TrackFiles`. Each track goes into an anonymous file that gets its name
/// once it is whole and every earlier track has its name, so that whenever the process ends
/// every name holds a whole track; where the folder has no anonymous files (or cannot name
/// them), tracks are written under temporary names and renamed when whole, one at a time. With
/// writer threads, the threads write the tracks, several at once, in chunks taken in the
/// archive's order, and name them, while the caller scans on. After a failure the tracks before
/// the failing one have their names, whole; the failing one is cut back to the bytes before its
/// first write that did not land and named only where the name is free; no later track gets a
/// name. Once the archive has changed, no track gets a name, the one in flight included.
/// It joins the naming mode (`NamingMode`), the plan of threads and batches (`WritePlan`), the
/// batching of appends (`AppendBatcher`) and, shared with its threads, the files, the ledger of
/// tracks, the window of writes, the files made ahead and the pool that runs the writes.
class TrackWriter final : public TrackSink, private AppendBatcher::Writes {
 public:
  /// The most bytes of a track one write takes at once: several writers share a large track.
  static constexpr std::size_t kChunk = AppendBatcher::kChunk;
  /// How far the appended bytes may run ahead of the first that is not yet written: the scan
  /// waits beyond this, also behind a writer that the system holds up.
  static constexpr std::size_t kMostUnwritten = 6 * kChunk;
  /// The most writes on their way, and the most tracks without their names yet.
  static constexpr unsigned kMostChunksInFlight = 64;
  static constexpr std::size_t kMostOpenTracks = 32;
  /// The most anonymous files made ahead for the next tracks, once tracks get names when
  /// whole: with tracks of a few kilobytes, creating the file costs as much as writing it.
  static constexpr unsigned kMostSpareFiles = 8;

  using Naming = NamingMode::Naming;
  using AppendedBytes = ::chordsiphonator::AppendedBytes;
  using ArchiveChanged = ::chordsiphonator::ArchiveChanged;

  /// A writer that asks for `writers` threads of its own (0: every write in the caller's
  /// thread), as many as the plan gives (`WritePlan`: fewer where the system makes fewer, and
  /// none where `appended` bytes go when the call returns), which keep up to `spareFiles`
  /// anonymous files made ahead. Without threads each append is written before the call
  /// returns, or, in chunks, once its chunk is handed over. Before a track is named,
  /// `archiveChanged` (none: the archive never changes) is asked whether the archive is still
  /// as it was.
  TrackWriter(std::unique_ptr<TrackFiles> files, unsigned writers,
              unsigned spareFiles = kMostSpareFiles, ArchiveChanged archiveChanged = {},
              AppendedBytes appended = AppendedBytes::kStayValid);
  ~TrackWriter() override;

  Outcome startTrack(std::string_view name) override;
  Outcome append(ByteView bytes) override;
  Outcome finish() override;
  std::string failedPath() const override;
  bool failedTrackLeftToAnother() const override;
  bool failedTrackMayNotBeWhole() const override;
  void failTrack(Outcome outcome) override;

  Naming naming() const { return naming_.naming(); }
  /// How many threads write, besides the caller's.
  unsigned writers() const { return plan().writers; }

 private:
  // What the caller shares with the writer threads, which run the pool's work.
  struct Shared;

  // The track being appended to, on the caller's side.
  struct Current {
    std::uint64_t number = 0;
    const platform::File* file = nullptr;
    std::uint64_t size = 0;  // bytes handed to writes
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
  void submit(ByteView bytes) override;
  Outcome settle();
  // The plan under the conditions as they stand.
  WritePlan plan() const { return WritePlan::choose(conditions_); }

  WriteConditions conditions_;  // what the plan is chosen from
  std::unique_ptr<Shared> shared_;
  NamingMode naming_;
  AppendBatcher batcher_;
  unsigned spareFiles_;  // how many spares to keep made ahead once tracks are anonymous
  std::optional<Current> current_;
  std::uint64_t handedOver_ = 0;  // bytes of all tracks handed to writes
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_WRITER_H_
