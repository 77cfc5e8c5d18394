// Runs the built tool on awkward folders and archives: links where folders and tracks should
// be, long stretches without a tag, and tags that straddle the reader's block boundaries.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive_reader.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::tracksAt;

constexpr std::size_t kBlock = ArchiveReader::kBlockSize;

class HostileInputTest : public testing::ScratchFolderTest {
 protected:
  // Runs the tool in the folder and checks that it reports success.
  void runExpectingSuccess() {
    const testing::ProcessResult result =
        testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.ends_with(testing::onConsole("Extracting in progress... Done!\n")))
        << result.output;
  }
};

const std::string kTwoTracks = "..RIFFoneRIFFtwo";
const std::vector<std::string> kTwoTracksCut = {"RIFFoneRIFF", "RIFFtwo"};

TEST_F(HostileInputTest, AMusicLinkToAFolderTakesTheTracks) {
  if (!testing::kSymlinksWork) GTEST_SKIP() << testing::kNoSymlinks;
  fs::create_directories(folder_ / "store/tracks");
  fs::create_directory_symlink("store/tracks", folder_ / "MUSIC");
  write("music.res", kTwoTracks);
  runExpectingSuccess();
  EXPECT_TRUE(fs::is_symlink(folder_ / "MUSIC"));
  EXPECT_EQ(tracksIn("store/tracks"), kTwoTracksCut);
  EXPECT_EQ(list(), (std::vector<std::string>{"MUSIC", "music.res", "store"}));
}

TEST_F(HostileInputTest, ADanglingMusicLinkSendsTheTracksNextToTheArchive) {
  if (!testing::kSymlinksWork) GTEST_SKIP() << testing::kNoSymlinks;
  fs::create_symlink("nowhere", folder_ / "MUSIC");
  write("music.res", kTwoTracks);
  runExpectingSuccess();
  EXPECT_EQ(tracksIn(""), kTwoTracksCut);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "MUSIC")));
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
}

// Another run in the same folder, started a moment later over an earlier run's tracks, and
// files that only look like a run's temporary ones: both runs finish with every track whole,
// and the look-alikes stay. Under Wine too, where a run's files on their way are held open
// against deletion.
TEST_F(HostileInputTest, TwoRunsInOneFolderBothFinishAndLeaveLookAlikes) {
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 8, .bytesPerTrack = 1 << 20, .seed = 21});
  const std::vector<std::string> expected =
      tracksAt(testing::asString(archive), archive.trackOffsets);
  write("music.res", testing::asString(archive));
  const std::vector<std::string> lookAlikes = {".chordsiphonator-7-notes.txt",
                                               ".chordsiphonator-12-x"};
  for (int run = 0; run < 4; ++run) {
    fs::remove_all(folder_ / "MUSIC");
    fs::create_directory(folder_ / "MUSIC");
    for (std::size_t k = 0; k < expected.size(); ++k) {
      write(fs::path("MUSIC") / testing::trackFileName(k + 1), "RIFFearlier");
    }
    for (const std::string& name : lookAlikes) write(fs::path("MUSIC") / name, "mine");
    testing::ProcessResult first;
    std::thread started(
        [&] { first = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(run * 3));
    const testing::ProcessResult second =
        testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
    started.join();
    EXPECT_EQ(first.status, 0) << "run " << run << ", the first: " << first.errors;
    EXPECT_EQ(second.status, 0) << "run " << run << ", the second: " << second.errors;
    EXPECT_EQ(tracksIn("MUSIC"), expected) << "run " << run;
    for (const std::string& name : lookAlikes) {
      EXPECT_EQ(read(fs::path("MUSIC") / name), "mine") << name;
    }
    EXPECT_EQ(list("MUSIC").size(), expected.size() + lookAlikes.size()) << "files left over";
  }
}

// Something that has a track's name before the run, and what must not change through it.
struct TakenNameCase {
  const char* what;
  std::function<void(const fs::path& folder)> arrange;
  bool symbolic;  // needs a symbolic link
};

void PrintTo(const TakenNameCase& c, std::ostream* out) { *out << c.what; }

class TakenNameTest : public HostileInputTest,
                      public ::testing::WithParamInterface<TakenNameCase> {};

// A track is a new file in place of whatever had its name: a link is replaced, never followed,
// and no file outside the tracks changes.
TEST_P(TakenNameTest, IsReplacedAndNothingElseChanges) {
  const TakenNameCase& c = GetParam();
  if (c.symbolic && !testing::kSymlinksWork) GTEST_SKIP() << testing::kNoSymlinks;
  fs::create_directory(folder_ / "MUSIC");
  fs::create_directory(folder_ / "elsewhere");
  write("outside.wav", "keep");
  c.arrange(folder_);
  write("music.res", kTwoTracks);
  runExpectingSuccess();
  EXPECT_EQ(tracksIn("MUSIC"), kTwoTracksCut);
  EXPECT_FALSE(fs::is_symlink(folder_ / "MUSIC/music02.wav"));
  EXPECT_EQ(read("outside.wav"), "keep");
  EXPECT_TRUE(list("elsewhere").empty());
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakenNameTest,
    ::testing::Values(
        TakenNameCase{"a_symbolic_link_to_a_file_elsewhere",
                      [](const fs::path& folder) {
                        fs::create_symlink("../outside.wav", folder / "MUSIC/music02.wav");
                      },
                      true},
        TakenNameCase{"a_hard_link_to_a_file_elsewhere",
                      [](const fs::path& folder) {
                        fs::create_hard_link(folder / "outside.wav", folder / "MUSIC/music02.wav");
                      },
                      false},
        TakenNameCase{"a_hard_link_to_the_track_before",
                      [](const fs::path& folder) {
                        std::ofstream(folder / "MUSIC/music01.wav") << "stale";
                        fs::create_hard_link(folder / "MUSIC/music01.wav",
                                             folder / "MUSIC/music02.wav");
                      },
                      false},
        TakenNameCase{"a_symbolic_link_to_a_folder",
                      [](const fs::path& folder) {
                        fs::create_directory_symlink("../elsewhere", folder / "MUSIC/music02.wav");
                      },
                      true},
        TakenNameCase{"a_dangling_symbolic_link",
                      [](const fs::path& folder) {
                        fs::create_symlink("../nowhere", folder / "MUSIC/music02.wav");
                      },
                      true}),
    [](const auto& info) { return std::string(info.param.what); });

struct ArchiveCase {
  std::string what;
  std::string archive;
  std::vector<std::uint64_t> tags;  // where the recognised tags start
};

void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.what; }

// `pattern` repeated up to `size` bytes.
std::string repeated(std::string_view pattern, std::size_t size) {
  std::string out;
  out.reserve(size + pattern.size());
  while (out.size() < size) out.append(pattern);
  out.resize(size);
  return out;
}

// Near misses of the tag, over and over: none of them, nor two in a row, make a "RIFF".
constexpr std::string_view kNearMisses = "RIFRRIRIFxRIF-RRRIFRI";

std::vector<ArchiveCase> unusualArchives() {
  std::vector<ArchiveCase> cases = {
      {"exactly_one_tag", "RIFF", {}},
      {"one_tag_and_a_byte", "RIFF!", {0}},
      {"three_blocks_of_near_misses", repeated(kNearMisses, 3 * kBlock + 17), {}},
      {"a_tag_after_two_blocks_of_R", std::string(2 * kBlock, 'R') + "IFFdata", {2 * kBlock - 1}},
      {"a_tag_between_long_runs",
       repeated(kNearMisses, 5 * kBlock / 2) + "RIFF" + std::string(kBlock, 'R') + "x",
       {5 * kBlock / 2}},
  };
  // Two blocks exactly, and the span the mapped reader keeps before letting pages go; the second
  // tag starts `before` bytes ahead of the boundary.
  for (const auto& [unit, block] :
       {std::pair<std::string, std::size_t>{"block", kBlock}, {"kept_span", 4 * kBlock}}) {
    for (std::size_t before = 0; before <= 4; ++before) {
      std::string archive = "RIFF" + std::string(2 * block - 4, 'a');
      archive.replace(block - before, 4, "RIFF");
      cases.push_back({"tag_" + std::to_string(before) + "_bytes_before_the_" + unit + "_boundary",
                       archive,
                       {0, block - before}});
    }
    std::string endsInATag = "RIFF" + std::string(2 * block - 8, 'a') + "RIFF";
    cases.push_back({"two_" + unit + "s_ending_in_a_tag", endsInATag, {0}});
  }
  return cases;
}

class UnusualArchiveTest : public HostileInputTest,
                           public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(UnusualArchiveTest, CutsAtTheRecognisedTags) {
  const ArchiveCase& c = GetParam();
  write("music.res", c.archive);
  runExpectingSuccess();
  const std::vector<std::string> expected = tracksAt(c.archive, c.tags);
  const std::vector<std::string> found = tracksIn("MUSIC");
  EXPECT_EQ(list("MUSIC").size(), expected.size());
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_TRUE(found[k] == expected[k]) << "track " << k + 1 << ": " << found[k].size()
                                         << " bytes instead of " << expected[k].size();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusualArchiveTest, ::testing::ValuesIn(unusualArchives()),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace chordsiphonator
