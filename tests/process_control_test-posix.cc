// Runs the built tool under conditions only POSIX systems set up this way: as an unprivileged
// user against a read-only output folder, and interrupted by SIGINT in the middle of a pass.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::tracksAt;

// The uid and gid an unprivileged run takes when the suite runs as root ("nobody").
constexpr const char* kNobody = "65534";

// How to run the tool as a user whom the folder's permissions bind: directly when the suite
// is not root, through setpriv when it is; empty when no way works here.
std::vector<std::string> unprivilegedLauncher() {
  if (::geteuid() != 0) return {CHORDSIPHONATOR_TOOL};
  for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (!fs::exists(setpriv)) continue;
    const std::vector<std::string> launcher = {setpriv, std::string("--reuid=") + kNobody,
                                               std::string("--regid=") + kNobody, "--clear-groups"};
    std::vector<std::string> probe(launcher.begin() + 1, launcher.end());
    probe.insert(probe.end(), {"/usr/bin/id", "-u"});
    if (testing::runProcess(setpriv, "/", probe, "C").output != std::string(kNobody) + "\n") {
      return {};
    }
    std::vector<std::string> withTool = launcher;
    withTool.push_back(CHORDSIPHONATOR_TOOL);
    return withTool;
  }
  return {};
}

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

TEST_P(ReadOnlyFolderTest, CannotCreateTheFirstNewTrack) {
  const std::vector<std::string> launcher = unprivilegedLauncher();
  if (launcher.empty()) GTEST_SKIP() << "running as root, and setpriv cannot drop privileges";
  const ReadOnlyCase& c = GetParam();
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 4, .bytesPerTrack = 30000, .seed = 9});
  const std::vector<std::string> expected = tracksAt(asString(archive), archive.trackOffsets);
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
  const std::vector<std::string> before(expected.begin(), expected.begin() + c.writableTracks);
  EXPECT_EQ(tracksIn("MUSIC"), before);
  EXPECT_EQ(list("MUSIC").size(), c.writableTracks);
  EXPECT_EQ(read("music.res"), asString(archive));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFolderTest,
                         ::testing::Values(ReadOnlyCase{"empty_folder", 0},
                                           ReadOnlyCase{"two_writable_tracks_in_it", 2}),
                         [](const auto& info) { return std::string(info.param.what); });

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

}  // namespace
}  // namespace chordsiphonator
