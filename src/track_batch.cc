#include "track_batch.h"

#include <algorithm>
#include <new>
#include <optional>

#include "system_error.h"

namespace chordsiphonator {

TrackBatch::Flushed TrackBatch::flush(TrackFiles& files, std::span<TrackFile* const> held,
                                      std::string_view name) noexcept {
  try {
    return flushOrThrow(files, held, name);
  } catch (const std::bad_alloc&) {
    return {platform::failure(Outcome::kCannotWrite, platform::outOfMemoryError()), 0};
  }
}

TrackBatch::Flushed TrackBatch::flushOrThrow(TrackFiles& files, std::span<TrackFile* const> held,
                                             std::string_view name) {
  const auto started = std::count_if(held.begin(), held.end(), [](const TrackFile* file) {
    return file->writeBack() == WriteBack::kStarted;
  });
  // One track alone waits for its own bytes as it is kept: a flush either way.
  if (started < 2) return {Outcome::kOk, held.size()};
  Flushed flushed{Outcome::kOk, held.size()};
  for (std::size_t index = 0; index < held.size(); ++index) {
    if (held[index]->writeBack() != WriteBack::kStarted) continue;
    if (const Outcome waited = held[index]->waitForWriteBack(); waited != Outcome::kOk) {
      flushed = {waited, index};
      break;
    }
  }
  // The tracks before a failed write-back are whole, their bytes on the disk: a flush that
  // succeeds keeps them, as every track finished before a failure is kept.
  const auto done =
      std::count_if(held.begin(), held.begin() + flushed.kept,
                    [](const TrackFile* file) { return file->writeBack() == WriteBack::kDone; });
  if (done == 0) return flushed;
  const std::optional<Outcome> flush = files.flushWrittenBack(name);
  if (!flush) return flushed;
  if (*flush != Outcome::kOk) return {*flush, 0};
  for (std::size_t index = 0; index < flushed.kept; ++index) held[index]->flushed();
  return flushed;
}

}  // namespace chordsiphonator
