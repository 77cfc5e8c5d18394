#include "write_pool.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace chordsiphonator {

WritePool::WritePool(unsigned threads, IdleWork idle) : idle_(std::move(idle)) {
  // A system that makes fewer threads (a limit on processes or on memory) gets fewer; with
  // none, jobs run in the caller's thread.
  try {
    running_.reserve(threads);
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
  }
}

WritePool::~WritePool() { runInline(); }

void WritePool::submit(std::optional<std::uint64_t> key, Job&& job) {
  if (threads_.empty()) {
    job();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    jobs_.emplace_back(key, std::move(job));
  }
  changed_.notify_one();
}

void WritePool::wakeIdle() {
  bool everyThreadAsleep = false;
  {
    const std::lock_guard lock(mutex_);
    ++idleCalls_;
    everyThreadAsleep = asleep_ == threads_.size();
  }
  // A thread that is awake looks before it sleeps: waking another would only cost a switch.
  if (everyThreadAsleep) changed_.notify_one();
}

void WritePool::runInline() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

// With `mutex_` held: the first queued job whose key is free.
std::deque<WritePool::Queued>::iterator WritePool::nextRunnable() {
  return std::find_if(jobs_.begin(), jobs_.end(), [this](const Queued& queued) {
    return !queued.key ||
           std::find(running_.begin(), running_.end(), *queued.key) == running_.end();
  });
}

void WritePool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = jobs_.end();
    ++asleep_;  // counted only while the lock is let go, in the wait
    changed_.wait(lock, [&] {
      next = nextRunnable();
      return next != jobs_.end() || (stopping_ && jobs_.empty()) ||
             (idle_ && idleCalls_ != idleFoundNothingFor_ && !stopping_);
    });
    --asleep_;
    if (next == jobs_.end()) {
      if (stopping_ && jobs_.empty()) return;
      // A call that comes while the idle work runs is answered by its next round.
      const std::uint64_t call = idleCalls_;
      lock.unlock();
      const bool didSome = idle_();
      lock.lock();
      if (!didSome) idleFoundNothingFor_ = call;
      continue;
    }
    Queued queued = std::move(*next);
    jobs_.erase(next);
    if (queued.key) running_.push_back(*queued.key);  // room was reserved: one per thread
    lock.unlock();
    queued.job();
    lock.lock();
    if (!queued.key) continue;
    running_.erase(std::find(running_.begin(), running_.end(), *queued.key));
    // Its key is free: a job of the same key may wait for a thread.
    if (std::any_of(jobs_.begin(), jobs_.end(),
                    [&](const Queued& other) { return other.key == queued.key; })) {
      changed_.notify_all();
    }
  }
}

}  // namespace chordsiphonator
