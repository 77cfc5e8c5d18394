// The ledger's batches: the whole tracks it holds for one flush, and the flush after which
// they are named in order.

#include <array>
#include <span>

#include "naming_ledger.h"

namespace chordsiphonator {

// Whether the whole track `index`, ready after the held ones, joins the batch: held by the
// track files, or after a held track, so that names stay in order.
bool NamingLedger::holds(std::size_t index) {
  Track& track = tracks_[index];
  if (batch_.full() || failures_.any() || !track.file.isOpen() || track.cutAt) return false;
  const bool first = batch_.empty();
  mutex_.unlock();
  // Without the lock: the naming thread's (see `Track`). A changed archive flushes the batch.
  const bool joins =
      (track.file.hold(track.name) || !first) && !(archiveChanged_ && archiveChanged_());
  mutex_.lock();
  if (joins) batch_.add(track.size);
  return joins;
}

// Flushes the batch for its tracks, which are then named in order. A failed write-back fails
// its track (discarded); a failed flush fails the first: no track replaces a file unflushed.
void NamingLedger::closeBatch() {
  std::array<TrackFile*, TrackBatch::kMostTracks> held{};
  const std::size_t count = batch_.size();
  for (std::size_t index = 0; index < count; ++index) held[index] = &tracks_[index].file;
  const std::string_view name = tracks_[count - 1].name;
  batch_.clear();
  mutex_.unlock();
  const TrackBatch::Flushed flushed =
      TrackBatch::flush(files_, std::span(held.data(), count), name);
  if (flushed.outcome != Outcome::kOk) held[flushed.kept]->discard();
  mutex_.lock();
  if (flushed.outcome != Outcome::kOk) {
    record(first_ + flushed.kept, flushed.outcome, tracks_[flushed.kept].name);
  }
  released_ = count;
}

}  // namespace chordsiphonator
