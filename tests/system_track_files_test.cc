// The real track files in a scratch folder: a track gets its name in one step, over whatever had
// it, never through a link and never over the archive; temporary files are the tool's own.

#include "system_track_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive_file.h"
#include "memory_sink.h"
#include "scratch_folder.h"
#include "temporary_name.h"
#include "track_file.h"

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
  // then kept as `name`; `kNoArchive` when the folder has no anonymous files.
  Kept makeAndKeep(SystemTrackFiles& files, bool anonymous, const std::string& name,
                   const std::string& bytes) {
    TrackFile file;
    if (anonymous) {
      const std::optional<Outcome> created = TrackFile::makeAnonymous(files, file);
      if (!created) return {Outcome::kNoArchive};  // none here: the caller skips
      EXPECT_EQ(*created, Outcome::kOk);
    } else {
      EXPECT_EQ(TrackFile::makeTemporary(files, name, file), Outcome::kOk);
    }
    std::size_t landed = 0;
    EXPECT_EQ(files.writeAt(file.file(), testing::bytesOf(bytes), 0, landed), Outcome::kOk);
    const Kept kept = file.keep(name, bytes.size());
    EXPECT_FALSE(file.isOpen()) << "kept, yet still on its way";
    return kept;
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
    const Kept kept = makeAndKeep(tracks, GetParam().anonymous, name, "RIFFnew");
    if (kept.outcome == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
    EXPECT_EQ(kept.outcome, Outcome::kOk) << name;
    EXPECT_EQ(kept.fallback, Fallback::kNone) << name << ": linking was refused";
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
  const Kept kept = makeAndKeep(tracks, GetParam().anonymous, "music01.wav", "RIFFnew");
  if (kept.outcome == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
  EXPECT_EQ(kept.outcome, Outcome::kCannotCreate);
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
  const Kept kept = makeAndKeep(tracks, GetParam().anonymous, "music01.wav", "RIFFnew");
  if (kept.outcome == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
  EXPECT_EQ(kept.outcome, Outcome::kOk);
  EXPECT_FALSE(fs::is_symlink(folder_ / "MUSIC" / "music01.wav"));
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFnew");
  EXPECT_EQ(read("elsewhere.txt"), "the player's own");
}

INSTANTIATE_TEST_SUITE_P(Ways, KeepTest,
                         ::testing::Values(KeepCase{"anonymous", true},
                                           KeepCase{"temporary_name", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A track that is not kept vanishes, its temporary name too: discarded, or let go while it was
// neither kept nor discarded.
TEST_F(SystemTrackFilesTest, ATrackNotKeptLeavesNothing) {
  SystemTrackFiles tracks = files();
  for (const bool discarded : {true, false}) {
    {
      TrackFile file;
      ASSERT_EQ(TrackFile::makeTemporary(tracks, "music01.wav", file), Outcome::kOk);
      EXPECT_EQ(strays().size(), 1u) << "the temporary name is hidden and the tool's own";
      if (discarded) file.discard();
    }
    EXPECT_EQ(list("MUSIC"), std::vector<std::string>{}) << (discarded ? "discarded" : "let go");
  }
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
  files().removeStrayTemporaries();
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
