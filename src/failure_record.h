#ifndef CHORDSIPHONATOR_FAILURE_RECORD_H_
#define CHORDSIPHONATOR_FAILURE_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outcome.h"

namespace chordsiphonator {

/// The failure of the earliest track that failed, whatever order the failures come in: every
/// track before it is whole, and it and the run end with its outcome.
class FailureRecord {
 public:
  /// Room for any track's name made ahead, so that recording a failure allocates nothing.
  FailureRecord() { name_.reserve(kRoomForName); }

  /// Keeps the failure `outcome` of track `track` (numbered in the archive's order), named
  /// `name`, unless a track before it, or it, has failed already.
  void record(std::uint64_t track, Outcome outcome, std::string_view name) {
    if (track_ && *track_ <= track) return;
    track_ = track;
    outcome_ = outcome;
    name_ = name;
  }

  /// Whether any track has failed.
  bool any() const { return track_.has_value(); }

  /// Whether track `track` gets its name: no track before it has failed.
  bool keepsName(std::uint64_t track) const { return !track_ || track <= *track_; }

  /// Whether track `track` is the one that failed first.
  bool failedFirst(std::uint64_t track) const { return track_ == track; }

  /// The earliest failure's outcome; `kOk` while there is none.
  Outcome outcome() const { return outcome_; }

  /// The name of the track that failed first in the archive's order; empty while none has.
  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kRoomForName = 64;  // "music" with 20 digits, ".wav"

  std::optional<std::uint64_t> track_;
  Outcome outcome_ = Outcome::kOk;
  std::string name_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_FAILURE_RECORD_H_
