#ifndef CHORDSIPHONATOR_WRITE_PLAN_H_
#define CHORDSIPHONATOR_WRITE_PLAN_H_

#include <optional>

namespace chordsiphonator {

/// How long the bytes handed to a track writer's `append` stay valid.
enum class AppendedBytes {
  kStayValid,       ///< until the writer is finished (they lie in the archive's mapping): writes
                    ///< take them where they lie, in chunks of appends that follow each other
  kOnlyDuringCall,  ///< until `append` returns: short appends are copied and written together,
                    ///< every write in the caller's thread before it returns
};

/// How appended bytes become writes.
enum class Batching {
  kChunks,  ///< appends that follow each other in memory make chunks, which writer threads take
            ///< while the scan goes on (or the caller's thread, where there are none): the
            ///< bytes stay where they lie
  kAtOnce,  ///< each append is written before the call returns, short ones gathered into one
            ///< write: the bytes may go with the call, and no byte waits for a later one
};

/// What decides how a run's tracks are written.
struct WriteConditions {
  AppendedBytes appended = AppendedBytes::kStayValid;
  unsigned writersAsked = 0;    ///< threads asked for: `WritePlan::writersFor` on the real system
  bool temporaryNames = false;  ///< tracks go under temporary names, named at once, in order
  std::optional<unsigned> threadsMade;  ///< how many threads the system made, once it was asked
};

/// How a run's tracks are written: by how many threads of the writer's own, and in what
/// batches. Decided by `choose` alone, which the writer and its pool follow: at the start, once
/// the pool has made its threads, and again when tracks go under temporary names.
struct WritePlan {
  /// More writers than this gain nothing: the folder and the page cache are shared.
  static constexpr unsigned kMostWriters = 8;

  /// The writer threads worth asking for with `usableProcessors`: one fewer, for the scan has
  /// its own (with one, they would only take turns with it), and at most `kMostWriters`.
  static unsigned writersFor(unsigned usableProcessors);

  /// The plan under `conditions`.
  static WritePlan choose(const WriteConditions& conditions);

  /// Threads that write besides the caller's: those to make, or, once made, those made.
  unsigned writers = 0;
  Batching batching = Batching::kAtOnce;

  bool operator==(const WritePlan&) const = default;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_PLAN_H_
