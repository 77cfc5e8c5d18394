#ifndef CHORDSIPHONATOR_WRITE_SCHEDULER_H_
#define CHORDSIPHONATOR_WRITE_SCHEDULER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive_reader.h"
#include "file_identity.h"
#include "platform.h"
#include "track_sink.h"
#include "write_queue.h"

namespace chordsiphonator {

/// Writes tracks as files in one folder, handing runs of appended bytes to a `WriteQueue` so
/// that the system copies them while the caller scans on, and writing short runs itself where
/// nothing is in flight. A track's bytes reach its file in order: a run goes out only behind
/// every earlier one. Every write of a track completes, checked, before the track is closed
/// and the next one is created; meanwhile the next track's first bytes are held, so that the
/// caller scans on. After a failure the track is cut back to the bytes before it and nothing
/// more is written. Where the queue refuses a write, or its descriptor leaves none for a track,
/// the sink goes on without it. The bytes handed to `append` must stay valid until the sink is
/// finished (they lie in the archive's mapping). Each track is a new file, as `FileTrackSink`
/// creates it.
class WriteScheduler final : public TrackSink {
 public:
  static constexpr std::size_t kLargestWrite = std::size_t{1} << 20;
  /// Runs shorter than this go out at once when nothing is in flight: the queue's round trip
  /// costs more than it hides (a track of a few hundred kilobytes).
  static constexpr std::size_t kSmallestQueuedWrite = kLargestWrite;
  /// How much of the next track is held, at most, while the current one's writes complete;
  /// its first appends, when they are short, are copied (a track's tag), up to this much.
  static constexpr std::size_t kLargestHeld = std::size_t{3} << 20;
  static constexpr std::size_t kLargestHeldHead = std::size_t{4} << 10;
  static constexpr unsigned kLargestInFlight = 4;
  // The queue may still read bytes this far behind the latest append, which must stay resident.
  static_assert(kLargestInFlight * kLargestWrite + kLargestHeld + ArchiveReader::kBlockSize <=
                ArchiveReader::kResidentBehind);

  enum class State {
    kNoTrack,  ///< before the first track, and after `finish`
    kWriting,  ///< the current track takes the appended bytes
    kHolding,  ///< the next track is named; its bytes wait for the current track's writes
    kFailed,   ///< a track failed; every call reports it, and nothing more is written
  };

  /// A sink for `folder` (empty: the current folder) that queues writes on `queue` (none:
  /// writes them all itself).
  WriteScheduler(std::string folder, FileIdentity archive, std::unique_ptr<WriteQueue> queue);
  ~WriteScheduler() override;

  Outcome startTrack(std::string_view name) override;
  Outcome append(ByteView bytes) override;
  Outcome finish() override;
  std::string failedPath() const override { return platform::displayPath(folder_, trackName_); }

  State state() const { return state_; }
  /// Whether writes still go to the queue, rather than all being written at once.
  bool queues() const { return queue_ != nullptr; }

 private:
  struct Write {
    ByteView bytes;
    std::uint64_t offset = 0;
    bool inFlight = false;
  };

  Outcome openTrack(std::string_view name);
  Outcome openHeldTrack();
  Outcome closeTrack();
  void gather(ByteView bytes);
  bool hold(ByteView bytes);
  void handOff(std::size_t size);
  void writeNow(ByteView bytes, std::uint64_t offset);
  void queue(ByteView bytes, std::uint64_t offset);
  void fallBack();
  bool awaitCompletion(bool wait);
  void takeArrivedCompletions();
  void take(const WriteCompletion& completion);
  void fail(Outcome outcome);

  std::string folder_;
  FileIdentity archive_;
  std::string trackName_;  // of the current track, or the one last tried
  std::unique_ptr<WriteQueue> queue_;
  unsigned capacity_;  // writes in flight at most
  State state_ = State::kNoTrack;
  Outcome failure_ = Outcome::kOk;
  platform::File file_;
  std::uint64_t handedOff_ = 0;  // bytes of the current track written or queued, in order
  ByteView gathered_;            // appended bytes not yet handed off, one after another
  Write writes_[kLargestInFlight];
  unsigned inFlight_ = 0;
  // The rest of a write that completed short while later ones were in flight: written once
  // they have completed, before anything else goes out.
  std::optional<Write> shortRest_;
  std::uint64_t cutAt_ = UINT64_MAX;  // where the current track's first failed write stopped
  // The next track, while held: its name, its first short appends, copied, the archive bytes
  // that follow them, and how many of those came in the first of their appends.
  std::string heldName_;
  std::string heldHead_;
  ByteView held_;
  std::size_t heldFirstAppend_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_SCHEDULER_H_
