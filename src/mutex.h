#ifndef CHORDSIPHONATOR_MUTEX_H_
#define CHORDSIPHONATOR_MUTEX_H_

// A mutex whose uses clang's thread-safety analysis (-Wthread-safety) checks: which fields it
// guards, and which functions must hold it. Other compilers see a plain std::mutex.

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define CHORDSIPHONATOR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define CHORDSIPHONATOR_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) CHORDSIPHONATOR_THREAD_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY CHORDSIPHONATOR_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(mutex) CHORDSIPHONATOR_THREAD_ATTRIBUTE(guarded_by(mutex))
#define REQUIRES(...) CHORDSIPHONATOR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) CHORDSIPHONATOR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CHORDSIPHONATOR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) CHORDSIPHONATOR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

namespace chordsiphonator {

/// A mutex the analysis knows; held through `MutexLock`.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

/// Holds a `Mutex` while it lives, and lets it go meanwhile to wait. To do slow work without
/// it, the holder calls the mutex's own `unlock` and `lock` in turn, which the analysis follows.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  /// Lets the mutex go until `changed` is notified (or wakes spuriously), then holds it again.
  void wait(std::condition_variable& changed) { changed.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_MUTEX_H_
