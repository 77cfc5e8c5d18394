#include "progress_meter.h"

namespace chordsiphonator {

ProgressMeter::ProgressMeter(Console& console, std::uint64_t total, std::uint64_t start)
    : console_(console), total_(total), nextAt_(start + kQuietMilliseconds) {}

void ProgressMeter::update(std::uint64_t done, std::uint64_t now) {
  if (total_ == 0 || now < nextAt_) return;
  const auto percent =
      static_cast<unsigned>(static_cast<long double>(done < total_ ? done : total_) * 100 / total_);
  std::string figure = std::to_string(percent) + "%";
  if (figure == shown_) return;
  // The cursor goes back over the figure shown; the new one is never shorter, and covers it.
  console_.write(std::string(shown_.size(), '\b') + figure);
  shown_ = std::move(figure);
  nextAt_ = now + kStandingMilliseconds;
}

void ProgressMeter::erase() {
  if (shown_.empty()) return;
  const std::string back(shown_.size(), '\b');
  console_.write(back + std::string(shown_.size(), ' ') + back);
  shown_.clear();
}

}  // namespace chordsiphonator
