#include "system_environment.h"

#include "file_archive.h"
#include "file_track_sink.h"
#include "platform.h"

namespace chordsiphonator {

SystemEnvironment::SystemEnvironment() : console_(platform::makeStandardOutput()) {}

std::unique_ptr<ByteSource> SystemEnvironment::openArchive(std::string_view name) {
  platform::File file = platform::openArchive(name);
  if (!file.isOpen()) return nullptr;
  archive_ = platform::identify(file);
  return makeArchiveSource(std::move(file));
}

std::unique_ptr<TrackSink> SystemEnvironment::openOutputFolder(std::string_view name) {
  return std::make_unique<FileTrackSink>(platform::prepareOutputFolder(name),
                                         FileTrackSink::kDefaultBufferSize, archive_);
}

}  // namespace chordsiphonator
