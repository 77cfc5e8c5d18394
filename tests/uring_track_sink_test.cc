// The io_uring track writer on real files: what it writes, and every way a write can end.

#include "uring_track_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_sink.h"
#include "platform.h"
#include "scratch_folder.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;

class UringTrackSinkTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    sink_ = UringTrackSink::open(folder_.string(), {});
    if (sink_ == nullptr) GTEST_SKIP() << "the kernel refuses io_uring here";
  }

  std::unique_ptr<UringTrackSink> sink_;
};

TEST_F(UringTrackSinkTest, WritesEveryTrackWholeWhateverTheSizesOfItsAppends) {
  std::mt19937 random(5);
  std::string source(12 << 20, '\0');
  for (char& c : source) c = static_cast<char>(random());
  // Appends of every kind: tiny, exactly one write, several writes, more than fit in flight,
  // and runs that follow one another in memory (gathered into larger writes).
  struct Track {
    std::vector<std::size_t> appends;
    bool adjacent;  // each append starts where the one before it ended
  };
  const std::size_t kWrite = UringTrackSink::kLargestWrite;
  const std::vector<Track> tracks = {
      {{4, 1, 3}, false},
      {{4, kWrite, 17}, false},
      {{4, 3 * kWrite + 5, 100}, false},
      {{4, 10 * kWrite}, false},
      {{5000, 700 << 10, 700 << 10, 700 << 10, 3, 9000}, true},
      {{3 * kWrite / 2, kWrite / 2, kWrite, 1}, true},
  };
  std::vector<std::string> expected;
  std::size_t at = 0;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    ASSERT_EQ(sink_->startTrack(trackName(k + 1)), Outcome::kOk);
    expected.emplace_back();
    for (const std::size_t size : tracks[k].appends) {
      const std::size_t from = at % (source.size() - size);
      ASSERT_EQ(sink_->append(bytesOf(source).subspan(from, size)), Outcome::kOk);
      expected.back() += source.substr(from, size);
      at = tracks[k].adjacent ? from + size : at + size * 7 + 1;
    }
  }
  ASSERT_EQ(sink_->finish(), Outcome::kOk);
  EXPECT_TRUE(tracksIn("") == expected);
}

TEST_F(UringTrackSinkTest, CreatesTheNextTrackOnlyOnceTheCurrentOneIsWhole) {
  // The next track's bytes run past what is held, so that the sink must also stop to wait.
  const std::string first(8 * UringTrackSink::kLargestWrite, 'a');
  const std::string second(UringTrackSink::kLargestHeld + 3 * UringTrackSink::kLargestWrite, 'b');
  const auto firstIsWholeOrSecondAbsent = [&] {
    return !fs::exists(folder_ / trackName(2)) ||
           fs::file_size(folder_ / trackName(1)) == first.size();
  };
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  ASSERT_EQ(sink_->append(bytesOf(first)), Outcome::kOk);
  ASSERT_EQ(sink_->startTrack(trackName(2)), Outcome::kOk);
  EXPECT_TRUE(firstIsWholeOrSecondAbsent());
  ASSERT_EQ(sink_->append(bytesOf("RIFF")), Outcome::kOk);
  for (std::size_t at = 0; at < second.size(); at += 700 << 10) {
    const std::size_t size = std::min<std::size_t>(700 << 10, second.size() - at);
    ASSERT_EQ(sink_->append(bytesOf(second).subspan(at, size)), Outcome::kOk);
    EXPECT_TRUE(firstIsWholeOrSecondAbsent()) << "after " << at + size << " bytes of track 2";
  }
  ASSERT_EQ(sink_->finish(), Outcome::kOk);
  EXPECT_TRUE(tracksIn("") == (std::vector<std::string>{first, "RIFF" + second}));
}

// What befalls the tracks when a write of the current one fails, or the next one cannot be
// created, while the next one's bytes are held.
struct HeldTrackFailure {
  const char* what;
  const char* firstTarget;  // what track 1 is a link to; none: a plain file
  bool secondIsAFolder;     // track 2's name is taken by a folder
  Outcome outcome;
  bool firstWhole;
};

void PrintTo(const HeldTrackFailure& c, std::ostream* out) { *out << c.what; }

class HeldTrackFailureTest : public UringTrackSinkTest,
                             public ::testing::WithParamInterface<HeldTrackFailure> {};

TEST_P(HeldTrackFailureTest, IsReportedByALaterCallAndNothingFollowsIt) {
  const HeldTrackFailure& c = GetParam();
  if (c.firstTarget != nullptr) {
    if (!fs::exists(c.firstTarget)) GTEST_SKIP() << "needs " << c.firstTarget;
    fs::create_symlink(c.firstTarget, folder_ / trackName(1));
  }
  if (c.secondIsAFolder) fs::create_directory(folder_ / trackName(2));
  const std::string first(6 * UringTrackSink::kLargestWrite, 'a');
  const std::string second(2 * UringTrackSink::kLargestWrite, 'b');
  // The calls stop at the first failure, as the splitter's do; `finish` ends every run.
  Outcome reported = Outcome::kOk;
  const auto call = [&](Outcome outcome) {
    if (reported == Outcome::kOk) reported = outcome;
  };
  call(sink_->startTrack(trackName(1)));
  if (reported == Outcome::kOk) call(sink_->append(bytesOf(first)));
  if (reported == Outcome::kOk) call(sink_->startTrack(trackName(2)));
  if (reported == Outcome::kOk) call(sink_->append(bytesOf(second)));
  if (reported == Outcome::kOk) call(sink_->startTrack(trackName(3)));
  call(sink_->finish());
  EXPECT_EQ(reported, c.outcome);
  if (c.firstWhole) {
    EXPECT_EQ(read(trackName(1)), first);
  }
  EXPECT_FALSE(fs::exists(folder_ / trackName(3))) << "a track was created after the failure";
  if (!c.secondIsAFolder) {
    EXPECT_FALSE(fs::exists(folder_ / trackName(2))) << "a track was created after the failure";
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, HeldTrackFailureTest,
                         ::testing::Values(HeldTrackFailure{"current_track_on_a_full_disk",
                                                            "/dev/full", false,
                                                            Outcome::kCannotWrite, false},
                                           HeldTrackFailure{"next_track_cannot_be_created", nullptr,
                                                            true, Outcome::kCannotCreate, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(UringTrackSinkTest, AFullDiskFailsTheTrack) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  fs::create_symlink("/dev/full", folder_ / trackName(1));
  const std::string bytes(3 << 20, 'x');
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  const Outcome appended = sink_->append(bytesOf(bytes));
  EXPECT_EQ(appended == Outcome::kOk ? sink_->finish() : appended, Outcome::kCannotWrite);
  EXPECT_EQ(sink_->startTrack(trackName(2)), Outcome::kOk) << "the next track starts afresh";
}

TEST_F(UringTrackSinkTest, AShortWriteGoesOnUntilTheFileSizeLimitRefusesTheRest) {
  // One and a half writes fit: the second completes short and its rest is refused.
  constexpr rlim_t kLimit = UringTrackSink::kLargestWrite * 3 / 2;
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < kLimit) GTEST_SKIP();
  struct rlimit limited = previous;
  limited.rlim_cur = kLimit;
  const auto ignoredBefore = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string bytes(3 * UringTrackSink::kLargestWrite, 'y');
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  const Outcome appended = sink_->append(bytesOf(bytes));
  const Outcome finished = sink_->finish();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, ignoredBefore);
  EXPECT_EQ(appended == Outcome::kOk ? finished : appended, Outcome::kCannotWrite);
  EXPECT_EQ(fs::file_size(folder_ / trackName(1)), kLimit) << "every byte the limit allows";
}

// The processor time the calling thread has used so far.
std::chrono::microseconds threadTime() {
  struct rusage usage {};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
  return std::chrono::seconds(seconds) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST_F(UringTrackSinkTest, AWriteHeldUpForLongIsSleptOnNotPolledFor) {
  // A pipe whose reader comes late holds the track's write back, as a slow disk would.
  const fs::path track = folder_ / trackName(1);
  ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);
  const int reader = ::open(track.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  constexpr auto kHeldUp = std::chrono::milliseconds(400);
  std::string received;
  std::thread lateReader([&] {
    std::this_thread::sleep_for(kHeldUp);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char chunk[1 << 16];
    ssize_t count = 0;
    while ((count = ::read(reader, chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(count));
    }
  });
  const std::string bytes(UringTrackSink::kLargestWrite, 'p');
  const auto before = threadTime();
  EXPECT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  EXPECT_EQ(sink_->append(bytesOf(bytes)), Outcome::kOk);
  EXPECT_EQ(sink_->finish(), Outcome::kOk);
  const auto used = threadTime() - before;
  lateReader.join();
  ::close(reader);
  EXPECT_TRUE(received == bytes);
  EXPECT_LT(used, kHeldUp / 4) << "the wait for the reader kept the processor busy";
}

TEST_F(UringTrackSinkTest, BytesGoneFromUnderTheMappingAreAReadFailure) {
  write("music.res", std::string(4 << 20, 'z'));
  const auto archive = platform::openArchive((folder_ / "music.res").string());
  if (!archive->keepsBlocks()) GTEST_SKIP() << "this system does not map the archive";
  const Read block = archive->next();
  ASSERT_EQ(block.outcome, Outcome::kOk);
  fs::resize_file(folder_ / "music.res", 0);  // another program cuts the archive
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  const Outcome appended = sink_->append(block.bytes);
  EXPECT_EQ(appended == Outcome::kOk ? sink_->finish() : appended, Outcome::kCannotRead);
}

}  // namespace
}  // namespace chordsiphonator
