#include "append_batcher.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace chordsiphonator {

AppendBatcher::AppendBatcher(Batching batching, Writes& writes)
    : writes_(writes),
      batching_(batching),
      gathered_(std::make_unique_for_overwrite<std::uint8_t[]>(kGatherSize)) {}

void AppendBatcher::append(ByteView bytes) {
  if (batching_ == Batching::kAtOnce) {
    appendGathered(bytes);
  } else {
    appendChunked(bytes);
  }
}

void AppendBatcher::flush() {
  if (batching_ == Batching::kAtOnce) {
    hand(ByteView(gathered_.get(), std::exchange(gatheredSize_, 0)));
  } else {
    hand(std::exchange(pending_, {}));
  }
}

void AppendBatcher::drop() {
  pending_ = {};
  gatheredSize_ = 0;
}

void AppendBatcher::follow(Batching batching) {
  assert(pending_.empty() && gatheredSize_ == 0);
  batching_ = batching;
}

// Short appends are copied and written together, longer ones at once.
void AppendBatcher::appendGathered(ByteView bytes) {
  if (bytes.size() > kGatherSize - gatheredSize_) {
    flush();
    if (bytes.size() >= kGatherSize) {
      hand(bytes);
      return;
    }
  }
  std::memcpy(gathered_.get() + gatheredSize_, bytes.data(), bytes.size());
  gatheredSize_ += bytes.size();
}

// Appends that follow each other in memory make one chunk, up to `kChunk`.
void AppendBatcher::appendChunked(ByteView bytes) {
  if (bytes.empty()) return;
  if (!pending_.empty() && pending_.data() + pending_.size() == bytes.data()) {
    pending_ = ByteView(pending_.data(), pending_.size() + bytes.size());
  } else {
    hand(std::exchange(pending_, bytes));
  }
  while (pending_.size() >= kChunk) {
    hand(pending_.first(kChunk));
    pending_ = pending_.subspan(kChunk);
  }
}

void AppendBatcher::hand(ByteView bytes) {
  if (!bytes.empty()) writes_.submit(bytes);
}

}  // namespace chordsiphonator
