// The real track files in a scratch folder: a track gets its name in one step, over whatever had
// it, never through a link and never over the archive; temporary files are the tool's own.

#include "system_track_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive_file.h"
#include "memory_sink.h"
#include "scratch_folder.h"
#include "stray_sweep.h"
#include "temporary_name.h"
#include "this_process.h"
#include "track_file.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

// The system's error number for a name that leads nowhere: ENOENT, ERROR_FILE_NOT_FOUND.
#ifdef _WIN32
constexpr int kNoSuchFileError = 2;
#else
constexpr int kNoSuchFileError = ENOENT;
#endif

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
    return SystemTrackFiles((folder_ / "MUSIC").string(), archive_, platform::randomBits);
  }

  // A track of `bytes` made the way the folder allows (`anonymous` or under a temporary name),
  // then kept as `name`; `kNoArchive` when the folder has no anonymous files.
  Kept makeAndKeep(SystemTrackFiles& files, bool anonymous, const std::string& name,
                   const std::string& bytes, InTheWay inTheWay = InTheWay::kReplaced) {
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
    const Kept kept = file.keep(name, bytes.size(), inTheWay);
    EXPECT_FALSE(file.isOpen()) << "kept, yet still on its way";
    return kept;
  }

  // Sweeps MUSIC as a run does at its start.
  void sweep() const {
    sweepStrays(*platform::sweptFolder((folder_ / "MUSIC").string()), archive_);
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

// A track cut short by a failure takes a free name, and never one that holds a track.
TEST_P(KeepTest, GivesACutShortTrackOnlyAFreeName) {
  SystemTrackFiles tracks = files();
  write("MUSIC/music02.wav", "RIFFa whole track of an earlier run");
  const Kept free =
      makeAndKeep(tracks, GetParam().anonymous, "music01.wav", "RIFFcut", InTheWay::kStays);
  if (free.outcome == Outcome::kNoArchive) GTEST_SKIP() << "no anonymous files in this folder";
  EXPECT_EQ(free.outcome, Outcome::kOk);
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFcut");
  const Kept taken =
      makeAndKeep(tracks, GetParam().anonymous, "music02.wav", "RIFFcut", InTheWay::kStays);
  EXPECT_EQ(taken.outcome, Outcome::kCannotCreate);
  EXPECT_EQ(read("MUSIC/music02.wav"), "RIFFa whole track of an earlier run");
  EXPECT_EQ(strays(), std::vector<std::string>{});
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

// Only what runs left under their temporary names goes: today's names and earlier versions',
// plain files only. Not a player's file that looks like one, not a link named like them (nor
// what it leads to), not a folder, not the archive, and not the file of a live run.
TEST_F(SystemTrackFilesTest, RemovesOnlyStrayTemporaryFiles) {
  const std::vector<std::string> strays = {temporaryName("music01.wav", 1, 0xfeed),
                                           ".chordsiphonator-1-music02.wav",
                                           ".chordsiphonator-12-7"};
  for (const std::string& stray : strays) write(fs::path("MUSIC") / stray, "cut off");
  const std::vector<std::string> players = {".player-notes", ".chordsiphonator-7-notes.txt",
                                            ".chordsiphonator-12-x", "music01.wav"};
  for (const std::string& own : players) write(fs::path("MUSIC") / own, "mine");
  const std::string folder = temporaryName("music04.wav", 2, 1);
  fs::create_directory(folder_ / "MUSIC" / folder);
  const std::string link = temporaryName("music02.wav", 3, 2);
  std::error_code error;
  fs::create_symlink(folder_ / "MUSIC" / "music01.wav", folder_ / "MUSIC" / link, error);
  const bool symlinks = !error;
  const std::string archiveLink = temporaryName("music03.wav", 4, 3);
  fs::create_hard_link(folder_ / "music.res", folder_ / "MUSIC" / archiveLink, error);
  const bool hardLinks = !error;
  // Another run's file on its way, which it holds open.
  SystemTrackFiles live = files();
  TrackFile onItsWay;
  ASSERT_EQ(TrackFile::makeTemporary(live, "music05.wav", onItsWay), Outcome::kOk);
  const std::vector<std::string> liveNames = this->strays();
  sweep();
  for (const std::string& stray : strays) {
    EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / stray)) << stray;
  }
  for (const std::string& own : players) EXPECT_EQ(read(fs::path("MUSIC") / own), "mine") << own;
  EXPECT_TRUE(fs::is_directory(folder_ / "MUSIC" / folder));
  if (symlinks) {
    EXPECT_TRUE(fs::is_symlink(folder_ / "MUSIC" / link));
  }
  if (hardLinks) {
    EXPECT_TRUE(fs::exists(folder_ / "MUSIC" / archiveLink));
  }
  EXPECT_EQ(read("music.res"), "RIFFarchive");
  std::size_t liveFound = 0;
  for (const std::string& name : liveNames) {
    if (name.ends_with("-music05.wav")) {
      ++liveFound;
      EXPECT_TRUE(fs::exists(folder_ / "MUSIC" / name)) << "a live run's file was swept";
    }
  }
  EXPECT_EQ(liveFound, 1u);
  std::size_t landed = 0;
  EXPECT_EQ(live.writeAt(onItsWay.file(), testing::bytesOf("RIFFlive"), 0, landed), Outcome::kOk);
  EXPECT_EQ(onItsWay.keep("music05.wav", 8, InTheWay::kReplaced).outcome, Outcome::kOk);
  EXPECT_EQ(read("MUSIC/music05.wav"), "RIFFlive");
}

// A FIFO at a temporary name is no file a run made: it stays, and the sweep does not wait for a
// writer to open it.
// Fails where the sweep takes any file it can open, not only a regular one.
TEST_F(SystemTrackFilesTest, LeavesAFifoUnderATemporaryName) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes no FIFO in a folder";
#else
  const fs::path fifo = folder_ / "MUSIC" / temporaryName("music01.wav", 1, 0xf1f0);
  if (::mkfifo(fifo.c_str(), 0666) != 0) {
    GTEST_SKIP() << "no FIFO here: " << std::strerror(errno);
  }
  const std::string stray = temporaryName("music02.wav", 1, 0xf1f1);
  write(fs::path("MUSIC") / stray, "cut off");
  sweep();
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / stray));
#endif
}

// Random parts that come as 7, 9, then 8.
std::uint64_t sevenNineThenEight() noexcept {
  static std::atomic<int> calls{0};
  constexpr std::uint64_t kParts[] = {7, 9, 8};
  return kParts[std::min(calls++, 2)];
}

// Temporary names that something has already (a folder, a player's file) are left as they are,
// and the file is made under another.
TEST_F(SystemTrackFilesTest, MakesAFileUnderAnotherNameWhereItsTemporaryNameIsTaken) {
  const fs::path music = folder_ / "MUSIC";
  const unsigned long process = platform::processId();
  fs::create_directory(music / temporaryName("music01.wav", process, 7));
  write(fs::path("MUSIC") / temporaryName("music01.wav", process, 9), "mine");
  SystemTrackFiles tracks(music.string(), archive_, sevenNineThenEight);
  TrackFile file;
  ASSERT_EQ(TrackFile::makeTemporary(tracks, "music01.wav", file), Outcome::kOk);
  EXPECT_TRUE(fs::exists(music / temporaryName("music01.wav", process, 8)));
  std::size_t landed = 0;
  ASSERT_EQ(tracks.writeAt(file.file(), testing::bytesOf("RIFFnew"), 0, landed), Outcome::kOk);
  EXPECT_EQ(file.keep("music01.wav", 7, InTheWay::kReplaced).outcome, Outcome::kOk);
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFnew");
  EXPECT_TRUE(fs::is_directory(music / temporaryName("music01.wav", process, 7)));
  EXPECT_EQ(read(fs::path("MUSIC") / temporaryName("music01.wav", process, 9)), "mine");
  EXPECT_FALSE(fs::exists(music / temporaryName("music01.wav", process, 8)));
}

// A temporary file that another program took away is reported as gone, not as a bad file.
TEST_F(SystemTrackFilesTest, ATemporaryFileTakenAwayIsReportedAsGone) {
  SystemTrackFiles tracks = files();
  TrackFile file;
  ASSERT_EQ(TrackFile::makeTemporary(tracks, "music01.wav", file), Outcome::kOk);
  std::size_t landed = 0;
  ASSERT_EQ(tracks.writeAt(file.file(), testing::bytesOf("RIFFgone"), 0, landed), Outcome::kOk);
  const std::vector<std::string> made = strays();
  ASSERT_EQ(made.size(), 1u);
  std::error_code error;
  fs::remove(folder_ / "MUSIC" / made.front(), error);
  if (error) GTEST_SKIP() << "this system keeps an open file's name: " << error.message();
  const Kept kept = file.keep("music01.wav", 8, InTheWay::kReplaced);
  EXPECT_EQ(kept.outcome, Outcome::kCannotCreate);
  EXPECT_EQ(kept.outcome.systemError(), kNoSuchFileError);
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / "music01.wav"));
}

}  // namespace
}  // namespace chordsiphonator
