#include "files_made_ahead.h"

#include <utility>

namespace chordsiphonator {

FilesMadeAhead::FilesMadeAhead(std::unique_ptr<TrackFiles> files) : files_(std::move(files)) {}

FilesMadeAhead::~FilesMadeAhead() { keepAhead(0); }

void FilesMadeAhead::keepAhead(unsigned count) {
  std::vector<platform::File> dropped;
  {
    std::unique_lock lock(mutex_);
    wanted_ = count;
    if (count != 0) {
      ready_.reserve(count);
      return;
    }
    // Those being made join the others first, so that none is left open.
    made_.wait(lock, [this] { return beingMade_ == 0; });
    dropped.swap(ready_);
  }
  for (platform::File& file : dropped) files_->discard(file, {});
}

bool FilesMadeAhead::makeOneAhead() {
  {
    const std::lock_guard lock(mutex_);
    if (ready_.size() + beingMade_ >= wanted_) return false;
    ++beingMade_;
  }
  platform::File file;
  const std::optional<Outcome> created = files_->createAnonymous(file);
  bool kept = false;
  {
    const std::lock_guard lock(mutex_);
    --beingMade_;
    // A creation that fails (descriptors run out, say) ends the making ahead: the tracks' own
    // creations report it.
    if (created != Outcome::kOk) wanted_ = 0;
    if (created == Outcome::kOk && ready_.size() < wanted_) {
      ready_.push_back(std::move(file));  // room was reserved
      kept = true;
    }
  }
  made_.notify_all();
  if (file.isOpen()) files_->discard(file, {});
  return kept;
}

std::optional<Outcome> FilesMadeAhead::createAnonymous(platform::File& file) {
  {
    const std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
      file = std::move(ready_.back());
      ready_.pop_back();
      return Outcome::kOk;
    }
  }
  return files_->createAnonymous(file);
}

Outcome FilesMadeAhead::createTemporary(std::string_view name, platform::File& file) {
  return files_->createTemporary(name, file);
}

Outcome FilesMadeAhead::writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                                std::size_t& landed) {
  return files_->writeAt(file, bytes, offset, landed);
}

Outcome FilesMadeAhead::truncate(const platform::File& file, std::uint64_t size) {
  return files_->truncate(file, size);
}

Outcome FilesMadeAhead::keep(platform::File& file, std::string_view name, std::uint64_t size,
                             bool& copied) {
  return files_->keep(file, name, size, copied);
}

void FilesMadeAhead::discard(platform::File& file, std::string_view name) {
  files_->discard(file, name);
}

std::string FilesMadeAhead::pathOf(std::string_view name) const { return files_->pathOf(name); }

}  // namespace chordsiphonator
