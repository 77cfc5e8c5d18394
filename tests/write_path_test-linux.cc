// The built tool writes the same tracks, and fails the same way, whether the kernel lets it use
// io_uring or refuses it (as old kernels and some containers do) and it falls back to write().

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_console.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::tracksAt;

const synthetic::Archive& archive() {
  static const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 9, .bytesPerTrack = 700000, .seed = 12});
  return archive;
}

enum class WritePath { kAsTheKernelAllows, kIoUringRefused };

void PrintTo(WritePath path, std::ostream* out) {
  *out << (path == WritePath::kIoUringRefused ? "io_uring refused" : "as the kernel allows");
}

class WritePathTest : public testing::ScratchFolderTest,
                      public ::testing::WithParamInterface<WritePath> {
 protected:
  testing::ProcessResult runTool() {
    if (GetParam() == WritePath::kIoUringRefused) {
      return testing::runProcess(CHORDSIPHONATOR_WITHOUT_IO_URING, folder_, {CHORDSIPHONATOR_TOOL},
                                 "C");
    }
    return testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  }
};

TEST_P(WritePathTest, WritesTheTracksOfACorrectCut) {
  write("music.res", asString(archive()));
  const testing::ProcessResult result = runTool();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, testing::passOutput("Done!\n"));
  EXPECT_TRUE(tracksIn("MUSIC") == tracksAt(asString(archive()), archive().trackOffsets));
}

TEST_P(WritePathTest, AFullDiskIsAFailedWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  write("music.res", asString(archive()));
  fs::create_directory(folder_ / "MUSIC");
  fs::create_symlink("/dev/full", folder_ / "MUSIC" / trackName(3));
  const testing::ProcessResult result = runTool();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            testing::passOutput("\nDestination file can not be written. Terminating...\n"));
  const std::vector<std::string> expected = tracksAt(asString(archive()), archive().trackOffsets);
  EXPECT_TRUE(read("MUSIC/" + trackName(1)) == expected[0]);
  EXPECT_TRUE(read("MUSIC/" + trackName(2)) == expected[1]);
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / trackName(4))) << "nothing after the failure";
}

INSTANTIATE_TEST_SUITE_P(Paths, WritePathTest,
                         ::testing::Values(WritePath::kAsTheKernelAllows,
                                           WritePath::kIoUringRefused),
                         [](const auto& info) {
                           return info.param == WritePath::kIoUringRefused ? "IoUringRefused"
                                                                           : "AsTheKernelAllows";
                         });

}  // namespace
}  // namespace chordsiphonator
