#ifndef CHORDSIPHONATOR_WRITE_POOL_H_
#define CHORDSIPHONATOR_WRITE_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace chordsiphonator {

/// Runs jobs on threads of its own, several at once, or, without threads, at once in the
/// caller's thread: the same calls either way. Jobs of one key (a file takes one write at a
/// time) run one at a time, in the order they came; a thread takes the first queued job whose
/// key no running job has, and with nothing to take does the pool's idle work.
class WritePool {
 public:
  using Job = std::function<void()>;
  /// Work a thread does while no job waits: true when it did some (and may do more).
  using IdleWork = std::function<bool()>;

  /// A pool of up to `threads` threads (fewer, or none, where the system makes fewer), which do
  /// `idle` (none: nothing) when no job waits.
  explicit WritePool(unsigned threads, IdleWork idle = {});
  WritePool(const WritePool&) = delete;
  WritePool& operator=(const WritePool&) = delete;
  /// Runs the jobs still queued, then stops.
  ~WritePool();

  /// How many threads run jobs; with none, `submit` runs each job at once.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

  /// Runs `job` (which must not throw), under `key` where it has one: queued for the threads,
  /// or at once without them. Where its queue cannot grow, `std::bad_alloc` leaves `job` as it
  /// was.
  void submit(std::optional<std::uint64_t> key, Job&& job);

  /// The idle work may have more to do: a thread looks for it again once it has no job to
  /// take; only where every thread sleeps is one woken for it.
  void wakeIdle();

  /// Runs the jobs still queued, stops the threads and runs every later job at once.
  void runInline();

 private:
  struct Queued {
    // Built in place, so that a queue that cannot grow leaves the job where it was.
    Queued(std::optional<std::uint64_t> key, Job&& job) : key(key), job(std::move(job)) {}
    std::optional<std::uint64_t> key;
    Job job;
  };

  void work();
  std::deque<Queued>::iterator nextRunnable();

  IdleWork idle_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a job waits, a key is free, or the threads are to stop
  std::deque<Queued> jobs_;
  std::vector<std::uint64_t> running_;  // the keys of the jobs running
  // Idle work is wanted while the latest call for it is not the one it last found nothing for.
  std::uint64_t idleCalls_ = 1;
  std::uint64_t idleFoundNothingFor_ = 0;
  unsigned asleep_ = 0;  // threads waiting for something to do
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_POOL_H_
