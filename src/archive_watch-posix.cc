// The archive watched for writes through inotify, on Linux; other systems go without.

#include "archive_watch-posix.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "system_calls-posix.h"

#if __has_include(<sys/inotify.h>)
#include <sys/inotify.h>
#define CHORDSIPHONATOR_HAS_INOTIFY 1
#endif

namespace chordsiphonator::platform {

ArchiveWatch::ArchiveWatch(const File& archive) {
#ifdef CHORDSIPHONATOR_HAS_INOTIFY
  File events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events.isOpen()) return;
  // The open file itself rather than its name, which a new file renamed over it would take. A
  // write changes bytes; a change of mode or owner does not, and is not watched.
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor(archive));
  if (::inotify_add_watch(descriptor(events), path.c_str(), IN_MODIFY) < 0) return;
  events_ = std::move(events);
#else
  (void)archive;
#endif
}

bool ArchiveWatch::sawWrite() const {
  if (seen_.load()) return true;
  if (!events_.isOpen()) return false;
#ifdef CHORDSIPHONATOR_HAS_INOTIFY
  // Room for one event at least, whatever its name: reading any is enough to know.
  alignas(inotify_event) char events[sizeof(inotify_event) + 256];
  const ssize_t count =
      untilNotInterrupted([&] { return ::read(descriptor(events_), events, sizeof events); });
  if (count > 0) seen_.store(true);
#endif
  return seen_.load();
}

}  // namespace chordsiphonator::platform
