#include "write_pool.h"

#include <algorithm>
#include <cassert>
#include <exception>

namespace chordsiphonator {

WritePool::WritePool(unsigned threads, unsigned writeSlots, PoolWork& poolWork)
    : work_(poolWork),
      writeSlots_(writeSlots),
      writes_(new WriteJob[writeSlots]),
      queue_(new unsigned[writeSlots + 1]) {
  {
    const MutexLock lock(mutex_);
    running_.reserve(threads);
  }
  // A system that makes fewer threads (a limit on processes or on memory) gets fewer, which
  // the plan then counts with; with none, jobs run in the caller's thread.
  try {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
  }
}

WritePool::~WritePool() { runInline(); }

void WritePool::write(const WriteJob& job) {
  if (threads_.empty()) {
    work_.write(job, kLargestInlineCall);
    return;
  }
  {
    const MutexLock lock(mutex_);
    assert(job.slot < writeSlots_);
    writes_[job.slot] = job;
    enqueue(job.slot);
  }
  changed_.notify_one();
}

void WritePool::nameReady() {
  if (threads_.empty()) {
    work_.nameReady();
    return;
  }
  {
    const MutexLock lock(mutex_);
    if (namingQueued_) return;  // it names whatever is ready once it runs
    namingQueued_ = true;
    enqueue(kNaming);
  }
  changed_.notify_one();
}

void WritePool::wakeIdle() {
  bool everyThreadAsleep = false;
  {
    const MutexLock lock(mutex_);
    ++idleCalls_;
    everyThreadAsleep = asleep_ == threads_.size();
  }
  // A thread that is awake looks before it sleeps: waking another would only cost a switch.
  if (everyThreadAsleep) changed_.notify_one();
}

void WritePool::runInline() {
  {
    const MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void WritePool::enqueue(unsigned queued) {
  assert(queued_ <= writeSlots_);  // each slot once, and the naming once
  queue_[queued_++] = queued;
}

// Whether the queued job `queued` may run now: no write of its track runs.
bool WritePool::runnable(unsigned queued) const {
  return queued == kNaming ||
         std::find(running_.begin(), running_.end(), writes_[queued].track) == running_.end();
}

// Where in the queue the first job that may run now is; `queued_` when none may.
std::size_t WritePool::nextRunnable() const {
  std::size_t next = 0;
  while (next < queued_ && !runnable(queue_[next])) ++next;
  return next;
}

// Whether a write of `track` is queued.
bool WritePool::isQueued(std::uint64_t track) const {
  for (std::size_t i = 0; i < queued_; ++i) {
    if (queue_[i] != kNaming && writes_[queue_[i]].track == track) return true;
  }
  return false;
}

bool WritePool::wantsWork() const { return idleCalls_ != idleFoundNothingFor_ && !stopping_; }

void WritePool::work() {
  MutexLock lock(mutex_);
  for (;;) {
    std::size_t next = nextRunnable();
    ++asleep_;  // counted only while the lock is let go, in the wait
    while (next == queued_ && !(stopping_ && queued_ == 0) && !wantsWork()) {
      lock.wait(changed_);
      next = nextRunnable();
    }
    --asleep_;
    if (next == queued_) {
      if (stopping_ && queued_ == 0) return;
      // A call that comes while the work ahead runs is answered by its next round.
      const std::uint64_t call = idleCalls_;
      mutex_.unlock();
      const bool didSome = work_.workAhead();
      mutex_.lock();
      if (!didSome) idleFoundNothingFor_ = call;
      continue;
    }
    const unsigned taken = queue_[next];
    std::copy(queue_.get() + next + 1, queue_.get() + queued_, queue_.get() + next);
    --queued_;
    if (taken == kNaming) {
      namingQueued_ = false;
      mutex_.unlock();
      work_.nameReady();
      mutex_.lock();
      continue;
    }
    const WriteJob job = writes_[taken];
    running_.push_back(job.track);  // room was reserved: one per thread
    mutex_.unlock();
    work_.write(job, kLargestThreadedCall);
    mutex_.lock();
    running_.erase(std::find(running_.begin(), running_.end(), job.track));
    // Its track is free: a write of the same track may wait for a thread.
    if (isQueued(job.track)) changed_.notify_all();
  }
}

}  // namespace chordsiphonator
