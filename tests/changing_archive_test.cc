// The built tool on an archive that another program changes while it runs, and on an archive
// the system will not map: the run reports exactly what it could read, never more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "expected_console.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::passOutput;
using testing::tracksAt;

// Large enough that the tool is still copying for a good while after its second track opens.
const synthetic::Archive& largeArchive() {
  static const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 40, .bytesPerTrack = std::uint64_t{6} << 20, .seed = 8});
  return archive;
}

class ChangingArchiveTest : public testing::ScratchFolderTest {
 protected:
  testing::ProcessResult runTool() {
    return testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  }

  // Checks that every track but the last is whole and that the last is the start of its own,
  // exactly: none of the zeros that stood in for vanished pages.
  void expectWholeTracksAndOneStarted() {
    const std::string bytes = asString(largeArchive());
    const std::vector<std::string> expected = tracksAt(bytes, largeArchive().trackOffsets);
    const std::vector<std::string> found = tracksIn("MUSIC");
    ASSERT_GE(found.size(), 2u);
    ASSERT_LE(found.size(), expected.size());
    for (std::size_t k = 0; k + 1 < found.size(); ++k) {
      EXPECT_TRUE(found[k] == expected[k]) << "track " << k + 1 << " is not whole";
    }
    const std::size_t last = found.size() - 1;
    EXPECT_LE(found[last].size(), expected[last].size()) << "the last track has bytes not its own";
    const auto differ = std::mismatch(found[last].begin(), found[last].end(),
                                      expected[last].begin(), expected[last].end());
    EXPECT_EQ(differ.first, found[last].end())
        << "the last track differs from its own at byte " << differ.first - found[last].begin()
        << " of " << found[last].size();
  }
};

struct CutCase {
  const char* what;
  std::uint64_t (*sizeAfter)(std::uint64_t size);
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.what; }

class ArchiveCutTest : public ChangingArchiveTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ArchiveCutTest, ReportsTheArchiveUnreadableAndKeepsWhatCameBefore) {
#ifdef CHORDSIPHONATOR_EMULATOR_LOSES_BUS_ERRORS
  GTEST_SKIP() << "this emulator does not hand a mapped file's vanished pages to the tool";
#endif
  write("music.res", asString(largeArchive()));
  const std::uint64_t size = largeArchive().bytes.size();
  const std::uint64_t cut = GetParam().sizeAfter(size);
  // Another program cuts the archive once the tool has started on its second track.
  bool cutInTime = false;
  std::thread cutter([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(folder_ / "MUSIC" / trackName(2))) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    fs::resize_file(folder_ / "music.res", cut);
    cutInTime = true;
  });
  const testing::ProcessResult result = runTool();
  cutter.join();
  ASSERT_TRUE(cutInTime) << "the tool never started its second track";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, passOutput("\nMUSIC.RES can not be read. Terminating...\n"));
  EXPECT_EQ(result.output.find("Done!"), std::string::npos);
  EXPECT_EQ(result.errors,
            testing::failureReason("music.res",
                                   "file shrank by " + std::to_string(size - cut) + " bytes"));
  expectWholeTracksAndOneStarted();
}

INSTANTIATE_TEST_SUITE_P(Cuts, ArchiveCutTest,
                         ::testing::Values(CutCase{"by_100_bytes_at_its_end",
                                                   [](std::uint64_t size) { return size - 100; }},
                                           CutCase{"to_one_mebibyte",
                                                   [](std::uint64_t) {
                                                     return std::uint64_t{1} << 20;
                                                   }}),
                         [](const auto& info) { return std::string(info.param.what); });

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHORDSIPHONATOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CHORDSIPHONATOR_SANITIZED 1
#endif
#endif

// An address-space limit the tool runs in: too small to map the archive (it is read instead),
// or barely larger than the tool itself (no thread, no block-sized buffer: plainer paths).
struct MemoryLimit {
  const char* what;
  std::uint64_t kib;
};

void PrintTo(const MemoryLimit& limit, std::ostream* out) { *out << limit.what; }

class MemoryLimitTest : public ChangingArchiveTest,
                        public ::testing::WithParamInterface<MemoryLimit> {};

TEST_P(MemoryLimitTest, WritesTheSameTracksByThePlainerPaths) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no address-space limit a test can set";
#elif defined(CHORDSIPHONATOR_SANITIZED)
  GTEST_SKIP() << "the sanitizers need more address space than this test allows";
#elif defined(CHORDSIPHONATOR_UNDER_EMULATOR)
  GTEST_SKIP() << "the emulator needs more address space than this test allows the tool";
#else
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "needs /bin/sh to limit the tool's address space";
  const std::string limit = "ulimit -v " + std::to_string(GetParam().kib) + " && exec ";
  const std::string tool = CHORDSIPHONATOR_TOOL;
  if (testing::runProcess("/bin/sh", folder_, {"-c", limit + tool + " --version"}, "C").status !=
      0) {
    GTEST_SKIP() << "this build of the tool does not even load within " << GetParam().kib
                 << " KiB of address space";
  }
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 12, .bytesPerTrack = std::uint64_t{16} << 20, .seed = 9});
  ASSERT_GT(archive.bytes.size(), GetParam().kib << 10);
  write("music.res", asString(archive));
  const testing::ProcessResult result =
      testing::runProcess("/bin/sh", folder_, {"-c", limit + tool}, "C");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, passOutput("Done!\n"));
  EXPECT_TRUE(tracksIn("MUSIC") == tracksAt(asString(archive), archive.trackOffsets));
#endif
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimitTest,
                         ::testing::Values(MemoryLimit{"too_little_to_map_the_archive", 128 << 10},
                                           MemoryLimit{"barely_more_than_the_tool", 6 << 10}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
