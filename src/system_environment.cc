#include "system_environment.h"

#include "platform.h"

namespace chordsiphonator {

SystemEnvironment::SystemEnvironment() : console_(platform::makeStandardOutput()) {}

std::unique_ptr<ArchiveReader> SystemEnvironment::openArchive(std::string_view name) {
  return platform::openArchive(name);
}

std::unique_ptr<TrackSink> SystemEnvironment::openOutputFolder(std::string_view name,
                                                               const ArchiveReader& archive) {
  return platform::openTrackSink(platform::prepareOutputFolder(name), archive);
}

}  // namespace chordsiphonator
