#include "system_track_files.h"

#include <utility>

namespace chordsiphonator {

SystemTrackFiles::SystemTrackFiles(std::string folder, FileIdentity archive)
    : folder_(std::move(folder)), archive_(archive) {}

std::optional<Outcome> SystemTrackFiles::createAnonymous(platform::File& file) {
  return platform::createAnonymousFile(folder_, file);
}

Outcome SystemTrackFiles::createTemporary(std::string_view name, platform::File& file) {
  return platform::createTemporaryFile(folder_, name, file);
}

Outcome SystemTrackFiles::writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                                  std::size_t& landed) {
  return platform::writeAt(file, bytes, offset, landed);
}

Outcome SystemTrackFiles::truncate(const platform::File& file, std::uint64_t size) {
  return platform::truncateFile(file, size);
}

Outcome SystemTrackFiles::keep(platform::File& file, std::string_view name, std::uint64_t size,
                               bool& copied) {
  return platform::keepFile(file, folder_, name, archive_, size, copied);
}

void SystemTrackFiles::discard(platform::File& file, std::string_view name) {
  platform::discardFile(file, folder_, name);
}

std::string SystemTrackFiles::pathOf(std::string_view name) const {
  return platform::displayPath(folder_, name);
}

}  // namespace chordsiphonator
