// Runs the built tool on what only Windows has: file attributes on existing tracks, and paths
// beyond the old 260-character limit.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "expected_console.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "system_error.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

const std::string kDone = testing::onConsole("Extracting in progress... Done!\n");
const std::string kCannotCreate =
    testing::onConsole("\nDestination file can not be created. Terminating...\n");
constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD attributesOf(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class WindowsFilesTest : public testing::ScratchFolderTest {
 protected:
  testing::ProcessResult run(const fs::path& folder) {
    return testing::runProcess(CHORDSIPHONATOR_TOOL, folder, {}, "C");
  }

  // Writes `bytes` to `name` in the folder and gives it `attributes`: the others first, then
  // read-only, as Windows gives the same file either way. Wine keeps all but the read-only bit
  // in the file's user.DOSATTRIB extended attribute, which it writes after taking the file's
  // write permission away, and Linux lets only root set that attribute on a file nobody may
  // write; set at once, a read-only file of an ordinary user's would lose the rest. On a file
  // system without user extended attributes Wine keeps none but read-only: the test skips.
  void writeWithAttributes(const fs::path& name, const std::string& bytes, DWORD attributes) {
    write(name, bytes);
    const std::wstring path = (folder_ / name).wstring();
    if ((attributes & ~FILE_ATTRIBUTE_READONLY) != 0) {
      ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
          << name;
    }
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes)) << name;
    if ((attributesOf(folder_ / name) & attributes) != attributes && underWine()) {
      GTEST_SKIP() << "Wine keeps no hidden or system attribute here: the file system takes no "
                      "user extended attributes (user.DOSATTRIB)";
    }
    ASSERT_EQ(attributesOf(folder_ / name) & attributes, attributes) << name;
  }

  // Gives every file in MUSIC write permission again, so that the folder can be removed.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder_ / "MUSIC", ignored)) {
      (void)::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    ScratchFolderTest::TearDown();
  }
};

struct AttributeCase {
  const char* what;
  DWORD attributes;
};

void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.what; }

class ReplacedTrackTest : public WindowsFilesTest,
                          public ::testing::WithParamInterface<AttributeCase> {};

// Windows' CREATE_ALWAYS refuses to replace a hidden or system file; Wine does not, but shows
// whether the tool made the track a plain file first.
TEST_P(ReplacedTrackTest, IsOverwrittenAndLeftAPlainFile) {
  fs::create_directory(folder_ / "MUSIC");
  writeWithAttributes("MUSIC/music01.wav", std::string(5000, 'x'), GetParam().attributes);
  writeWithAttributes("MUSIC/desktop.ini", "mine", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (IsSkipped() || HasFatalFailure()) return;
  write("music.res", "..RIFFoneRIFFtwo");
  const auto result = run(folder_);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output.ends_with(kDone)) << result.output;
  EXPECT_EQ(tracksIn("MUSIC"), (std::vector<std::string>{"RIFFoneRIFF", "RIFFtwo"}));
  EXPECT_EQ(attributesOf(folder_ / "MUSIC/music01.wav") & kHiddenOrSystem, 0u);
  EXPECT_EQ(attributesOf(folder_ / "MUSIC/desktop.ini") & kHiddenOrSystem, kHiddenOrSystem)
      << "a file that is no track changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedTrackTest,
    ::testing::Values(AttributeCase{"hidden", FILE_ATTRIBUTE_HIDDEN},
                      AttributeCase{"system", FILE_ATTRIBUTE_SYSTEM},
                      AttributeCase{"hidden_system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                      AttributeCase{"hidden_archive",
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE}),
    [](const auto& info) { return std::string(info.param.what); });

class ReadOnlyTrackTest : public WindowsFilesTest,
                          public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(ReadOnlyTrackTest, IsNotCreatedAndKeepsItsAttributes) {
  fs::create_directory(folder_ / "MUSIC");
  const std::string old(5000, 'x');
  writeWithAttributes("MUSIC/music02.wav", old, GetParam().attributes);
  if (IsSkipped() || HasFatalFailure()) return;
  const HANDLE probe = ::CreateFileW((folder_ / "MUSIC/music02.wav").c_str(), GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    GTEST_SKIP() << "this system lets read-only files be written (Wine run by root does)";
  }
  write("music.res", "..RIFFoneRIFFtwo");
  const auto result = run(folder_);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.output.ends_with(kCannotCreate)) << result.output;
  // The reason, then how to let the track replace it (the end-to-end cases spell that out).
  EXPECT_TRUE(result.errors.starts_with(
      testing::failureReason("MUSIC\\music02.wav", platform::describeError(ERROR_ACCESS_DENIED))))
      << result.errors;
  EXPECT_NE(result.errors.find("MUSIC\\music02.wav: is read-only, so it was not replaced"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFoneRIFF");
  EXPECT_EQ(read("MUSIC/music02.wav"), old);
  EXPECT_EQ(
      attributesOf(folder_ / "MUSIC/music02.wav") & (kHiddenOrSystem | FILE_ATTRIBUTE_READONLY),
      GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyTrackTest,
                         ::testing::Values(AttributeCase{"read_only", FILE_ATTRIBUTE_READONLY},
                                           AttributeCase{
                                               "read_only_hidden",
                                               FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}),
                         [](const auto& info) { return std::string(info.param.what); });

// What only Windows refuses: an archive another program holds open without sharing it. The
// message says so, then standard error names the file as it is found and gives Windows' words.
TEST_F(WindowsFilesTest, AnArchiveHeldWithoutSharingIsNamedWithWindowsReason) {
  write("Music.RES", "..RIFFone");
  const HANDLE held = ::CreateFileW((folder_ / "Music.RES").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = run(folder_);
  ::CloseHandle(held);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.output.ends_with(testing::onConsole("\nNo MUSIC.RES found. Terminating...\n")))
      << result.output;
  EXPECT_EQ(result.errors,
            testing::failureReason("Music.RES", platform::describeError(ERROR_SHARING_VIOLATION)));
}

// A full disk: the tracks before the failing one whole, the failing one's exact prefix at its
// free name (a full disk refuses even to set a file's end where it already is), and Windows'
// reason. A small disk is the test runner's to give, as a folder on it.
TEST_F(WindowsFilesTest, AFullDiskIsNamedWithWindowsReason) {
  const char* smallDisk = std::getenv("CHORDSIPHONATOR_SMALL_DISK");
  if (smallDisk == nullptr || !fs::is_directory(smallDisk)) {
    GTEST_SKIP() << "needs a small disk of the test's own (about 6 MiB free), named by "
                    "CHORDSIPHONATOR_SMALL_DISK: Wine offers a program one only as a folder the "
                    "runner mounts (a tmpfs), not one a test can mount";
  }
  const fs::path folder = fs::path(smallDisk) / folder_.filename();
  fs::create_directory(folder);
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 6, .bytesPerTrack = 700000, .seed = 13});
  std::ofstream(folder / "music.res", std::ios::binary) << testing::asString(archive);
  const std::vector<std::string> expected =
      testing::tracksAt(testing::asString(archive), archive.trackOffsets);
  const auto result = run(folder);
  std::vector<std::string> found;
  for (std::size_t k = 1; fs::exists(folder / "MUSIC" / trackName(k)); ++k) {
    std::ifstream in(folder / "MUSIC" / trackName(k), std::ios::binary);
    found.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.output.ends_with(
      testing::onConsole("\nDestination file can not be written. Terminating...\n")))
      << result.output;
  std::size_t whole = 0;
  while (whole < found.size() && found[whole] == expected[whole]) ++whole;
  ASSERT_LT(whole, expected.size()) << "the disk took every track: it is not small enough";
  EXPECT_EQ(result.errors, testing::failureReason("MUSIC\\" + trackName(whole + 1),
                                                  platform::describeError(ERROR_DISK_FULL)));
  ASSERT_EQ(found.size(), whole + 1) << "the failing track's prefix was not named";
  EXPECT_TRUE(expected[whole].starts_with(found[whole])) << "not a prefix of its track";
}

// The tool's current folder as long as Wine 8 starts a program in (258 characters), so that the
// archive's path, the folder's and the tracks' all pass 260. The tool opens them all by `\\?\`
// paths, which Windows takes at any length; Wine takes the others too, so this shows only that
// those paths reach the right files.
TEST_F(WindowsFilesTest, ReadsAndWritesPathsBeyondTwoHundredSixtyCharacters) {
  constexpr std::size_t kFolderLength = 258, kLongestName = 100, kLimit = 260;
  fs::path deep = fs::absolute(folder_);
  while (deep.native().size() + 1 < kFolderLength) {
    deep /= std::wstring(std::min(kFolderLength - deep.native().size() - 1, kLongestName), L'd');
  }
  std::error_code error;
  fs::create_directories(deep, error);
  std::ofstream(deep / "music.res", std::ios::binary) << "..RIFFoneRIFFtwo";
  if (error || fs::file_size(deep / "music.res", error) == 0 || error) {
    GTEST_SKIP() << "this system refuses paths beyond 260 characters to the test itself";
  }
  ASSERT_EQ(deep.native().size(), kFolderLength);
  const auto result = run(deep);
  for (const fs::path& path : {deep / "music.res", deep / "MUSIC", deep / "MUSIC/music01.wav"}) {
    EXPECT_GT(path.native().size(), kLimit) << path;
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output.ends_with(kDone)) << result.output;
  EXPECT_EQ(tracksIn(fs::relative(deep, folder_) / "MUSIC"),
            (std::vector<std::string>{"RIFFoneRIFF", "RIFFtwo"}));
}

}  // namespace
}  // namespace chordsiphonator
