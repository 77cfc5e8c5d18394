// The real track files in a scratch folder: a track gets its name in one step, over whatever had
// it, never through a link and never over the archive; temporary files are the tool's own.

#include "system_track_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "memory_sink.h"
#include "platform.h"
#include "scratch_folder.h"
#include "temporary_name.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

class SystemTrackFilesTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    write("music.res", "RIFFarchive");
    fs::create_directory(folder_ / "MUSIC");
    const OpenedArchive opened = platform::openArchive((folder_ / "music.res").string());
    ASSERT_NE(opened.reader, nullptr);
    archive_ = opened.reader->identity();
  }

  SystemTrackFiles files() const {
    return SystemTrackFiles((folder_ / "MUSIC").string(), archive_);
  }

  // A track of `bytes` made the way the folder allows (`anonymous` or under a temporary name),
  // then kept as `name`.
  Outcome makeAndKeep(SystemTrackFiles& files, bool anonymous, const std::string& name,
                      const std::string& bytes, bool& copied) {
    platform::File file;
    if (anonymous) {
      const std::optional<Outcome> created = files.createAnonymous(file);
      if (!created) return Outcome::kNoArchive;  // none here: the caller skips
      EXPECT_EQ(*created, Outcome::kOk);
    } else {
      EXPECT_EQ(files.createTemporary(name, file), Outcome::kOk);
    }
    std::size_t landed = 0;
    EXPECT_EQ(files.writeAt(file, testing::bytesOf(bytes), 0, landed), Outcome::kOk);
    return files.keep(file, name, bytes.size(), copied);
  }

  // The names in MUSIC other than the tracks': temporary files left behind.
  std::vector<std::string> strays() const {
    std::vector<std::string> found;
    for (const std::string& name : list("MUSIC")) {
      if (isTemporaryName(name)) found.push_back(name);
    }
    return found;
  }

  FileIdentity archive_;
};

struct KeepCase {
  const char* what;
  bool anonymous;
};

class KeepTest : public SystemTrackFilesTest, public ::testing::WithParamInterface<KeepCase> {};

// A free name, and an older track under it, both get the new track, by a link or a rename,
// without a copy and without a temporary file left.
TEST_P(KeepTest, GivesTheTrackItsNameOverAnOlderOne) {
  SystemTrackFiles tracks = files();
  write("MUSIC/music02.wav", "an older, longer track of an earlier run");
  for (const char* name : {"music01.wav", "music02.wav"}) {
    bool copied = false;
    const Outcome kept = makeAndKeep(tracks, GetParam().anonymous, name, "RIFFnew", copied);
    if (kept == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
    EXPECT_EQ(kept, Outcome::kOk) << name;
    EXPECT_FALSE(copied) << name << ": linking was refused";
    EXPECT_EQ(read(fs::path("MUSIC") / name), "RIFFnew") << name;
  }
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

// A name that leads to the archive is refused, and both keep what they had.
TEST_P(KeepTest, RefusesANameThatIsTheArchive) {
  std::error_code error;
  fs::create_hard_link(folder_ / "music.res", folder_ / "MUSIC" / "music01.wav", error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  SystemTrackFiles tracks = files();
  bool copied = false;
  const Outcome kept = makeAndKeep(tracks, GetParam().anonymous, "music01.wav", "RIFFnew", copied);
  if (kept == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
  EXPECT_EQ(kept, Outcome::kCannotCreate);
  EXPECT_EQ(read("music.res"), "RIFFarchive");
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFarchive");
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

// A link in a track's place is replaced, never written through.
TEST_P(KeepTest, ReplacesALinkWithoutWritingThroughIt) {
  write("elsewhere.txt", "the player's own");
  std::error_code error;
  fs::create_symlink(folder_ / "elsewhere.txt", folder_ / "MUSIC" / "music01.wav", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  SystemTrackFiles tracks = files();
  bool copied = false;
  const Outcome kept = makeAndKeep(tracks, GetParam().anonymous, "music01.wav", "RIFFnew", copied);
  if (kept == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
  EXPECT_EQ(kept, Outcome::kOk);
  EXPECT_FALSE(fs::is_symlink(folder_ / "MUSIC" / "music01.wav"));
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFnew");
  EXPECT_EQ(read("elsewhere.txt"), "the player's own");
}

INSTANTIATE_TEST_SUITE_P(Ways, KeepTest,
                         ::testing::Values(KeepCase{"anonymous", true},
                                           KeepCase{"temporary_name", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A track that is not kept vanishes, its temporary name too.
TEST_F(SystemTrackFilesTest, ADiscardedTrackLeavesNothing) {
  SystemTrackFiles tracks = files();
  platform::File file;
  ASSERT_EQ(tracks.createTemporary("music01.wav", file), Outcome::kOk);
  EXPECT_EQ(strays().size(), 1u) << "the temporary name is hidden and the tool's own";
  tracks.discard(file, "music01.wav");
  EXPECT_EQ(list("MUSIC"), std::vector<std::string>{});
}

// Only the tool's own temporary files go: not a player's hidden file, not a link named like
// them (nor what it leads to), not a folder, not the archive.
TEST_F(SystemTrackFilesTest, RemovesOnlyStrayTemporaryFiles) {
  const std::string stray = temporaryName("music01.wav", 1);
  write(fs::path("MUSIC") / stray, "cut off");
  write("MUSIC/.player-notes", "mine");
  write("MUSIC/music01.wav", "RIFFolder");
  fs::create_directory(folder_ / "MUSIC" / temporaryName("folder", 2));
  std::error_code error;
  fs::create_symlink(folder_ / "MUSIC" / "music01.wav",
                     folder_ / "MUSIC" / temporaryName("music02.wav", 3), error);
  const bool symlinks = !error;
  fs::create_hard_link(folder_ / "music.res", folder_ / "MUSIC" / temporaryName("music03.wav", 4),
                       error);
  const bool hardLinks = !error;
  platform::removeStrayTemporaries((folder_ / "MUSIC").string(), archive_);
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / stray));
  EXPECT_EQ(read("MUSIC/.player-notes"), "mine");
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFolder");
  EXPECT_TRUE(fs::is_directory(folder_ / "MUSIC" / temporaryName("folder", 2)));
  if (symlinks) {
    EXPECT_TRUE(fs::is_symlink(folder_ / "MUSIC" / temporaryName("music02.wav", 3)));
  }
  if (hardLinks) {
    EXPECT_TRUE(fs::exists(folder_ / "MUSIC" / temporaryName("music03.wav", 4)));
  }
  EXPECT_EQ(read("music.res"), "RIFFarchive");
}

}  // namespace
}  // namespace chordsiphonator
