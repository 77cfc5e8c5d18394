#include "track_file.h"

#include <utility>

namespace chordsiphonator {

TrackFile::TrackFile(TrackFile&& other) noexcept
    : files_(other.files_), pending_(std::move(other.pending_)) {}

TrackFile& TrackFile::operator=(TrackFile&& other) noexcept {
  if (this != &other) {
    discard();
    files_ = other.files_;
    pending_ = std::move(other.pending_);
  }
  return *this;
}

TrackFile::TrackFile(TrackFiles& files, PendingFile&& pending)
    : files_(&files), pending_(std::move(pending)) {}

std::optional<Outcome> TrackFile::makeAnonymous(TrackFiles& files, TrackFile& made) {
  PendingFile pending;
  const std::optional<Outcome> created = files.createAnonymous(pending);
  if (created == Outcome::kOk) made = TrackFile(files, std::move(pending));
  return created;
}

Outcome TrackFile::makeTemporary(TrackFiles& files, std::string_view name, TrackFile& made) {
  PendingFile pending;
  const Outcome created = files.createTemporary(name, pending);
  if (created == Outcome::kOk) made = TrackFile(files, std::move(pending));
  return created;
}

Kept TrackFile::keep(std::string_view name, std::uint64_t size, InTheWay inTheWay) {
  if (!isOpen()) return {Outcome::kCannotCreate};
  return files_->keep(pending_, name, size, inTheWay);
}

void TrackFile::discard() noexcept {
  if (isOpen()) files_->discard(pending_);
}

}  // namespace chordsiphonator
