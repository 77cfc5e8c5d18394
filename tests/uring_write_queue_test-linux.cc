// The write scheduler with io_uring as its queue, on real files: what it writes, and every way
// a write can end.

#include "uring_write_queue.h"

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
#include "write_scheduler.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;

// Track sizes are built from multiples of this, so the tests keep hitting the scheduler's write
// boundary if the constant changes.
constexpr std::size_t kWrite = WriteScheduler::kLargestWrite;

// Gives each test a scheduler writing to its scratch folder through a real io_uring queue. Tests
// that need the queue itself open another one.
class UringWriteQueueTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    auto queue = UringWriteQueue::open(WriteScheduler::kLargestInFlight);
    // Skipping in SetUp keeps the test body from running, so the bodies may use sink_ without a
    // null check.
    if (queue == nullptr) GTEST_SKIP() << "the kernel refuses io_uring here";
    sink_ = std::make_unique<WriteScheduler>(folder_.string(), FileIdentity{}, std::move(queue));
  }

  std::unique_ptr<WriteScheduler> sink_;
};

TEST_F(UringWriteQueueTest, WritesEveryTrackWholeWhateverTheSizesOfItsAppends) {
  // The fixed seed gives the same bytes on every run, and random content makes a piece written at
  // the wrong offset show up in the comparison.
  std::mt19937 random(5);
  std::string source(12 << 20, '\0');
  for (char& c : source) c = static_cast<char>(random());
  // Appends of every kind: tiny, exactly one write, several writes, more than fit in flight,
  // and runs that follow one another in memory (gathered into larger writes).
  struct Track {
    std::vector<std::size_t> appends;
    bool adjacent;  // each append starts where the one before it ended
  };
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
      // Wraps the start so that from + size stays inside source. Each append must therefore be
      // smaller than source, or the divisor would reach zero or wrap round.
      const std::size_t from = at % (source.size() - size);
      ASSERT_EQ(sink_->append(bytesOf(source).subspan(from, size)), Outcome::kOk);
      expected.back() += source.substr(from, size);
      // Touching spans can be gathered, while the others leave a gap. The first track's appends of
      // 4, 1 and 3 bytes start at 0, 29 and 37, and the next track starts at 59.
      at = tracks[k].adjacent ? from + size : at + size * 7 + 1;
    }
  }
  ASSERT_EQ(sink_->finish(), Outcome::kOk);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
  EXPECT_TRUE(tracksIn("") == expected);
}

TEST_F(UringWriteQueueTest, CreatesTheNextTrackOnlyOnceTheCurrentOneIsWhole) {
  // The next track's bytes run past what is held, so that the sink must also stop to wait.
  const std::string first(8 * kWrite, 'a');
  const std::string second(WriteScheduler::kLargestHeld + 3 * kWrite, 'b');
  // The rule under test: track 2's file may exist only once track 1 has its full length. It is
  // checked after each append of the large data, since a file may be created during any of these
  // calls. Contents are compared at the end.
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

TEST_F(UringWriteQueueTest, ANextTrackThatCannotBeCreatedEndsTheRunWithTheCurrentOneWhole) {
  // A folder already holding the name makes creating the track's file fail.
  fs::create_directory(folder_ / trackName(2));
  const std::string first(6 * kWrite, 'a');
  const std::string second(2 * kWrite, 'b');
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  ASSERT_EQ(sink_->append(bytesOf(first)), Outcome::kOk);
  // Held while the first track's writes complete: the failure comes from a later call.
  Outcome reported = sink_->startTrack(trackName(2));
  if (reported == Outcome::kOk) reported = sink_->append(bytesOf(second));
  if (reported == Outcome::kOk) reported = sink_->startTrack(trackName(3));
  const Outcome finished = sink_->finish();
  // The failure may surface in any call after track 2 is started, or only in finish, so the first
  // outcome that is not kOk counts.
  EXPECT_EQ(reported == Outcome::kOk ? finished : reported, Outcome::kCannotCreate);
  EXPECT_EQ(read(trackName(1)), first);
  EXPECT_FALSE(fs::exists(folder_ / trackName(3))) << "a track was created after the failure";
}

TEST_F(UringWriteQueueTest, AShortWriteGoesOnUntilTheFileSizeLimitRefusesTheRest) {
  // One and a half writes fit: the second completes short and its rest is refused.
  constexpr rlim_t kLimit = kWrite * 3 / 2;
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // A soft limit may not exceed the hard one, so a lower hard limit leaves nothing to test.
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < kLimit) GTEST_SKIP();
  struct rlimit limited = previous;
  limited.rlim_cur = kLimit;
  // By default this signal ends the process when a write meets the limit. Ignored, the write fails
  // with an error that the sink can report.
  const auto ignoredBefore = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string bytes(3 * kWrite, 'y');
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  const Outcome appended = sink_->append(bytesOf(bytes));
  // Runs even after a failed append, and before the limit is lifted, so that outstanding writes
  // still meet it.
  const Outcome finished = sink_->finish();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, ignoredBefore);
  EXPECT_EQ(appended == Outcome::kOk ? finished : appended, Outcome::kCannotWrite);
  const std::string written = read(trackName(1));
  // A later write landing beyond a missing piece would leave a hole of zeros, which this
  // comparison catches. The exact length is left open.
  EXPECT_TRUE(written == bytes.substr(0, written.size())) << "not a prefix of the track";
  EXPECT_LE(written.size(), kLimit);
}

// The processor time the calling thread has used so far.
std::chrono::microseconds threadTime() {
  // Counts the calling thread alone, so the late reader's work stays out of the figure. System
  // time is included because polling can also burn time in the kernel.
  struct rusage usage {};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
  // The microsecond parts may add up to more than a second; 1.6 s user and 0.7 s system give 1 s +
  // 1,300,000 µs, which is 2.3 s.
  return std::chrono::seconds(seconds) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST_F(UringWriteQueueTest, AWriteHeldUpForLongIsSleptOnNotPolledFor) {
  // A pipe whose reader comes late holds the write back, as a slow disk would.
  const fs::path pipe = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe to read would wait for a writer, and opening it to write waits for a reader.
  // The non-blocking reader comes first, so neither open hangs.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const platform::File writer(::open(pipe.c_str(), O_WRONLY));
  ASSERT_TRUE(writer.isOpen());
  constexpr auto kHeldUp = std::chrono::milliseconds(400);
  std::string received;
  std::thread lateReader([&] {
    std::this_thread::sleep_for(kHeldUp);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char chunk[1 << 16];
    ssize_t count = 0;
    // Stops by byte count, because the writer stays open past the join and read would never see
    // the end of the pipe.
    while (received.size() < kWrite && (count = ::read(reader, chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(count));
    }
  });
  const std::string bytes(kWrite, 'p');
  const auto queue = UringWriteQueue::open(WriteScheduler::kLargestInFlight);
  const auto before = threadTime();
  std::size_t written = 0;
  if (queue->submit(writer, bytesOf(bytes), 0, 0)) {
    // A pipe may take a write in parts; each part goes again.
    while (const auto completion = queue->next(true)) {
      if (completion->outcome != Outcome::kOk) break;
      written += completion->written;
      // Tag 0 can be used again here because its completion has just been taken.
      if (written == bytes.size() ||
          !queue->submit(writer, bytesOf(bytes).subspan(written), 0, 0)) {
        break;
      }
    }
  }
  const auto used = threadTime() - before;
  lateReader.join();
  ::close(reader);
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(received == bytes);
  // The limit is 100 ms of processor time for a wait of about 400 ms, so a busy loop would
  // overshoot it clearly.
  EXPECT_LT(used, kHeldUp / 4) << "the wait for the reader kept the processor busy";
}

TEST_F(UringWriteQueueTest, RefusesWritesItHasNoRoomOrTagFor) {
  // Room for two writes, so the valid tags are 0 and 1.
  const auto queue = UringWriteQueue::open(2);
  ASSERT_NE(queue, nullptr);
  platform::File file;
  ASSERT_EQ(platform::createFile(folder_.string(), "track", {}, file), Outcome::kOk);
  const std::string bytes(64 << 10, 'q');
  EXPECT_FALSE(queue->submit(file, bytesOf(bytes), 0, 2)) << "a tag beyond its room";
  ASSERT_TRUE(queue->submit(file, bytesOf(bytes), 0, 1));
  // One place is still free, so only the tag can cause this refusal. It stays taken until next
  // hands out its completion, however soon the kernel is done.
  EXPECT_FALSE(queue->submit(file, bytesOf(bytes), bytes.size(), 1)) << "a tag in flight";
  const auto completion = queue->next(true);
  ASSERT_TRUE(completion.has_value());
  EXPECT_EQ(completion->tag, 1u);
  EXPECT_EQ(completion->written, bytes.size());
  // Shows that the refused writes left nothing behind, and that a waiting call returns at once
  // when there is nothing to wait for.
  EXPECT_FALSE(queue->next(true).has_value()) << "nothing is in flight";
}

TEST_F(UringWriteQueueTest, BytesGoneFromUnderTheMappingAreAReadFailure) {
  write("music.res", std::string(4 << 20, 'z'));
  const auto archive = platform::openArchive((folder_ / "music.res").string()).reader;
  // Only a mapped block still depends on the file after next returns; a copied one would survive
  // the cut below.
  if (!archive->keepsBlocks()) GTEST_SKIP() << "this system does not map the archive";
  const Read block = archive->next();
  ASSERT_EQ(block.outcome, Outcome::kOk);
  // The block's pages now lie past the end of the file. The test must not read them itself, as
  // that would raise SIGBUS.
  fs::resize_file(folder_ / "music.res", 0);  // another program cuts the archive
  ASSERT_EQ(sink_->startTrack(trackName(1)), Outcome::kOk);
  const Outcome appended = sink_->append(block.bytes);
  // The source of the bytes failed, not the track's file, so the outcome must be kCannotRead and
  // not kCannotWrite, whichever call reports it.
  EXPECT_EQ(appended == Outcome::kOk ? sink_->finish() : appended, Outcome::kCannotRead);
}

}  // namespace
}  // namespace chordsiphonator
