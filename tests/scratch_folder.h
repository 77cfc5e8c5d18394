#ifndef CHORDSIPHONATOR_TESTS_SCRATCH_FOLDER_H_
#define CHORDSIPHONATOR_TESTS_SCRATCH_FOLDER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <random>
#else
#include <stdlib.h>  // mkdtemp
#endif

#include "synthetic_archive.h"

namespace chordsiphonator::testing {

/// Whether tests can create symbolic links: Windows lets only privileged programs, Wine none.
#ifdef _WIN32
inline constexpr bool kSymlinksWork = false;
#else
inline constexpr bool kSymlinksWork = true;
#endif
inline constexpr const char* kNoSymlinks =
    "needs a symbolic link, which Windows tests cannot create";

/// Creates a new empty folder in the temporary folder (TMPDIR) whose name starts with
/// `prefix`, unique even among test programs running at once; empty when that fails.
inline std::filesystem::path makeUniqueFolder(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // No mkdtemp here: random names until one is created anew.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / (prefix + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) return folder;
  }
  return {};
#else
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
#endif
}

/// The name of track `k`, from 1.
inline std::string trackFileName(std::size_t k) {
  return std::string("music") + (k < 10 ? "0" : "") + std::to_string(k) + ".wav";
}

/// A fixture that gives each test an empty folder of its own, removed when the test ends.
class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("chordsiphonator-") + test->test_suite_name() + "-" + test->name() + "-";
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = makeUniqueFolder(name);
    ASSERT_FALSE(folder_.empty()) << "cannot create a scratch folder in "
                                  << std::filesystem::temp_directory_path();
  }

  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  /// Removes everything in the folder, keeping the folder.
  void clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::filesystem::remove_all(entry.path());
    }
  }

  /// Writes `bytes` to `name`, relative to the folder.
  void write(const std::filesystem::path& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  /// The contents of `name`, relative to the folder; empty when it cannot be read.
  std::string read(const std::filesystem::path& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  /// The names in `sub` (relative to the folder), sorted.
  std::vector<std::string> list(const std::filesystem::path& sub = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / sub)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// The name of track `k`, from 1.
  static std::string trackName(std::size_t k) { return trackFileName(k); }

  /// The contents of music01.wav, music02.wav, ... in `sub`, up to the first one missing.
  std::vector<std::string> tracksIn(const std::filesystem::path& sub) const {
    std::vector<std::string> tracks;
    for (std::size_t k = 1; std::filesystem::exists(folder_ / sub / trackName(k)); ++k) {
      tracks.push_back(read(sub / trackName(k)));
    }
    return tracks;
  }

  std::filesystem::path folder_;
};

/// The archive's bytes as a string.
inline std::string asString(const synthetic::Archive& archive) {
  return {archive.bytes.begin(), archive.bytes.end()};
}

/// The tracks of `archive` when its recognised tags are exactly at `tagOffsets`: each from its
/// tag up to and including the next tag, the last to the end; views into `archive`.
inline std::vector<std::string_view> trackViewsAt(std::string_view archive,
                                                  const std::vector<std::uint64_t>& tagOffsets) {
  std::vector<std::string_view> tracks;
  for (std::size_t k = 0; k < tagOffsets.size(); ++k) {
    const std::size_t end = k + 1 < tagOffsets.size() ? tagOffsets[k + 1] + 4 : archive.size();
    tracks.push_back(archive.substr(tagOffsets[k], end - tagOffsets[k]));
  }
  return tracks;
}

/// `trackViewsAt`'s tracks as strings of their own.
inline std::vector<std::string> tracksAt(const std::string& archive,
                                         const std::vector<std::uint64_t>& tagOffsets) {
  const std::vector<std::string_view> views = trackViewsAt(archive, tagOffsets);
  return {views.begin(), views.end()};
}

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_SCRATCH_FOLDER_H_
