#ifndef CHORDSIPHONATOR_URING_TRACK_SINK_H_
#define CHORDSIPHONATOR_URING_TRACK_SINK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "file_identity.h"
#include "platform.h"
#include "track_sink.h"

struct io_uring;
struct io_uring_cqe;

namespace chordsiphonator {

/// Writes tracks as files in one folder through io_uring: appends that follow one another in
/// memory are gathered into writes of at most 1 MiB at explicit offsets, which the kernel's
/// worker copies while the caller scans on; a bounded number are in flight, and every one of a
/// track completes, checked, before the track is closed and the next one is created. Until
/// then the next track's bytes are held, so that the caller scans on through the wait, and the
/// last write is polled for, so that the next track is created the moment it completes. The
/// bytes handed to `append` must stay valid until the sink is finished (they lie in the
/// archive's mapping). Refuses, like `FileTrackSink`, to create a track over the file
/// `archive`.
class UringTrackSink final : public TrackSink {
 public:
  static constexpr std::size_t kLargestWrite = std::size_t{1} << 20;
  static constexpr unsigned kInFlight = 4;
  /// Appends shorter than this (a track's tag) are written at once, without the kernel's
  /// worker, whose round trip would cost more than the copy.
  static constexpr std::size_t kSmallestQueuedWrite = std::size_t{4} << 10;
  /// How much of the next track is held, at most, while the current one's writes complete.
  static constexpr std::size_t kLargestHeld = std::size_t{3} << 20;
  /// How long the last write of a track is polled for before it is slept on: more than the
  /// kernel takes to copy one write into the page cache.
  static constexpr std::chrono::microseconds kLongestPoll{1000};
  /// How far behind the end of the latest append the kernel may still read appended bytes,
  /// leaving the latest append itself aside.
  static constexpr std::size_t kFarthestUnwritten = kInFlight * kLargestWrite + kLargestHeld;

  /// A sink for `folder` (empty: the current folder); null when the system refuses io_uring
  /// (an old kernel, `kernel.io_uring_disabled`, a seccomp profile).
  static std::unique_ptr<UringTrackSink> open(std::string folder, FileIdentity archive);

  ~UringTrackSink() override;

  Outcome startTrack(std::string_view name) override;
  Outcome append(ByteView bytes) override;
  Outcome finish() override;

 private:
  // One write the kernel holds: what is left of it, should it complete short.
  struct Write {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint64_t offset = 0;
  };

  UringTrackSink(std::string folder, FileIdentity archive, std::unique_ptr<io_uring> ring);

  unsigned inFlight() const { return kInFlight - freeCount_; }
  Outcome closeTrack();
  Outcome createTrack(std::string_view name);
  bool hold(ByteView bytes);
  Outcome openHeldTrack();
  void queue(std::size_t size);
  void queueGathered();
  void submit(unsigned slot);
  void awaitCompletion();
  void pollCompletion();
  void takeArrivedCompletions();
  void take(io_uring_cqe* completion);
  void writeAtOnce(ByteView bytes);

  std::string folder_;
  FileIdentity archive_;
  std::unique_ptr<io_uring> ring_;
  platform::File file_;
  std::uint64_t written_ = 0;  // bytes of the current track handed to the kernel so far
  ByteView gathered_;          // appended bytes not yet handed to the kernel, which follow them
  Write writes_[kInFlight];
  unsigned free_[kInFlight];  // slots not in flight, the first `freeCount_` of them
  unsigned freeCount_ = kInFlight;
  Outcome failure_ = Outcome::kOk;  // of the current track's first failed write
  // The track to create once the current one's writes have completed (empty: none), its first
  // bytes, copied (its tag), the archive bytes that follow them, and how many of those came in
  // the first of their appends.
  std::string heldName_;
  std::string heldHead_;
  ByteView held_;
  std::size_t heldFirstAppend_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_URING_TRACK_SINK_H_
