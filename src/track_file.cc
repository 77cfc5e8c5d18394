#include "track_file.h"

#include <utility>

namespace chordsiphonator {

TrackFile::TrackFile(TrackFile&& other) noexcept
    : files_(other.files_), file_(std::move(other.file_)), madeFor_(std::move(other.madeFor_)) {}

TrackFile& TrackFile::operator=(TrackFile&& other) noexcept {
  if (this != &other) {
    discard();
    files_ = other.files_;
    file_ = std::move(other.file_);
    madeFor_ = std::move(other.madeFor_);
  }
  return *this;
}

std::optional<Outcome> TrackFile::makeAnonymous(TrackFiles& files, TrackFile& made) {
  platform::File file;
  const std::optional<Outcome> created = files.createAnonymous(file);
  if (created == Outcome::kOk) {
    made = TrackFile();
    made.files_ = &files;
    made.file_ = std::move(file);
  }
  return created;
}

Outcome TrackFile::makeTemporary(TrackFiles& files, std::string_view name, TrackFile& made) {
  std::string madeFor(name);  // before the file exists, so that a failed allocation leaves none
  platform::File file;
  const Outcome created = files.createTemporary(name, file);
  if (created == Outcome::kOk) {
    made = TrackFile();
    made.files_ = &files;
    made.file_ = std::move(file);
    made.madeFor_ = std::move(madeFor);
  }
  return created;
}

Kept TrackFile::keep(std::string_view name, std::uint64_t size) {
  if (!file_.isOpen()) return {Outcome::kCannotCreate};
  return files_->keep(file_, name, size);
}

void TrackFile::discard() noexcept {
  if (file_.isOpen()) files_->discard(file_, madeFor_);
}

}  // namespace chordsiphonator
