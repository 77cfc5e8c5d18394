// The built tool on an archive that another program changes while it runs, and on an archive
// the system will not map: the run reports exactly what it could read, never more.

#ifdef __linux__
#include <sys/inotify.h>
#endif
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Large enough that the tool is still copying for a good while after its second track opens;
// held once, as its bytes, for the memory of test programs run side by side (a sanitizer's
// several times their own).
struct LargeArchive {
  synthetic::Archive made;
  std::string_view bytes;                // its bytes
  std::vector<std::string_view> tracks;  // views into them
};

const LargeArchive& largeArchive() {
  static const LargeArchive archive = [] {
    LargeArchive large{
        synthetic::makeArchive({.tracks = 40, .bytesPerTrack = std::uint64_t{6} << 20, .seed = 8}),
        {},
        {}};
    large.bytes = {reinterpret_cast<const char*>(large.made.bytes.data()), large.made.bytes.size()};
    large.tracks = testing::trackViewsAt(large.bytes, large.made.trackOffsets);
    return large;
  }();
  return archive;
}

class ChangingArchiveTest : public testing::ScratchFolderTest {
 protected:
  testing::ProcessResult runTool() {
    return testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, "C");
  }
};

// What an earlier run left in MUSIC: a short track under each name, which no track of the
// archive is.
constexpr std::string_view kEarlierTrack = "RIFFearlier";

constexpr std::string_view kChanged = "changed while it was read";
// A change the system refused to make.
constexpr std::string_view kRefused = "the system refused the change";
// A change that passes through a shorter archive: the tool may see either.
constexpr std::string_view kChangedOrShrank = "changed while it was read, or shrank on the way";

using Landed = std::function<void()>;

// What another program does to the archive while the tool reads it.
struct ChangeCase {
  const char* what;
  // Changes the archive of `size` bytes, calling `landed` once the tool can see the change;
  // what standard error then says of it, or nothing where the tool is to see no change.
  std::string (*change)(const fs::path& archive, std::uint64_t size, const Landed& landed);
  bool overEarlierRun;
  bool unseenByItsStatus = false;  // seen only by a watch of the open file's writes
};

// Why the tool cannot watch the archive for writes here; empty where it can.
std::string whyNoWatch() {
#ifdef __linux__
  if (!fs::exists("/proc/self/fd")) return "needs /proc to watch the open archive";
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0) return "needs inotify to watch the archive";
  ::close(watch);
  return "";
#else
  return "the tool watches the archive for writes only on Linux";
#endif
}

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.what; }

class ArchiveChangeTest : public ChangingArchiveTest,
                          public ::testing::WithParamInterface<ChangeCase> {};

// Whatever changes the archive, every name holds a whole track of it as it was when the run
// began, or what the earlier run left: a change is reported and names no track after it.
// A new file renamed over its name is no change: the run reads the file it opened.
TEST_P(ArchiveChangeTest, NamesOnlyTracksReadBeforeTheChange) {
#ifdef CHORDSIPHONATOR_EMULATOR_LOSES_BUS_ERRORS
  GTEST_SKIP() << "this emulator does not hand a mapped file's vanished pages to the tool";
#endif
  const ChangeCase& c = GetParam();
  if (const std::string why = whyNoWatch(); c.unseenByItsStatus && !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string_view bytes = largeArchive().bytes;
  const std::vector<std::string_view>& expected = largeArchive().tracks;
  // Whether track k is named in this run: it is there, and is not what the earlier run left.
  auto named = [&](std::size_t k) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(folder_ / "MUSIC" / trackName(k), error);
    return !error && size != kEarlierTrack.size();
  };
  // The tool names tracks one after another and looks for a change before each: where the
  // last but one is still unnamed once the change can be seen, the last is named after the
  // tool saw it. A tool that outran the changer shows nothing, so it is run again.
  testing::ProcessResult result;
  std::string reason;
  bool changedBeforeTheEnd = false;
  for (int attempt = 0; attempt < 5 && !changedBeforeTheEnd; ++attempt) {
    std::error_code ignored;
    fs::remove_all(folder_ / "MUSIC", ignored);
    std::ofstream(folder_ / "music.res", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (c.overEarlierRun) {
      fs::create_directory(folder_ / "MUSIC");
      for (std::size_t k = 0; k < expected.size(); ++k) {
        write(fs::path("MUSIC") / trackName(k + 1), std::string(kEarlierTrack));
      }
    }
    // Another program changes the archive once the tool has named its second track.
    bool changed = false;
    std::thread changer([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!named(2)) {
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      reason = c.change(folder_ / "music.res", bytes.size(),
                        [&] { changedBeforeTheEnd = !named(expected.size() - 1); });
      changed = true;
      if (reason.empty() || reason == kRefused) changedBeforeTheEnd = true;
    });
    result = runTool();
    changer.join();
    ASSERT_TRUE(changed) << "the tool never named its second track";
  }
  ASSERT_TRUE(changedBeforeTheEnd) << "in five runs the tool named every track before the change";
  if (reason == kRefused) {
    GTEST_SKIP() << "the system renames nothing over a file that is open, as Windows does";
  }
  // Each name holds a whole track up to the change, then what the earlier run left; read one
  // at a time.
  std::size_t found = 0, whole = 0;
  for (; fs::exists(folder_ / "MUSIC" / trackName(found + 1)); ++found) {
    const std::string track = read(fs::path("MUSIC") / trackName(found + 1));
    if (whole == found && found < expected.size() && track == expected[found]) {
      ++whole;
      continue;
    }
    EXPECT_EQ(track, kEarlierTrack) << "track " << found + 1 << " is neither whole nor the earlier";
  }
  if (c.overEarlierRun) {
    ASSERT_EQ(found, expected.size());
  } else {
    ASSERT_LE(found, expected.size());
  }
  EXPECT_GE(whole, 2u);
  if (reason.empty()) {
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, passOutput("Done!\n"));
    EXPECT_EQ(whole, expected.size());
    return;
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, passOutput("\nMUSIC.RES can not be read. Terminating...\n"));
  if (reason == kChangedOrShrank) {
    // Which the tool saw depends on when it looked: while the archive was shorter, or after.
    const std::string shrank = testing::failureReason("music.res", "file shrank by ");
    EXPECT_TRUE(result.errors == testing::failureReason("music.res", kChanged) ||
                result.errors.starts_with(shrank.substr(0, shrank.find("by ") + 3)))
        << result.errors;
  } else {
    EXPECT_EQ(result.errors, testing::failureReason("music.res", reason));
  }
  EXPECT_LT(whole, expected.size());
}

// Writes `size` bytes of 'x' to `out`, a mebibyte at a time.
void writeFiller(std::ostream& out, std::uint64_t size) {
  const std::string block(std::size_t{1} << 20, 'x');
  for (std::uint64_t left = size; left > 0; left -= std::min<std::uint64_t>(left, block.size())) {
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
  }
}

// Opens `archive` for writing without cutting it, as a program that rewrites it in place.
void writeAt(const fs::path& archive, std::uint64_t offset, const std::string& bytes) {
  std::fstream file(archive, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ArchiveChangeTest,
    ::testing::Values(
        ChangeCase{
            "cut_by_100_bytes_at_its_end",
            [](const fs::path& archive, std::uint64_t size, const Landed& landed) -> std::string {
              fs::resize_file(archive, size - 100);
              landed();
              return "file shrank by 100 bytes";
            },
            false},
        ChangeCase{"cut_to_one_mebibyte_over_an_earlier_run",
                   [](const fs::path& archive, std::uint64_t size, const Landed& landed) {
                     constexpr std::uint64_t kLeft = std::uint64_t{1} << 20;
                     fs::resize_file(archive, kLeft);
                     landed();
                     return "file shrank by " + std::to_string(size - kLeft) + " bytes";
                   },
                   true},
        ChangeCase{
            "cut_and_grown_back",
            [](const fs::path& archive, std::uint64_t size, const Landed& landed) -> std::string {
              fs::resize_file(archive, std::uint64_t{1} << 20);
              landed();
              fs::resize_file(archive, size);
              return std::string(kChangedOrShrank);
            },
            false},
        ChangeCase{
            "copied_over",
            [](const fs::path& archive, std::uint64_t size, const Landed& landed) -> std::string {
              std::ofstream copy(archive, std::ios::binary | std::ios::trunc);
              landed();
              writeFiller(copy, size);
              return std::string(kChangedOrShrank);
            },
            true},
        ChangeCase{
            "overwritten_in_place",
            [](const fs::path& archive, std::uint64_t size, const Landed& landed) -> std::string {
              writeAt(archive, size / 2, std::string(4096, 'x'));
              landed();
              return std::string(kChanged);
            },
            true},
        // Within the clock's granularity, or with the time put back, as a program may.
        ChangeCase{
            "overwritten_in_place_its_time_put_back",
            [](const fs::path& archive, std::uint64_t size, const Landed& landed) -> std::string {
              const fs::file_time_type modified = fs::last_write_time(archive);
              writeAt(archive, size / 2, std::string(4096, 'x'));
              fs::last_write_time(archive, modified);
              landed();
              return std::string(kChanged);
            },
            true, true},
        ChangeCase{"appended_to",
                   [](const fs::path& archive, std::uint64_t, const Landed& landed) -> std::string {
                     std::ofstream(archive, std::ios::binary | std::ios::app) << "RIFFmore";
                     landed();
                     return std::string(kChanged);
                   },
                   false},
        ChangeCase{"renamed_over",
                   [](const fs::path& archive, std::uint64_t size, const Landed&) -> std::string {
                     const fs::path replacement = archive.string() + ".new";
                     std::ofstream replacing(replacement, std::ios::binary);
                     writeFiller(replacing, size);
                     replacing.close();
                     std::error_code error;
                     fs::rename(replacement, archive, error);
                     return error ? std::string(kRefused) : "";
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.what); });

#ifndef _WIN32
// Whether process `pid` is stopped, rather than already finished; where the system does not
// tell (no /proc), taken as stopped.
bool isStopped(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  if (!status) return true;
  std::string line;
  std::getline(status, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'T';
}

// An archive without a tag, changed in place while the tool reads it (stopped meanwhile, so
// that the change lands mid-read): no track is ever named, so only a look at the end sees the
// change, and the run ends with it rather than with "Done!".
TEST_F(ChangingArchiveTest, AnArchiveWithoutATagChangedWhileReadEndsWithTheChange) {
  testing::ProcessResult result;
  bool stoppedMidRead = false;
  for (int attempt = 0; attempt < 5 && !stoppedMidRead; ++attempt) {
    std::error_code ignored;
    fs::remove_all(folder_ / "MUSIC", ignored);
    // A gibibyte of hole: the pass has a thousand blocks to read.
    write("music.res", "");
    fs::resize_file(folder_ / "music.res", std::uintmax_t{1} << 30);
    testing::ProcessOptions options;
    options.whileRunning = [&](int pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // The folder exists once the run reads the archive.
      while (!fs::exists(folder_ / "MUSIC") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (::kill(pid, SIGSTOP) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stoppedMidRead = isStopped(pid);
      writeAt(folder_ / "music.res", 4096, std::string(4096, 'x'));
      ::kill(pid, SIGCONT);
    };
    result = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, options);
  }
  ASSERT_TRUE(stoppedMidRead) << "in five runs the tool finished before it was stopped";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, passOutput("\nMUSIC.RES can not be read. Terminating...\n"));
  EXPECT_EQ(result.errors, testing::failureReason("music.res", kChanged));
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHORDSIPHONATOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CHORDSIPHONATOR_SANITIZED 1
#endif
#endif

// Why the tool's address space cannot be limited here, for a test that does; empty where it can.
std::string whyNoAddressSpaceLimit() {
#ifdef _WIN32
  return "Windows has no address-space limit a test can set";
#elif defined(CHORDSIPHONATOR_SANITIZED)
  return "the sanitizers need more address space than this test allows";
#elif defined(CHORDSIPHONATOR_UNDER_EMULATOR)
  return "the emulator needs more address space than this test allows the tool";
#else
  return fs::exists("/bin/sh") ? "" : "needs /bin/sh to limit the tool's address space";
#endif
}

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
  if (const std::string why = whyNoAddressSpaceLimit(); !why.empty()) GTEST_SKIP() << why;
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
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimitTest,
                         ::testing::Values(MemoryLimit{"too_little_to_map_the_archive", 128 << 10},
                                           MemoryLimit{"barely_more_than_the_tool", 6656}),
                         [](const auto& info) { return std::string(info.param.what); });

// From the lowest address-space limit at which the tool loads at all, upwards: every run ends
// with every track and "Done!", or with the failure to write and its reason, never aborted.
TEST_F(ChangingArchiveTest, EndsEveryRunWithEveryTrackOrAReasonFromTheLowestLimitUp) {
  if (const std::string why = whyNoAddressSpaceLimit(); !why.empty()) GTEST_SKIP() << why;
  const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 6, .bytesPerTrack = std::uint64_t{64} << 10, .seed = 10});
  write("music.res", asString(archive));
  const std::string tool = CHORDSIPHONATOR_TOOL;
  auto runWithin = [&](std::uint64_t kib, const std::string& arguments) {
    return testing::runProcess(
        "/bin/sh", folder_,
        {"-c", "ulimit -v " + std::to_string(kib) + " && exec " + tool + arguments}, "C");
  };
  // The loader's own failure (127) below the lowest limit; the tool's answer at and above it.
  std::uint64_t fails = 1024, loads = 64 << 10;
  if (runWithin(loads, " --version").status == 127) GTEST_SKIP() << "the tool does not load";
  while (loads - fails > 8) {
    const std::uint64_t middle = (fails + loads) / 2;
    (runWithin(middle, " --version").status == 127 ? fails : loads) = middle;
  }
  const std::vector<std::string> expected = tracksAt(asString(archive), archive.trackOffsets);
  for (std::uint64_t kib = loads; kib <= loads + 1024; kib += 64) {
    fs::remove_all(folder_ / "MUSIC");
    const testing::ProcessResult result = runWithin(kib, "");
    if (result.status == 0) {
      EXPECT_EQ(result.output, passOutput("Done!\n")) << kib << " KiB";
      EXPECT_TRUE(tracksIn("MUSIC") == expected) << kib << " KiB";
    } else {
      EXPECT_EQ(result.status, 1) << kib << " KiB: " << result.errors;
      EXPECT_TRUE(
          result.output.ends_with("\nDestination file can not be written. Terminating...\n"))
          << kib << " KiB: " << result.output;
      EXPECT_TRUE(result.errors.find("memory") != std::string::npos)
          << kib << " KiB: " << result.errors;
    }
  }
}

}  // namespace
}  // namespace chordsiphonator
