#ifndef CHORDSIPHONATOR_SYSTEM_TRACK_FILES_H_
#define CHORDSIPHONATOR_SYSTEM_TRACK_FILES_H_

#include <string>

#include "file_identity.h"
#include "track_files.h"

namespace chordsiphonator {

/// The track files of one folder on the real system, none of them ever the file `archive`.
class SystemTrackFiles final : public TrackFiles {
 public:
  /// `folder` empty means the current folder.
  SystemTrackFiles(std::string folder, FileIdentity archive);

  std::optional<Outcome> createAnonymous(platform::File& file) override;
  Outcome createTemporary(std::string_view name, platform::File& file) override;
  Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                  std::size_t& landed) override;
  Outcome truncate(const platform::File& file, std::uint64_t size) override;
  Outcome keep(platform::File& file, std::string_view name, std::uint64_t size,
               bool& copied) override;
  void discard(platform::File& file, std::string_view name) override;
  std::string pathOf(std::string_view name) const override;

 private:
  std::string folder_;
  FileIdentity archive_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_SYSTEM_TRACK_FILES_H_
