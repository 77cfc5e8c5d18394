#include "write_plan.h"

#include <algorithm>

namespace chordsiphonator {

unsigned WritePlan::writersFor(unsigned usableProcessors) {
  return usableProcessors > 1 ? std::min(usableProcessors - 1, kMostWriters) : 0;
}

WritePlan WritePlan::choose(const WriteConditions& conditions) {
  // Bytes that go with the call are written before it returns, and tracks under temporary
  // names one at a time: by the caller alone.
  if (conditions.appended == AppendedBytes::kOnlyDuringCall || conditions.temporaryNames ||
      conditions.writersAsked == 0) {
    return {.writers = 0, .batching = Batching::kAtOnce};
  }
  // Where the system made fewer threads, or none, the chunks are still written where they lie:
  // by those it made, or in the caller's thread.
  return {.writers = conditions.threadsMade.value_or(conditions.writersAsked),
          .batching = Batching::kChunks};
}

}  // namespace chordsiphonator
