#include "spare_files.h"

#include <new>
#include <utility>

namespace chordsiphonator {

SpareFiles::SpareFiles(TrackFiles& files) : files_(files) {}

SpareFiles::~SpareFiles() { makeAhead(0); }

void SpareFiles::makeAhead(unsigned count) {
  std::vector<TrackFile> dropped;  // discarded as it goes, once the lock is let go
  MutexLock lock(mutex_);
  wanted_ = count;
  if (count != 0) {
    ready_.reserve(count);
    return;
  }
  // Those being made join the others first, so that none is left open.
  while (beingMade_ != 0) lock.wait(made_);
  dropped.swap(ready_);
}

bool SpareFiles::makeOne() {
  {
    const MutexLock lock(mutex_);
    if (ready_.size() + beingMade_ >= wanted_) return false;
    ++beingMade_;
  }
  TrackFile file;  // discarded as it goes unless it is kept
  std::optional<Outcome> created;
  try {
    created = TrackFile::makeAnonymous(files_, file);
  } catch (const std::bad_alloc&) {
    created = Outcome::kCannotCreate;  // none are made ahead from now on
  }
  bool kept = false;
  {
    const MutexLock lock(mutex_);
    --beingMade_;
    if (created != Outcome::kOk) wanted_ = 0;
    if (created == Outcome::kOk && ready_.size() < wanted_) {
      ready_.push_back(std::move(file));  // room was reserved
      kept = true;
    }
  }
  made_.notify_all();
  return kept;
}

bool SpareFiles::take(TrackFile& file) {
  const MutexLock lock(mutex_);
  if (ready_.empty()) return false;
  file = std::move(ready_.back());
  ready_.pop_back();
  return true;
}

}  // namespace chordsiphonator
