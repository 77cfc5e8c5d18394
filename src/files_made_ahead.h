#ifndef CHORDSIPHONATOR_FILES_MADE_AHEAD_H_
#define CHORDSIPHONATOR_FILES_MADE_AHEAD_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "track_files.h"

namespace chordsiphonator {

/// Track files that keep anonymous files made ahead for the next tracks: with tracks of a few
/// kilobytes, making a file costs as much as writing it, and idle writers make them while the
/// scan goes on. Safe from several threads.
class FilesMadeAhead final : public TrackFiles {
 public:
  explicit FilesMadeAhead(std::unique_ptr<TrackFiles> files);
  /// Discards the files made ahead: they vanish.
  ~FilesMadeAhead() override;

  void keepAhead(unsigned count) override;
  bool makeOneAhead() override;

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
  std::unique_ptr<TrackFiles> files_;
  std::mutex mutex_;
  std::condition_variable made_;  // a file being made is done
  std::vector<platform::File> ready_;
  unsigned wanted_ = 0;
  unsigned beingMade_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_FILES_MADE_AHEAD_H_
