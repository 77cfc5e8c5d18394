#ifndef CHORDSIPHONATOR_PROGRESS_METER_H_
#define CHORDSIPHONATOR_PROGRESS_METER_H_

#include <cstdint>
#include <string>

#include "console.h"

namespace chordsiphonator {

/// Shows how much of the archive a long pass has read ("37%") after the text already on the
/// console's line. Each figure is erased by backspaces before the next, and the last by
/// `erase`, so that the line then reads as it did before the first.
class ProgressMeter {
 public:
  /// How long a run goes before its first figure, and how long each figure stands at least.
  static constexpr std::uint64_t kQuietMilliseconds = 1000;
  static constexpr std::uint64_t kStandingMilliseconds = 250;

  /// A meter of a pass over `total` bytes (0: unknown, and nothing is shown) in a run that
  /// started at `start`, in milliseconds.
  ProgressMeter(Console& console, std::uint64_t total, std::uint64_t start);

  /// Shows that `done` bytes have been read, at `now`: once the run has been long enough, and
  /// the last figure has stood long enough, when the figure changes.
  void update(std::uint64_t done, std::uint64_t now);

  /// Erases the figure shown, if any.
  void erase();

 private:
  Console& console_;
  std::uint64_t total_;
  std::uint64_t nextAt_;  // when a new figure may be shown
  std::string shown_;     // the figure on the console
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_PROGRESS_METER_H_
