#include "system_environment.h"

#include <chrono>

#include "file_track_sink.h"
#include "platform.h"
#include "write_scheduler.h"
#ifdef CHORDSIPHONATOR_HAVE_IO_URING
#include "uring_write_queue.h"
#endif

namespace chordsiphonator {

SystemEnvironment::SystemEnvironment()
    : console_(platform::makeStandardOutput()), errors_(platform::makeStandardError()) {}

OpenedArchive SystemEnvironment::openArchive(std::string_view name) {
  return platform::openArchive(name);
}

bool SystemEnvironment::errorsAreWatched() { return platform::standardErrorIsTerminal(); }

std::uint64_t SystemEnvironment::milliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string SystemEnvironment::describeError(int error) { return platform::describeError(error); }

std::unique_ptr<TrackSink> SystemEnvironment::openOutputFolder(std::string_view name,
                                                               const ArchiveReader& archive) {
  std::string folder = platform::prepareOutputFolder(name);
#ifdef CHORDSIPHONATOR_HAVE_IO_URING
  // The kernel copies one write while the tool scans on: the bytes must stay where they lie
  // (mapped), and the copy needs a processor of its own, or it only takes turns with the scan.
  if (archive.keepsBlocks() && platform::usableProcessors() > 1) {
    if (auto queue = UringWriteQueue::open(WriteScheduler::kLargestInFlight)) {
      return std::make_unique<WriteScheduler>(std::move(folder), archive.identity(),
                                              std::move(queue));
    }
  }
#endif
  return std::make_unique<FileTrackSink>(std::move(folder), archive.identity());
}

}  // namespace chordsiphonator
