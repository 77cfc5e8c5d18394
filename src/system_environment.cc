#include "system_environment.h"

#include "file_track_sink.h"
#include "platform.h"
#include "write_scheduler.h"
#ifdef CHORDSIPHONATOR_HAVE_IO_URING
#include "uring_write_queue.h"
#endif

namespace chordsiphonator {

SystemEnvironment::SystemEnvironment() : console_(platform::makeStandardOutput()) {}

std::unique_ptr<ArchiveReader> SystemEnvironment::openArchive(std::string_view name) {
  return platform::openArchive(name);
}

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
