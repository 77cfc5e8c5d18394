// Runs the built tool in a temporary folder, as a player would.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "banner.h"
#include "cp437.h"
#include "string_console.h"
#include "synthetic_archive.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

const std::string kPassLines = "           \nExtracting in progress... ";

std::string banner() {
  testing::StringConsole console;
  printBanner(console);
  return console.text();
}

std::string successOutput() { return banner() + kPassLines + "Done!\n"; }

std::string failureOutput(const std::string& message) {
  return banner() + kPassLines + "\n" + message + " Terminating...\n";
}

// The tracks a correct cut of `archive` yields.
std::vector<std::string> expectedTracks(const synthetic::Archive& archive) {
  const std::string bytes(archive.bytes.begin(), archive.bytes.end());
  std::vector<std::string> tracks;
  const auto& offsets = archive.trackOffsets;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::size_t end = k + 1 < offsets.size() ? offsets[k + 1] + 4 : bytes.size();
    tracks.push_back(bytes.substr(offsets[k], end - offsets[k]));
  }
  return tracks;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("chordsiphonator-") + test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = fs::temp_directory_path() / name;
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  testing::ProcessResult run(const std::vector<std::string>& arguments = {},
                             const std::string& locale = "C") {
    return testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, arguments, locale);
  }

  void write(const fs::path& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  void write(const fs::path& name, const synthetic::Archive& archive) {
    write(name, std::string(archive.bytes.begin(), archive.bytes.end()));
  }

  std::string read(const fs::path& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The names in `sub` (a folder inside the test folder), sorted.
  std::vector<std::string> list(const fs::path& sub = {}) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / sub)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The contents of music01.wav, music02.wav, ... in `sub`, as many as there are.
  std::vector<std::string> tracksIn(const fs::path& sub) {
    std::vector<std::string> tracks;
    for (int k = 1; fs::exists(folder_ / sub / trackName(k)); ++k) {
      tracks.push_back(read(sub / trackName(k)));
    }
    return tracks;
  }

  static std::string trackName(int k) {
    return std::string("music") + (k < 10 ? "0" : "") + std::to_string(k) + ".wav";
  }

  fs::path folder_;
};

const synthetic::Archive& sampleArchive() {
  static const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 8, .bytesPerTrack = 40000, .seed = 3});
  return archive;
}

TEST_F(EndToEndTest, ExtractsEveryTrackIntoTheMusicFolder) {
  write("music.res", sampleArchive());
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  EXPECT_EQ(list(), (std::vector<std::string>{"MUSIC", "music.res"}));
  EXPECT_EQ(list("MUSIC").size(), 8u);
  EXPECT_EQ(tracksIn("MUSIC"), expectedTracks(sampleArchive()));
}

TEST_F(EndToEndTest, IgnoresArguments) {
  write("music.res", sampleArchive());
  const auto result = run({"--help", "other.res"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  EXPECT_EQ(tracksIn("MUSIC"), expectedTracks(sampleArchive()));
}

TEST_F(EndToEndTest, WithoutAnArchiveCreatesNothing) {
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner() + "\nNo MUSIC.RES found. Terminating...\n");
  EXPECT_TRUE(list().empty());
}

TEST_F(EndToEndTest, AFolderNamedLikeTheArchiveIsNoArchive) {
  fs::create_directory(folder_ / "music.res");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner() + "\nNo MUSIC.RES found. Terminating...\n");
  EXPECT_EQ(list(), std::vector<std::string>{"music.res"});
}

TEST_F(EndToEndTest, AnArchiveWithoutTracksGivesAnEmptyFolder) {
  for (const std::string archive : {"", "RIF RIFX no tag here RIFF"}) {
    fs::remove_all(folder_ / "MUSIC");
    write("music.res", archive);
    const auto result = run();
    EXPECT_EQ(result.status, 0) << archive;
    EXPECT_EQ(result.output, successOutput()) << archive;
    EXPECT_TRUE(fs::is_directory(folder_ / "MUSIC")) << archive;
    EXPECT_TRUE(list("MUSIC").empty()) << archive;
  }
}

TEST_F(EndToEndTest, RewritesTracksInAnExistingFolder) {
  fs::create_directory(folder_ / "MUSIC");
  write("MUSIC/music01.wav", std::string(100000, 'x'));
  write("MUSIC/notes.txt", "mine");
  write("music.res", "RIFFnew");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFnew");
  EXPECT_EQ(read("MUSIC/notes.txt"), "mine");
}

TEST_F(EndToEndTest, APlainFileNamedMusicSendsTracksNextToTheArchive) {
  write("MUSIC", "not a folder");
  write("music.res", "..RIFFoneRIFFtwo");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  EXPECT_EQ(read("MUSIC"), "not a folder");
  EXPECT_EQ(tracksIn(""), (std::vector<std::string>{"RIFFoneRIFF", "RIFFtwo"}));
}

TEST_F(EndToEndTest, FindsArchiveAndFolderInAnyLetterCase) {
  write("Music.res", "RIFFsecond in byte order");
  write("MUSIC.RES", "RIFFfirst in byte order");
  fs::create_directory(folder_ / "music");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  EXPECT_EQ(tracksIn("music"), std::vector<std::string>{"RIFFfirst in byte order"});
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC"));
}

TEST_F(EndToEndTest, DrawsTheFrameInUtf8UnderAUtf8Locale) {
  write("music.res", "");
  const auto result = run({}, "C.UTF-8");
  std::string expected;
  appendCp437AsUtf8(successOutput(), expected);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, expected);
  EXPECT_NE(result.output.find("\u250C\u2500\u2500"), std::string::npos);
}

struct FaultCase {
  const char* what;
  std::function<void(const fs::path& folder)> arrange;
  std::string message;
  std::size_t completeTracks;  // leading tracks that must be on disk, whole
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.what; }

class FaultTest : public EndToEndTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReportsTheFaultAndKeepsEarlierTracks) {
  const FaultCase& c = GetParam();
  write("music.res", sampleArchive());
  fs::create_directory(folder_ / "MUSIC");
  c.arrange(folder_);
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failureOutput(c.message));
  const auto expected = expectedTracks(sampleArchive());
  for (std::size_t k = 0; k < c.completeTracks; ++k) {
    EXPECT_EQ(read(fs::path("MUSIC") / trackName(static_cast<int>(k + 1))), expected[k])
        << "track " << k + 1;
  }
  const int afterTheFault = static_cast<int>(c.completeTracks) + 2;
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / trackName(afterTheFault)))
      << "the run went on past the fault";
  if (fs::is_regular_file(fs::symlink_status(folder_ / "music.res"))) {
    EXPECT_EQ(read("music.res"),
              std::string(sampleArchive().bytes.begin(), sampleArchive().bytes.end()))
        << "the archive changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTest,
    ::testing::Values(FaultCase{"create_fails",
                                [](const fs::path& folder) {
                                  fs::create_directory(folder / "MUSIC/music03.wav");
                                },
                                "Destination file can not be created.", 2},
                      FaultCase{"create_fails_for_the_first_track",
                                [](const fs::path& folder) {
                                  fs::create_directory(folder / "MUSIC/music01.wav");
                                },
                                "Destination file can not be created.", 0},
                      FaultCase{"create_fails_for_the_last_track",
                                [](const fs::path& folder) {
                                  fs::create_directory(folder / "MUSIC/music08.wav");
                                },
                                "Destination file can not be created.", 7},
                      FaultCase{"a_link_to_a_folder_in_place_of_a_track",
                                [](const fs::path& folder) {
                                  fs::create_directory(folder / "elsewhere");
                                  fs::create_directory_symlink("../elsewhere",
                                                               folder / "MUSIC/music05.wav");
                                },
                                "Destination file can not be created.", 4},
                      FaultCase{"a_track_linked_to_the_archive",
                                [](const fs::path& folder) {
                                  fs::create_symlink("../music.res", folder / "MUSIC/music01.wav");
                                },
                                "Destination file can not be created.", 0},
                      FaultCase{"a_track_that_is_a_second_name_of_the_archive",
                                [](const fs::path& folder) {
                                  fs::create_hard_link(folder / "music.res",
                                                       folder / "MUSIC/music03.wav");
                                },
                                "Destination file can not be created.", 2},
                      FaultCase{"disk_full_in_the_middle",
                                [](const fs::path& folder) {
                                  fs::create_symlink("/dev/full", folder / "MUSIC/music02.wav");
                                },
                                "Destination file can not be written.", 1},
                      FaultCase{"disk_full_in_the_last_track",
                                [](const fs::path& folder) {
                                  fs::create_symlink("/dev/full", folder / "MUSIC/music08.wav");
                                },
                                "Destination file can not be written.", 7},
                      FaultCase{"read_error",
                                [](const fs::path& folder) {
                                  fs::remove(folder / "music.res");
                                  fs::create_symlink("/proc/self/mem", folder / "music.res");
                                },
                                "MUSIC.RES can not be read.", 0}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
