// Runs the built tool under conditions only POSIX systems set up this way: as an unprivileged
// user against a read-only output folder or an unreadable archive; with pipes, sockets and
// devices where files should be; with its output closed or full, under a file-size limit; and
// interrupted by SIGINT in the middle of a pass.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected_console.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "tool_process.h"
#include "unprivileged_launcher.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::tracksAt;

using testing::Launcher;
using testing::letEveryoneIn;
using testing::unprivilegedLauncher;

// Far beyond any run here: only a run that waits for something that never comes reaches it.
constexpr std::chrono::seconds kWaitBound{60};

const std::string kNoArchiveLine = "\nNo MUSIC.RES found. Terminating...\n";

struct ReadOnlyCase {
  const char* what;
  std::size_t writableTracks;  // track files that exist, writable, before the run
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.what; }

class ReadOnlyFolderTest : public testing::ScratchFolderTest,
                           public ::testing::WithParamInterface<ReadOnlyCase> {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_ / "MUSIC", fs::perms::owner_all, fs::perm_options::add, ignored);
    ScratchFolderTest::TearDown();
  }
};

TEST_P(ReadOnlyFolderTest, CannotCreateTheFirstTrackAndChangesNoFileInIt) {
  const Launcher unprivileged = unprivilegedLauncher();
  if (unprivileged.command.empty()) GTEST_SKIP() << unprivileged.whyNot;
  const std::vector<std::string>& launcher = unprivileged.command;
  const ReadOnlyCase& c = GetParam();
  letEveryoneIn(folder_);
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 4, .bytesPerTrack = 30000, .seed = 9});
  write("music.res", asString(archive));
  fs::create_directory(folder_ / "MUSIC");
  for (std::size_t k = 1; k <= c.writableTracks; ++k) {
    write(fs::path("MUSIC") / trackName(k), "stale");
    fs::permissions(folder_ / "MUSIC" / trackName(k),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  }
  fs::permissions(folder_ / "MUSIC", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);

  const std::vector<std::string> arguments(launcher.begin() + 1, launcher.end());
  const testing::ProcessResult result = testing::runProcess(launcher[0], folder_, arguments, "C");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.output.ends_with(
      "Extracting in progress... \nDestination file can not be created. Terminating...\n"))
      << result.output;
  // The lines that show the way on follow (the end-to-end cases spell them out).
  EXPECT_TRUE(result.errors.starts_with("chordsiphonator: MUSIC/music01.wav: Permission denied\n"))
      << result.errors;
  // A track is a new file in place of the old one, which a read-only folder refuses.
  EXPECT_EQ(tracksIn("MUSIC"), std::vector<std::string>(c.writableTracks, "stale"));
  EXPECT_EQ(list("MUSIC").size(), c.writableTracks);
  EXPECT_EQ(read("music.res"), asString(archive));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFolderTest,
                         ::testing::Values(ReadOnlyCase{"empty_folder", 0},
                                           ReadOnlyCase{"two_writable_tracks_in_it", 2}),
                         [](const auto& info) { return std::string(info.param.what); });

// Makes a FIFO at `path`.
void makeFifo(const fs::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path << ": " << std::strerror(errno);
}

// Leaves a Unix socket's file at `path`, as a server that has bound it does. It is bound in a
// folder of a short name, for the length limit of socket addresses, and moved to `path`.
void makeSocket(const fs::path& path) {
  const fs::path shortFolder = testing::makeUniqueFolder("cs-");
  ASSERT_FALSE(shortFolder.empty());
  const fs::path bound = shortFolder / "s";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(bound.string().size(), sizeof address.sun_path) << "TMPDIR is too deep for a socket";
  std::strcpy(address.sun_path, bound.c_str());
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  const int result = ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(server);
  ASSERT_EQ(result, 0) << bound << ": " << std::strerror(error);
  fs::rename(bound, path);
  fs::remove(shortFolder);
  ASSERT_TRUE(fs::is_socket(path));
}

// An archive named `name` whose one track, "RIFF" and its name, tells which variant was cut.
void writeNamedArchive(const fs::path& folder, const std::string& name) {
  std::ofstream(folder / name, std::ios::binary) << "..RIFF" << name;
}

struct ArchiveKindCase {
  const char* what;
  std::function<void(const fs::path& folder)> arrange;
  const char* cutFrom;        // the variant the tool must cut; nullptr: none counts, none is there
  const char* reason;         // when none counts: what standard error says of which name
  bool unprivileged = false;  // the arrangement relies on permissions, which bind root not
  const char* needs = nullptr;  // a system file the arrangement links to
};

void PrintTo(const ArchiveKindCase& c, std::ostream* out) { *out << c.what; }

class ArchiveKindTest : public testing::ScratchFolderTest,
                        public ::testing::WithParamInterface<ArchiveKindCase> {};

// Only a regular file is an archive; anything else under one of its names is passed over at
// once, and the next variant in order (the exact name, then byte order) is tried.
TEST_P(ArchiveKindTest, CutsFirstRegularReadableVariantWithoutWaiting) {
  const ArchiveKindCase& c = GetParam();
  if (c.needs != nullptr && !fs::exists(c.needs)) {
    GTEST_SKIP() << "needs " << c.needs << ", which this system lacks";
  }
  std::vector<std::string> launcher = {CHORDSIPHONATOR_TOOL};
  if (c.unprivileged) {
    const Launcher unprivileged = unprivilegedLauncher();
    if (unprivileged.command.empty()) GTEST_SKIP() << unprivileged.whyNot;
    launcher = unprivileged.command;
    letEveryoneIn(folder_);
  }
  c.arrange(folder_);
  if (HasFatalFailure()) return;
  const std::vector<std::string> before = list();

  testing::ProcessOptions options;
  options.timeLimit = kWaitBound;
  const std::vector<std::string> arguments(launcher.begin() + 1, launcher.end());
  const testing::ProcessResult result =
      testing::runProcess(launcher[0], folder_, arguments, options);
  ASSERT_FALSE(result.timedOut) << "the tool waited on the arrangement";
  if (c.cutFrom == nullptr) {
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.ends_with("\xD9\n" + kNoArchiveLine)) << result.output;
    EXPECT_EQ(result.errors, std::string("chordsiphonator: ") + c.reason + "\n");
    EXPECT_EQ(list(), before) << "something was created";
  } else {
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.ends_with("Extracting in progress... Done!\n")) << result.output;
    EXPECT_EQ(tracksIn("MUSIC"), std::vector<std::string>{std::string("RIFF") + c.cutFrom});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveKindTest,
    ::testing::Values(
        ArchiveKindCase{"a_fifo_without_a_writer",
                        [](const fs::path& folder) { makeFifo(folder / "music.res"); }, nullptr,
                        "music.res: not a regular file"},
        ArchiveKindCase{"a_socket",
                        [](const fs::path& folder) { makeSocket(folder / "music.res"); }, nullptr,
                        "music.res: No such device or address"},
        ArchiveKindCase{
            "a_link_to_an_endless_device",
            [](const fs::path& folder) { fs::create_symlink("/dev/zero", folder / "music.res"); },
            nullptr, "music.res: not a regular file", false, "/dev/zero"},
        ArchiveKindCase{
            "a_link_to_an_empty_device",
            [](const fs::path& folder) { fs::create_symlink("/dev/null", folder / "music.res"); },
            nullptr, "music.res: not a regular file", false, "/dev/null"},
        ArchiveKindCase{"a_fifo_in_another_letter_case",
                        [](const fs::path& folder) { makeFifo(folder / "MUSIC.RES"); }, nullptr,
                        "MUSIC.RES: not a regular file"},
        ArchiveKindCase{"fifos_under_every_name",
                        [](const fs::path& folder) {
                          for (const char* name : {"music.res", "MUSIC.RES", "Music.res"}) {
                            makeFifo(folder / name);
                          }
                        },
                        nullptr, "music.res: not a regular file"},
        ArchiveKindCase{"an_unreadable_file_alone_in_other_case",
                        [](const fs::path& folder) {
                          writeNamedArchive(folder, "Music.RES");
                          fs::permissions(folder / "Music.RES", fs::perms::none);
                        },
                        nullptr, "Music.RES: Permission denied", true},
        ArchiveKindCase{"a_fifo_under_the_exact_name",
                        [](const fs::path& folder) {
                          makeFifo(folder / "music.res");
                          writeNamedArchive(folder, "MUSIC.RES");
                        },
                        "MUSIC.RES", nullptr},
        ArchiveKindCase{"a_device_first_in_byte_order",
                        [](const fs::path& folder) {
                          fs::create_symlink("/dev/zero", folder / "MUSIC.RES");
                          writeNamedArchive(folder, "Music.res");
                        },
                        "Music.res", nullptr, false, "/dev/zero"},
        ArchiveKindCase{"an_unreadable_file_first_in_byte_order",
                        [](const fs::path& folder) {
                          writeNamedArchive(folder, "MUSIC.RES");
                          fs::permissions(folder / "MUSIC.RES", fs::perms::none);
                          writeNamedArchive(folder, "Music.res");
                          fs::permissions(folder / "Music.res", fs::perms::all);
                        },
                        "Music.res", nullptr, true},
        ArchiveKindCase{"an_unreadable_file_under_the_exact_name",
                        [](const fs::path& folder) {
                          writeNamedArchive(folder, "music.res");
                          fs::permissions(folder / "music.res", fs::perms::none);
                          writeNamedArchive(folder, "MUSIC.RES");
                          fs::permissions(folder / "MUSIC.RES", fs::perms::all);
                        },
                        "MUSIC.RES", nullptr, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Four tracks: two of a few bytes, one larger than the file-size limit below, one of a few.
const std::string kMixedTracks = "RIFFoneRIFFtwoRIFF" + std::string(300000, '3') + "RIFFfour";
constexpr std::uint64_t kFileSizeLimit = 64 << 10;

struct DestinationCase {
  const char* what;
  std::function<void(const fs::path& music)> arrange;
  int replaced;  // the track the arrangement stands in for; 0: none
  int failsAt;   // the track the run fails in; 0: it succeeds
  const char* message;
  std::optional<std::uint64_t> fileSizeLimit = std::nullopt;
  const char* needs = nullptr;  // a system file the arrangement links to
};

void PrintTo(const DestinationCase& c, std::ostream* out) { *out << c.what; }

class TrackDestinationTest : public testing::ScratchFolderTest,
                             public ::testing::WithParamInterface<DestinationCase> {};

// No track waits to be opened, a device takes or refuses the bytes as it does any write, and
// the file-size limit is a failed write, never a signal.
TEST_P(TrackDestinationTest, ReportsWhatTheDestinationDoesWithoutWaitingOrDying) {
  const DestinationCase& c = GetParam();
  if (c.needs != nullptr && !fs::exists(c.needs)) {
    GTEST_SKIP() << "needs " << c.needs << ", which this system lacks";
  }
  write("music.res", kMixedTracks);
  fs::create_directory(folder_ / "MUSIC");
  c.arrange(folder_ / "MUSIC");
  if (HasFatalFailure()) return;
  testing::ProcessOptions options;
  options.timeLimit = kWaitBound;
  options.fileSizeLimit = c.fileSizeLimit;
  const testing::ProcessResult result =
      testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, options);
  ASSERT_FALSE(result.timedOut) << "the tool waited on a track";
  EXPECT_EQ(result.signal, 0);
  const std::string ending =
      c.message != nullptr ? std::string("\n") + c.message + " Terminating...\n" : "Done!\n";
  EXPECT_EQ(result.status, c.message != nullptr ? 1 : 0);
  EXPECT_TRUE(result.output.ends_with("Extracting in progress... " + ending)) << result.output;
  const std::vector<std::string> expected = tracksAt(kMixedTracks, {0, 7, 14, 300018});
  const int lastWhole = c.failsAt != 0 ? c.failsAt - 1 : static_cast<int>(expected.size());
  for (int k = 1; k <= lastWhole; ++k) {
    if (k == c.replaced) continue;
    EXPECT_EQ(read(fs::path("MUSIC") / trackName(k)), expected[k - 1]) << "track " << k;
  }
  if (c.failsAt != 0) {
    EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / trackName(c.failsAt + 1)))
        << "the run went on past the fault";
  }
}

constexpr const char* kCannotWrite = "Destination file can not be written.";

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackDestinationTest,
    ::testing::Values(
        // What has a track's name is replaced by a new file, never opened: nothing waits.
        DestinationCase{"a_fifo_is_replaced",
                        [](const fs::path& music) { makeFifo(music / "music02.wav"); }, 0, 0,
                        nullptr},
        DestinationCase{
            "a_link_to_a_device_is_replaced",
            [](const fs::path& music) { fs::create_symlink("/dev/full", music / "music02.wav"); },
            0, 0, nullptr, std::nullopt, "/dev/full"},
        // A few bytes stay in the writer's buffer until the track is closed.
        DestinationCase{"a_size_limit_below_a_short_track", [](const fs::path&) {}, 0, 1,
                        kCannotWrite, 5},
        DestinationCase{"a_file_size_limit_below_a_track", [](const fs::path&) {}, 0, 3,
                        kCannotWrite, kFileSizeLimit}),
    [](const auto& info) { return std::string(info.param.what); });

struct ClosedOutputCase {
  const char* what;
  std::size_t bytesRead;  // of the output, before the pipe is closed
  bool sizeLimited;       // the file-size limit refuses the first track
};

void PrintTo(const ClosedOutputCase& c, std::ostream* out) { *out << c.what; }

class ClosedOutputTest : public testing::ScratchFolderTest,
                         public ::testing::WithParamInterface<ClosedOutputCase> {};

// `chordsiphonator | true` or `| head -c 1`: the console has gone, the extraction goes on and
// ends with the status it earned.
TEST_P(ClosedOutputTest, ExtractsEveryTrackAndEndsWithTheStatusTheRunEarned) {
  const ClosedOutputCase& c = GetParam();
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 5, .bytesPerTrack = 20000, .seed = 5});
  const std::vector<std::string> expected = tracksAt(asString(archive), archive.trackOffsets);
  write("music.res", asString(archive));
  fs::create_directory(folder_ / "MUSIC");
  testing::ProcessOptions options;
  if (c.sizeLimited) options.fileSizeLimit = 10000;
  options.timeLimit = kWaitBound;
  options.outputReadLimit = c.bytesRead;
  const testing::ProcessResult result =
      testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, options);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.status, c.sizeLimited ? 1 : 0);
  EXPECT_EQ(result.output.size(), c.bytesRead);
  const std::size_t whole = c.sizeLimited ? 0 : expected.size();
  for (std::size_t k = 0; k < whole; ++k) {
    EXPECT_TRUE(read(fs::path("MUSIC") / trackName(k + 1)) == expected[k])
        << "track " << k + 1 << " is not whole";
  }
  if (c.sizeLimited) {
    EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / trackName(2))) << "the run went on past the fault";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedOutputTest,
    ::testing::Values(ClosedOutputCase{"closed_before_the_start", 0, false},
                      ClosedOutputCase{"closed_after_the_first_byte", 1, false},
                      ClosedOutputCase{"closed_before_a_refused_write", 0, true}),
    [](const auto& info) { return std::string(info.param.what); });

// What /proc says of process `pid`: its command name and its state letter ('S': asleep in a
// system call); nullopt when /proc has no such process.
std::optional<std::pair<std::string, char>> processState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) {
    return std::nullopt;
  }
  return std::pair(line.substr(open + 1, close - open - 1), line[close + 2]);
}

class BannerTest : public testing::ScratchFolderTest {};

// With standard output full, the tool's first write waits: that write must be the banner, made
// before the archive is opened and the MUSIC folder created.
TEST_F(BannerTest, ReachesTheConsoleBeforeTheArchiveIsOpened) {
  if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "needs /proc to see the tool wait";
  write("music.res", "..RIFFone");
  bool waited = false, folderWhileWaiting = true;
  testing::ProcessOptions options;
  options.timeLimit = kWaitBound;
  options.startWithFullOutput = true;
  options.whileRunning = [&](int pid) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound / 2;
    while (!waited && std::chrono::steady_clock::now() < deadline) {
      const auto state = processState(pid);
      waited = state && state->first == CHORDSIPHONATOR_TOOL_PROCESS_NAME && state->second == 'S';
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    folderWhileWaiting = fs::exists(folder_ / "MUSIC");
  };
  const testing::ProcessResult result =
      testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, options);
  ASSERT_TRUE(waited) << "the tool never waited on its output";
  EXPECT_FALSE(folderWhileWaiting) << "the folder was made before the banner was shown";
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output.starts_with("\n\n\xDA\xC4")) << result.output;
  EXPECT_EQ(tracksIn("MUSIC"), std::vector<std::string>{"RIFFone"});
}

// A few small tracks, then large ones, so that the first tracks appear long before the end.
struct LargeArchive {
  std::string bytes;
  std::vector<std::uint64_t> tags;
};

const LargeArchive& largeArchive() {
  static const LargeArchive archive = [] {
    const synthetic::Archive small =
        synthetic::makeArchive({.tracks = 4, .bytesPerTrack = 2000, .seed = 1});
    const synthetic::Archive large =
        synthetic::makeArchive({.tracks = 16, .bytesPerTrack = 5 << 20, .seed = 2});
    LargeArchive out{asString(small) + asString(large), small.trackOffsets};
    for (std::uint64_t offset : large.trackOffsets) out.tags.push_back(small.bytes.size() + offset);
    return out;
  }();
  return archive;
}

class InterruptTest : public testing::ScratchFolderTest {
 protected:
  // Starts the tool in the folder with its output discarded; the child's id, or -1.
  pid_t start() {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const int null = ::open("/dev/null", O_WRONLY);
    if (::chdir(folder_.c_str()) != 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
      ::_exit(127);
    }
    ::execl(CHORDSIPHONATOR_TOOL, CHORDSIPHONATOR_TOOL, static_cast<char*>(nullptr));
    ::_exit(127);
  }

  static int wait(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
};

TEST_F(InterruptTest, LeavesWholeTracksAndOnePartialOneThatTheNextRunRewrites) {
  const LargeArchive& archive = largeArchive();
  const std::vector<std::string> expected = tracksAt(archive.bytes, archive.tags);
  write("music.res", archive.bytes);

  // The signal goes once the fourth track is open; should the pass already be over by then,
  // the attempt proves nothing and is made again.
  int status = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::remove_all(folder_ / "MUSIC");
    const pid_t child = start();
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(folder_ / "MUSIC" / trackName(4)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGINT);
    status = wait(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;

  const std::vector<std::string> found = tracksIn("MUSIC");
  EXPECT_EQ(list("MUSIC").size(), found.size()) << "only numbered tracks, with no gap";
  ASSERT_GE(found.size(), 4u);
  ASSERT_LT(found.size(), expected.size() + 1);
  for (std::size_t k = 0; k + 1 < found.size(); ++k) {
    EXPECT_TRUE(found[k] == expected[k]) << "track " << k + 1 << " is not whole";
  }
  const std::size_t last = found.size() - 1;
  EXPECT_TRUE(expected[last].starts_with(found[last]))
      << "the partial track " << last + 1 << " holds bytes that are not its own";

  const testing::ProcessResult rerun = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  EXPECT_EQ(rerun.status, 0);
  const std::vector<std::string> rewritten = tracksIn("MUSIC");
  ASSERT_EQ(rewritten.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_TRUE(rewritten[k] == expected[k]) << "track " << k + 1 << " after the rerun";
  }
}

// The lines a terminal shows after `text`: a carriage return goes back to the line's start, a
// backspace one column back, and what follows writes over what was there. Blanks at a line's
// end, and blank lines at the end, show nothing.
std::vector<std::string> screenOf(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : text) {
    std::string& line = lines.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      if (column >= line.size()) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct ProgressCase {
  const char* what;
  bool errorsToTerminal;  // standard error is the terminal, rather than a file
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.what; }

class TerminalProgressTest : public testing::ScratchFolderTest,
                             public ::testing::WithParamInterface<ProgressCase> {};

// The tool on a pseudo-terminal (util-linux's script), held up for more than a second in the
// middle of its pass, as a slow disk would: standard error shows how far it has come, and
// the screen at the end reads as it would have without it. Standard error that is a file gets
// not a byte of it.
TEST_P(TerminalProgressTest, LongPassProgressOnATerminalOnlyScreenAsItWas) {
  const ProgressCase& c = GetParam();
  if (!fs::exists("/usr/bin/script")) {
    GTEST_SKIP() << "needs script (util-linux's, Debian: bsdutils) for a pseudo-terminal";
  }
  // A gibibyte of hole before the one track: the pass has a thousand blocks to read.
  write("music.res", "");
  fs::resize_file(folder_ / "music.res", std::uintmax_t{1} << 30);
  std::ofstream(folder_ / "music.res", std::ios::binary | std::ios::app) << "RIFFlast";
  const std::string command = std::string("echo $$ >pid; exec '") + CHORDSIPHONATOR_TOOL + "'" +
                              (c.errorsToTerminal ? "" : " 2>errors");
  testing::ProcessOptions options;
  options.timeLimit = kWaitBound;
  bool heldUp = false;
  options.whileRunning = [&](int script) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound / 2;
    // The folder exists once the run has started, and its clock with it.
    while ((!fs::exists(folder_ / "MUSIC") || fs::file_size(folder_ / "pid") == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int tool = 0;
    std::ifstream(folder_ / "pid") >> tool;
    if (tool <= 0 || ::kill(tool, SIGSTOP) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // script stops itself when its child stops, and goes on only when it is continued too.
    heldUp = ::kill(tool, SIGCONT) == 0 && ::kill(script, SIGCONT) == 0;
  };
  const testing::ProcessResult result = testing::runProcess(
      "/bin/sh", folder_, {"-c", "exec /usr/bin/script -qec \"$0\" /dev/null </dev/null", command},
      options);
  ASSERT_FALSE(result.timedOut);
  ASSERT_TRUE(heldUp) << "the tool was not held up in its pass";
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(screenOf(result.output), screenOf(testing::passOutput("Done!\n")));
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFlast");
  if (c.errorsToTerminal) {
    EXPECT_NE(result.output.find("%\b"), std::string::npos) << "no progress shown";
  } else {
    EXPECT_EQ(result.output.find('%'), std::string::npos) << "progress where no one watches";
    EXPECT_EQ(read("errors"), "") << "progress in a file";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalProgressTest,
                         ::testing::Values(ProgressCase{"standard_error_on_the_terminal", true},
                                           ProgressCase{"standard_error_to_a_file", false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
