// What Windows leaves under the tracks' names when a run is ended at any moment, or a player
// holds a track open: only whole tracks, never a name lost. The file functions are stopped at
// each of their steps in a process of the tests' own (file_steps) and ended there; the built
// tool is ended at moments spread over its run, and run beside a player holding a track.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_file.h"
#include "expected_console.h"
#include "file_identity.h"
#include "file_steps-win32.h"
#include "memory_sink.h"
#include "owned_handle-win32.h"
#include "scratch_folder.h"
#include "stray_sweep.h"
#include "synthetic_archive.h"
#include "system_error.h"
#include "system_track_files.h"
#include "temporary_name.h"
#include "this_process.h"
#include "tool_process.h"
#include "track_file.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

using testing::OwnedHandle;

/// Starts `program` with `arguments` in `folder`, its standard output into `output` (none: the
/// null device); the process's handle, not open when it could not be started.
OwnedHandle startProcess(const fs::path& program, const std::vector<std::wstring>& arguments,
                         const fs::path& folder, HANDLE output = nullptr) {
  const std::wstring application = fs::absolute(program).wstring();
  std::wstring commandLine = L"\"" + application + L"\"";
  for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle nowhere(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nowhere.get();
  startup.hStdOutput = output != nullptr ? output : nowhere.get();
  startup.hStdError = nowhere.get();
  PROCESS_INFORMATION started{};
  const std::wstring workingFolder = fs::absolute(folder).wstring();
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingFolder.c_str(), &startup, &started)) {
    return OwnedHandle();
  }
  ::CloseHandle(started.hThread);
  return OwnedHandle(started.hProcess);
}

/// Ends `process` as Task Manager does, and waits until the system has closed its handles.
void terminate(const OwnedHandle& process) {
  ::TerminateProcess(process.get(), 1);
  ::WaitForSingleObject(process.get(), INFINITE);
}

/// A started process, ended when this goes (its files must close before its folder goes).
class Started : public OwnedHandle {
 public:
  explicit Started(OwnedHandle&& process) : OwnedHandle(process.release()) {}
  ~Started() {
    if (isOpen()) terminate(*this);
  }
};

DWORD exitCodeOf(const OwnedHandle& process) {
  DWORD code = 0;
  ::WaitForSingleObject(process.get(), INFINITE);
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

class TrackNamesTest : public testing::ScratchFolderTest {
 protected:
  /// The names in MUSIC that are no temporary names, and the contents of those that are.
  void look(std::vector<std::string>& names, std::vector<std::string>& strays) const {
    for (const std::string& name : list("MUSIC")) {
      if (isTemporaryName(name)) {
        strays.push_back(read(fs::path("MUSIC") / name));
      } else {
        names.push_back(name);
      }
    }
  }

  /// Writes `tracks` into MUSIC as music01.wav, music02.wav, ...
  void writeTracks(const std::vector<std::string>& tracks) const {
    fs::create_directories(folder_ / "MUSIC");
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      write(fs::path("MUSIC") / trackName(k + 1), tracks[k]);
    }
  }
};

// ---- The file functions ended at each step ----

/// What the folder may hold after a process is ended at a step: music03.wav's old or new
/// bytes, and the strays left under temporary names (their contents).
enum class Track { kOld, kNew };

struct StepCase {
  const char* kind;  // how file_steps makes the file
  const char* step;  // where it is ended
  Track track;
  bool strayLeft;   // one stray is left (removed by the next run)
  bool strayWhole;  // and it holds the whole new track (otherwise nothing)
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.kind << "_" << c.step; }

class KillPointTest : public TrackNamesTest, public ::testing::WithParamInterface<StepCase> {};

constexpr std::size_t kNewBytes = 300000;

/// Runs file_steps on MUSIC of `folder` with `arguments` after it, as `child`, until it names
/// the step it has come to: that name; "" when it ended first.
std::string startFileSteps(const fs::path& folder, const std::vector<std::wstring>& arguments,
                           std::optional<Started>& child) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0) ||
      !::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    return "";
  }
  std::vector<std::wstring> line = {(fs::absolute(folder) / "MUSIC").wstring()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  child.emplace(startProcess(CHORDSIPHONATOR_FILE_STEPS, line, folder, writeEnd.get()));
  writeEnd.reset();  // so that the read ends when the child does
  std::string said;
  char byte = 0;
  DWORD count = 0;
  while (::ReadFile(readEnd.get(), &byte, 1, &count, nullptr) && count == 1 && byte != '\n') {
    if (byte != '\r') said += byte;
  }
  return said;
}

// The old track stays whole until the new one has its name; a stray is left only between the
// file's creation and its mark, or between the mark's clearing and the rename, and goes with
// the next run's removal of strays.
TEST_P(KillPointTest, LeavesTheOldTrackOrTheNewOneWhole) {
  const StepCase& c = GetParam();
  const std::string old = "RIFF" + std::string(5000, 'o');
  writeTracks({"RIFFone", "RIFFtwo", old});
  std::optional<Started> child;
  // The child names its step once it is there, then waits for good.
  const std::string said = startFileSteps(
      folder_, {fs::path(c.kind).wstring(), fs::path(c.step).wstring(), std::to_wstring(kNewBytes)},
      child);
  ASSERT_TRUE(child->isOpen());
  if (said.empty()) {
    const DWORD code = exitCodeOf(*child);
    if (code == 3) GTEST_SKIP() << "this folder's file system keeps no deletion mark";
    FAIL() << "file_steps ended with " << code << " before " << c.step;
  }
  ASSERT_EQ(said, c.step);
  terminate(*child);

  std::vector<std::string> names, strays;
  look(names, strays);
  EXPECT_EQ(names, (std::vector<std::string>{"music01.wav", "music02.wav", "music03.wav"}));
  EXPECT_EQ(read("MUSIC/music03.wav"), c.track == Track::kOld ? old : std::string(kNewBytes, 'n'));
  std::vector<std::string> expectedStrays;
  if (c.strayLeft) expectedStrays.push_back(c.strayWhole ? std::string(kNewBytes, 'n') : "");
  EXPECT_EQ(strays, expectedStrays);

  sweepStrays(*platform::sweptFolder((fs::absolute(folder_) / "MUSIC").string()), FileIdentity{});
  EXPECT_EQ(list("MUSIC"), (std::vector<std::string>{"music01.wav", "music02.wav", "music03.wav"}))
      << "a stray was left by the next run";
  EXPECT_EQ(read("MUSIC/music03.wav"), c.track == Track::kOld ? old : std::string(kNewBytes, 'n'));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KillPointTest,
    ::testing::Values(StepCase{"anonymous", "created", Track::kOld, true, false},
                      StepCase{"anonymous", "marked", Track::kOld, false, false},
                      StepCase{"anonymous", "written", Track::kOld, false, false},
                      StepCase{"anonymous", "flushed", Track::kOld, false, false},
                      StepCase{"anonymous", "cleared", Track::kOld, true, true},
                      StepCase{"anonymous", "renamed", Track::kNew, false, false},
                      StepCase{"anonymous", "closed", Track::kNew, false, false},
                      StepCase{"temporary", "created", Track::kOld, true, false},
                      StepCase{"temporary", "written", Track::kOld, true, true},
                      StepCase{"temporary", "flushed", Track::kOld, true, true},
                      StepCase{"temporary", "renamed", Track::kNew, false, false},
                      StepCase{"temporary", "closed", Track::kNew, false, false}),
    [](const auto& info) {
      return std::string(info.param.kind) + "_" + std::string(info.param.step);
    });

struct InterruptCase {
  const char* step;  // where the interrupt comes
  Track track;       // what music03.wav holds after it
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.step; }

class InterruptTest : public TrackNamesTest, public ::testing::WithParamInterface<InterruptCase> {};

// Ctrl+C ends the process only once the file has left the steps that would leave it behind:
// never a stray, at any step.
TEST_P(InterruptTest, LeavesNoStrayAtAnyStep) {
  const InterruptCase& c = GetParam();
  const std::string old = "RIFF" + std::string(5000, 'o');
  writeTracks({"RIFFone", "RIFFtwo", old});
  std::optional<Started> child;
  const std::string said = startFileSteps(
      folder_, {L"anonymous", fs::path(c.step).wstring(), std::to_wstring(kNewBytes), L"interrupt"},
      child);
  ASSERT_TRUE(child->isOpen());
  const DWORD code = exitCodeOf(*child);
  if (said.empty() && code == 3) GTEST_SKIP() << "this folder's file system keeps no deletion mark";
  ASSERT_EQ(said, c.step) << "file_steps ended with " << code;
  EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));

  EXPECT_EQ(list("MUSIC"), (std::vector<std::string>{"music01.wav", "music02.wav", "music03.wav"}));
  EXPECT_EQ(read("MUSIC/music03.wav"), c.track == Track::kOld ? old : std::string(kNewBytes, 'n'));
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptTest,
                         ::testing::Values(InterruptCase{"created", Track::kOld},
                                           InterruptCase{"marked", Track::kOld},
                                           InterruptCase{"cleared", Track::kNew},
                                           InterruptCase{"renamed", Track::kNew}),
                         [](const auto& info) { return std::string(info.param.step); });

// A run removes what earlier runs left under temporary names: plain files of that pattern
// only, never a folder, another name, or the archive under such a name.
TEST_F(TrackNamesTest, StraysOfEarlierRunsGoAndNothingElse) {
  writeTracks({"RIFFone"});
  write("music.res", "..RIFFone");
  write("MUSIC/.chordsiphonator-12-music02.wav", "RIFFcut");
  write("MUSIC/.chordsiphonator-4000-7", "");
  write("MUSIC/.chordsiphonator-x-music02.wav", "not of the pattern");
  write("MUSIC/.chordsiphonator-12-", "not of the pattern");
  fs::create_directory(folder_ / "MUSIC/.chordsiphonator-12-folder");
  ASSERT_TRUE(::CreateHardLinkW((folder_ / "MUSIC/.chordsiphonator-13-music03.wav").c_str(),
                                (folder_ / "music.res").c_str(), nullptr));
  const OpenedArchive archive =
      platform::openArchive((fs::absolute(folder_) / "music.res").string());
  ASSERT_NE(archive.reader, nullptr);

  sweepStrays(*platform::sweptFolder((fs::absolute(folder_) / "MUSIC").string()),
              archive.reader->identity());
  EXPECT_EQ(list("MUSIC"),
            (std::vector<std::string>{".chordsiphonator-12-", ".chordsiphonator-12-folder",
                                      ".chordsiphonator-13-music03.wav",
                                      ".chordsiphonator-x-music02.wav", "music01.wav"}));
  EXPECT_EQ(read("MUSIC/.chordsiphonator-13-music03.wav"), "..RIFFone");
}

// ---- The steps in their order ----

struct StepOrderCase {
  const char* what;
  bool anonymous;
  bool overAnOlderTrack;
  InTheWay inTheWay;
  std::vector<platform::FileStep> steps;
};

void PrintTo(const StepOrderCase& c, std::ostream* out) { *out << c.what; }

// The steps one thread's file has come to, as the track files tell them.
std::vector<platform::FileStep> stepsTaken;

void recordStep(platform::FileStep step) { stepsTaken.push_back(step); }

class StepOrderTest : public TrackNamesTest, public ::testing::WithParamInterface<StepOrderCase> {
 protected:
  void TearDown() override {
    platform::observeFileSteps(nullptr);
    TrackNamesTest::TearDown();
  }
};

// A track reaches the disk before it replaces a file that has its name, and only then: a track
// at a free name, or one cut short, which never replaces, waits for no flush.
// Fails where a track replaces another without its bytes flushed to the disk first.
TEST_P(StepOrderTest, FlushesATrackOnlyBeforeItReplacesAnother) {
  const StepOrderCase& c = GetParam();
  fs::create_directories(folder_ / "MUSIC");
  if (c.overAnOlderTrack) write("MUSIC/music03.wav", "RIFFold");
  SystemTrackFiles files((fs::absolute(folder_) / "MUSIC").string(), FileIdentity{},
                         platform::randomBits);
  stepsTaken.clear();
  platform::observeFileSteps(recordStep);
  TrackFile file;
  if (c.anonymous) {
    const std::optional<Outcome> created = TrackFile::makeAnonymous(files, file);
    if (!created) GTEST_SKIP() << "this folder's file system keeps no deletion mark";
    ASSERT_EQ(*created, Outcome::kOk);
  } else {
    ASSERT_EQ(TrackFile::makeTemporary(files, "music03.wav", file), Outcome::kOk);
  }
  std::size_t landed = 0;
  const std::string bytes = "RIFFnew";
  ASSERT_EQ(files.writeAt(file.file(), testing::bytesOf(bytes), 0, landed), Outcome::kOk);
  const Kept kept = file.keep("music03.wav", bytes.size(), c.inTheWay);
  platform::observeFileSteps(nullptr);
  EXPECT_EQ(kept.outcome, Outcome::kOk);
  EXPECT_EQ(read("MUSIC/music03.wav"), bytes);
  EXPECT_EQ(stepsTaken, c.steps);
}

using enum platform::FileStep;

INSTANTIATE_TEST_SUITE_P(Ways, StepOrderTest,
                         ::testing::Values(StepOrderCase{"anonymous_over_an_older_track",
                                                         true,
                                                         true,
                                                         InTheWay::kReplaced,
                                                         {kCreated, kMarked, kFlushed, kCleared,
                                                          kRenamed}},
                                           StepOrderCase{"anonymous_at_a_free_name",
                                                         true,
                                                         false,
                                                         InTheWay::kReplaced,
                                                         {kCreated, kMarked, kCleared, kRenamed}},
                                           StepOrderCase{"anonymous_cut_short_at_a_free_name",
                                                         true,
                                                         false,
                                                         InTheWay::kStays,
                                                         {kCreated, kMarked, kCleared, kRenamed}},
                                           StepOrderCase{"temporary_over_an_older_track",
                                                         false,
                                                         true,
                                                         InTheWay::kReplaced,
                                                         {kCreated, kFlushed, kCleared, kRenamed}},
                                           StepOrderCase{"temporary_at_a_free_name",
                                                         false,
                                                         false,
                                                         InTheWay::kReplaced,
                                                         {kCreated, kCleared, kRenamed}}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- The tool ended at moments spread over its run ----

// Over an earlier run of more tracks, each name holds the earlier run's track or this run's,
// whole, the new ones first; a complete run then leaves exactly the expected names.
TEST_F(TrackNamesTest, TheToolEndedAtAnyMomentLeavesOnlyWholeTracksUnderNames) {
  const synthetic::Archive earlierArchive =
      synthetic::makeArchive({.tracks = 40, .bytesPerTrack = 1 << 20, .seed = 7});
  const synthetic::Archive freshArchive =
      synthetic::makeArchive({.tracks = 30, .bytesPerTrack = 1 << 20, .seed = 8});
  const std::string archive = testing::asString(freshArchive);
  const std::vector<std::string> earlier =
      testing::tracksAt(testing::asString(earlierArchive), earlierArchive.trackOffsets);
  const std::vector<std::string> fresh = testing::tracksAt(archive, freshArchive.trackOffsets);
  write("music.res", archive);

  // How long a whole run takes here, for moments spread over it.
  writeTracks(earlier);
  const auto start = std::chrono::steady_clock::now();
  const Started whole(startProcess(CHORDSIPHONATOR_TOOL, {}, folder_));
  ASSERT_TRUE(whole.isOpen());
  ASSERT_EQ(exitCodeOf(whole), 0u);
  const auto runTime = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  constexpr int kMoments = 10;
  int cutShort = 0;
  for (int moment = 0; moment < kMoments; ++moment) {
    SCOPED_TRACE("ended at " + std::to_string(moment + 1) + "/" + std::to_string(kMoments + 1) +
                 " of " + std::to_string(runTime.count()) + " ms");
    fs::remove_all(folder_ / "MUSIC");
    writeTracks(earlier);
    const Started tool(startProcess(CHORDSIPHONATOR_TOOL, {}, folder_));
    ASSERT_TRUE(tool.isOpen());
    ::Sleep(static_cast<DWORD>(runTime.count() * (moment + 1) / (kMoments + 1)));
    if (::WaitForSingleObject(tool.get(), 0) == WAIT_TIMEOUT) ++cutShort;
    terminate(tool);

    std::vector<std::string> names, strays;
    look(names, strays);
    EXPECT_LE(strays.size(), 1u);
    ASSERT_EQ(names.size(), earlier.size()) << "a name is missing";
    std::size_t replaced = 0;
    for (std::size_t k = 0; k < earlier.size(); ++k) {
      const std::string track = read(fs::path("MUSIC") / trackName(k + 1));
      if (k < fresh.size() && track == fresh[k] && replaced == k) {
        ++replaced;
      } else {
        EXPECT_EQ(track, earlier[k]) << trackName(k + 1) << " is neither track, or out of order";
      }
    }
  }
  EXPECT_GT(cutShort, 0) << "every run was over before it was ended";

  const auto result = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> expected = fresh;
  expected.insert(expected.end(), earlier.begin() + fresh.size(), earlier.end());
  EXPECT_EQ(tracksIn("MUSIC"), expected);
  std::vector<std::string> names, strays;
  look(names, strays);
  EXPECT_EQ(names.size(), earlier.size());
  EXPECT_TRUE(strays.empty()) << "the complete run left " << strays.size() << " strays";
}

// ---- A player holding a track ----

struct ShareCase {
  const char* what;
  DWORD share;
};

void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.what; }

class HeldTrackTest : public TrackNamesTest, public ::testing::WithParamInterface<ShareCase> {};

// Windows replaces no file another program holds open, whatever it shares (nor does Wine): the
// run stops at the held track, which stays whole, and names it with Windows' reason. Where a
// system does replace it, the player goes on reading the old bytes and the name holds the new
// track. Either way the track is there once the player lets go, and a run then replaces it.
TEST_P(HeldTrackTest, StaysWholeOrIsReplacedWhole) {
  const std::string archive = "..RIFFoneRIFFtwoRIFFthreeRIFFfourRIFFfive";
  const std::vector<std::string> fresh = {"RIFFoneRIFF", "RIFFtwoRIFF", "RIFFthreeRIFF",
                                          "RIFFfourRIFF", "RIFFfive"};
  const std::vector<std::string> earlier = {"RIFF1", "RIFF2", "RIFF3 old", "RIFF4", "RIFF5"};
  writeTracks(earlier);
  write("music.res", archive);
  OwnedHandle player(::CreateFileW((folder_ / "MUSIC" / "music03.wav").c_str(), GENERIC_READ,
                                   GetParam().share, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(player.isOpen());

  const auto result = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  char held[16] = {};
  DWORD count = 0;
  ASSERT_TRUE(::ReadFile(player.get(), held, sizeof held, &count, nullptr));
  EXPECT_EQ(std::string(held, count), earlier[2]) << "the player's track changed under it";
  player.reset();

  std::vector<std::string> names, strays;
  look(names, strays);
  EXPECT_TRUE(strays.empty());
  if (result.status == 0) {
    EXPECT_EQ(tracksIn("MUSIC"), fresh);
  } else {
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.ends_with(
        testing::onConsole("\nDestination file can not be created. Terminating...\n")))
        << result.output;
    const std::string file = "MUSIC\\music03.wav";
    EXPECT_TRUE(result.errors ==
                    testing::failureReason(file, platform::describeError(ERROR_ACCESS_DENIED)) ||
                result.errors ==
                    testing::failureReason(file, platform::describeError(ERROR_SHARING_VIOLATION)))
        << result.errors;
    EXPECT_EQ(tracksIn("MUSIC"),
              (std::vector<std::string>{fresh[0], fresh[1], earlier[2], earlier[3], earlier[4]}));
  }

  const auto again = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(tracksIn("MUSIC"), fresh);
}

INSTANTIATE_TEST_SUITE_P(
    ShareModes, HeldTrackTest,
    ::testing::Values(ShareCase{"none", 0}, ShareCase{"read", FILE_SHARE_READ},
                      ShareCase{"read_write", FILE_SHARE_READ | FILE_SHARE_WRITE},
                      ShareCase{"read_delete", FILE_SHARE_READ | FILE_SHARE_DELETE}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
