#ifndef CHORDSIPHONATOR_TRACK_BATCH_H_
#define CHORDSIPHONATOR_TRACK_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "outcome.h"
#include "track_file.h"
#include "track_files.h"

namespace chordsiphonator {

/// The whole tracks held unnamed, in order, until one flush covers the bytes of those that
/// replace a file: how many and how large they are, whether it is full, and its flush.
class TrackBatch {
 public:
  /// The most tracks held: no more than the writer keeps open, whose descriptors they hold.
  static constexpr std::size_t kMostTracks = 32;
  /// The most bytes held: the room a re-run needs beside the old tracks, and what one flush
  /// waits for.
  static constexpr std::uint64_t kMostBytes = std::uint64_t{64} << 20;

  /// What a flush gave: the batch's first `kept` tracks are to be kept; where `outcome` is a
  /// failure, it is the next track's, or (`kept` 0) the flush's.
  struct Flushed {
    Outcome outcome = Outcome::kOk;
    std::size_t kept = 0;
  };

  /// Holds one more track, of `size` bytes.
  void add(std::uint64_t size) {
    ++tracks_;
    bytes_ += size;
  }

  std::size_t size() const { return tracks_; }
  bool empty() const { return tracks_ == 0; }

  /// Whether it holds as many tracks, or bytes, as it may.
  bool full() const { return tracks_ >= kMostTracks || bytes_ >= kMostBytes; }

  /// Holds no track any more.
  void clear() { *this = TrackBatch(); }

  /// Waits for the bytes of each of `held`, a batch's files in order, to reach the disk, then
  /// flushes once through `files` for tracks such as `name`. Memory that runs out on the way
  /// fails the first track, as a write that found none would.
  static Flushed flush(TrackFiles& files, std::span<TrackFile* const> held,
                       std::string_view name) noexcept;

 private:
  static Flushed flushOrThrow(TrackFiles& files, std::span<TrackFile* const> held,
                              std::string_view name);

  std::size_t tracks_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TRACK_BATCH_H_
