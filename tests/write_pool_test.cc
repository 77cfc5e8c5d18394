#include "write_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "write_window.h"

namespace chordsiphonator {
namespace {

// Jobs that record what ran, where, and whether two writes of one track ever overlapped; each
// write lands in the window of `slots` writes they hand out.
class RecordingJobs final : public PoolWork {
 public:
  explicit RecordingJobs(unsigned slots) : window(slots, 1u << 30) {}

  void write(const WriteJob& job, std::size_t largestCall) override {
    {
      const std::lock_guard lock(mutex_);
      if (++running_[job.track] > 1) overlapped_ = true;
      offsets_[job.track].push_back(job.offset);
      largestCall_ = largestCall;
      threads_.push_back(std::this_thread::get_id());
    }
    std::unique_lock lock(mutex_);
    if (held_) {
      released_.wait(lock, [this] { return !held_; });
    } else {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      lock.lock();
    }
    --running_[job.track];
    window.landed(job.slot);
  }

  /// Writes wait until `release` from now on.
  void hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  void nameReady() override {
    const std::lock_guard lock(mutex_);
    ++namings_;
  }
  bool workAhead() override { return false; }

  WriteWindow window;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::map<std::uint64_t, unsigned> running_;
  std::map<std::uint64_t, std::vector<std::uint64_t>> offsets_;
  std::vector<std::thread::id> threads_;
  std::size_t largestCall_ = 0;
  unsigned namings_ = 0;
  bool overlapped_ = false;
};

// With threads or without, the same calls: the writes of one track one at a time and in the
// order they came, in the caller's thread only without threads, in calls of the pool's size.
TEST(WritePoolTest, RunsTheWritesOfATrackOneAtATimeInOrder) {
  for (const unsigned threads : {0u, 3u}) {
    RecordingJobs jobs(8);
    WriteWindow& window = jobs.window;
    {
      WritePool pool(threads, window.mostWrites(), jobs);
      ASSERT_EQ(pool.threads(), threads);
      std::uint64_t position = 0;
      for (std::uint64_t k = 0; k < 60; ++k) {
        const std::uint64_t track = k % 3;
        window.waitForRoom(position + 1);
        pool.write({track, nullptr, {}, k, window.handOver(position++)});
      }
    }  // runs what is queued
    EXPECT_FALSE(jobs.overlapped_) << threads << " threads";
    for (const auto& [track, offsets] : jobs.offsets_) {
      EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end())) << "track " << track;
      EXPECT_EQ(offsets.size(), 20u);
    }
    if (threads == 0) {
      EXPECT_EQ(jobs.largestCall_, WritePool::kLargestInlineCall);
      for (const std::thread::id id : jobs.threads_) EXPECT_EQ(id, std::this_thread::get_id());
    } else {
      EXPECT_EQ(jobs.largestCall_, WritePool::kLargestThreadedCall);
    }
  }
}

// Calls to name tracks that come while one waits join it: the naming names whatever is ready
// once it runs. Without threads each runs at once.
TEST(WritePoolTest, NamesOnceForTheCallsThatComeWhileOneWaits) {
  for (const unsigned threads : {0u, 1u}) {
    RecordingJobs jobs(2);
    WriteWindow& window = jobs.window;
    {
      WritePool pool(threads, window.mostWrites(), jobs);
      // A write holds the one thread while the calls come.
      if (threads > 0) jobs.hold();
      pool.write({0, nullptr, {}, 0, window.handOver(0)});
      for (int i = 0; i < 5; ++i) pool.nameReady();
      jobs.release();
    }
    EXPECT_EQ(jobs.namings_, threads == 0 ? 5u : 1u) << threads << " threads";
  }
}

}  // namespace
}  // namespace chordsiphonator
