#ifndef CHORDSIPHONATOR_WRITE_POOL_H_
#define CHORDSIPHONATOR_WRITE_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "byte_view.h"
#include "file.h"
#include "mutex.h"

namespace chordsiphonator {

/// One write of a track's bytes into its file.
struct WriteJob {
  std::uint64_t track = 0;               ///< its number, from 0 in the archive's order
  const platform::File* file = nullptr;  ///< the track's file
  ByteView bytes;                        ///< what to write
  std::uint64_t offset = 0;              ///< where they go in the track
  unsigned slot = 0;                     ///< the write's slot, below the pool's `writeSlots`
};

/// What the pool's threads (or, without them, the caller's) do: `WritePool` decides only
/// where and when each runs.
class PoolWork {
 public:
  /// Writes `job`'s bytes in calls of at most `largestCall` bytes.
  virtual void write(const WriteJob& job, std::size_t largestCall) = 0;
  /// Names the tracks that are ready.
  virtual void nameReady() = 0;
  /// Work done while no job waits: true when it did some (and may do more).
  virtual bool workAhead() = 0;

 protected:
  ~PoolWork() = default;
};

/// Runs `PoolWork` on threads of its own, several at once, or, without threads, at once in
/// the caller's thread: how many threads it is to have is the plan's (`WritePlan`), how many it
/// has is what the system made of them, and the caller's calls are the same either way. Writes
/// of one track run one at a time, in the order they came; a thread takes the first queued job
/// whose track no running job has, and with nothing to take works ahead. Its queue is allocated up
/// front: a write's slot (one of `writeSlots`, each given to one write on its way at a time) is its
/// place, and a call to name tracks waits in one place of its own, so that nothing is allocated per
/// job.
class WritePool {
 public:
  /// The most bytes one call of a writer thread writes: writers side by side then get fresh
  /// page cache in small folios, which a machine that hands freed memory back to its host
  /// gives at once.
  static constexpr std::size_t kLargestThreadedCall = std::size_t{128} << 10;
  /// The most bytes one call writes without threads: the caller's thread alone does better
  /// with whole blocks, and calls above about 2 MiB sometimes cost far more.
  static constexpr std::size_t kLargestInlineCall = std::size_t{1} << 20;

  /// A pool of up to `threads` threads, as the plan says (fewer, or none, where the system
  /// makes fewer), that runs `poolWork`, for at most `writeSlots` writes on their way at once.
  WritePool(unsigned threads, unsigned writeSlots, PoolWork& poolWork);
  WritePool(const WritePool&) = delete;
  WritePool& operator=(const WritePool&) = delete;
  /// Runs the jobs still queued, then stops.
  ~WritePool();

  /// How many threads run jobs; with none, each job runs at once.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

  /// Runs `job`, whose slot no other write on its way holds: queued for the threads, or at once
  /// without them.
  void write(const WriteJob& job) EXCLUDES(mutex_);

  /// Names the tracks that are ready: by a thread, once (a call that comes while one waits
  /// joins it), or at once without threads.
  void nameReady() EXCLUDES(mutex_);

  /// There may be more work ahead: a thread looks for it again once it has no job to take; only
  /// where every thread sleeps is one woken for it.
  void wakeIdle() EXCLUDES(mutex_);

  /// Runs the jobs still queued, stops the threads and runs every later job at once.
  void runInline() EXCLUDES(mutex_);

 private:
  // A queued job: the write in a slot, or the one call to name tracks.
  static constexpr unsigned kNaming = ~0u;

  bool runnable(unsigned queued) const REQUIRES(mutex_);
  std::size_t nextRunnable() const REQUIRES(mutex_);
  bool isQueued(std::uint64_t track) const REQUIRES(mutex_);
  bool wantsWork() const REQUIRES(mutex_);
  void enqueue(unsigned queued) REQUIRES(mutex_);
  void work() EXCLUDES(mutex_);

  PoolWork& work_;
  [[maybe_unused]] const unsigned writeSlots_;  // for the checks of debug builds
  Mutex mutex_;
  std::condition_variable changed_;  // a job waits, a track is free, or the threads are to stop
  const std::unique_ptr<WriteJob[]> writes_ GUARDED_BY(mutex_);  // by slot
  // The queue, in the order the jobs came: slots, or `kNaming`; at most one of each.
  const std::unique_ptr<unsigned[]> queue_ GUARDED_BY(mutex_);
  std::size_t queued_ GUARDED_BY(mutex_) = 0;
  bool namingQueued_ GUARDED_BY(mutex_) = false;
  std::vector<std::uint64_t> running_ GUARDED_BY(mutex_);  // the tracks of the writes running
  // Work ahead is wanted while the latest call for it is not the one it last found none for.
  std::uint64_t idleCalls_ GUARDED_BY(mutex_) = 1;
  std::uint64_t idleFoundNothingFor_ GUARDED_BY(mutex_) = 0;
  unsigned asleep_ GUARDED_BY(mutex_) = 0;  // threads waiting for something to do
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;  // made in the constructor, joined by `runInline`
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_POOL_H_
