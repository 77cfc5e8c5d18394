// The write scheduler's decisions, with the kernel played by hand: a queue whose writes
// complete in the order, and with the results, that a case sets.

#include "write_scheduler.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "stream_splitter.h"
#include "synthetic_archive.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::tracksAt;

// How the hand-fed queue treats the writes it is given; submissions count from 1.
struct Script {
  bool newestFirst = false;  // completes the latest write in flight first
  int refusedFrom = 0;       // this submission is refused (0: none)
  int faultAt = 0;           // this write completes with the fault below (0: none)
  std::size_t faultWritten = 0;
  Outcome faultOutcome = Outcome::kOk;
  bool faultLosesAll = false;  // instead, the queue has nothing more to say of any write
  // What happened.
  int submitted = 0;
  int submittedAfterRefusal = 0;
  int mostInFlight = 0;
  bool completedOutOfOrder = false;
  int mostInFlightAfterDisorder = 0;  // once a write completed before one queued ahead of it
};

class HandFedQueue final : public WriteQueue {
 public:
  explicit HandFedQueue(Script& script) : script_(script) {}

  unsigned capacity() const override { return 4; }

  bool submit(const platform::File& file, ByteView bytes, std::uint64_t offset,
              unsigned tag) override {
    if (script_.refusedFrom != 0 && script_.submitted >= script_.refusedFrom) {
      ++script_.submittedAfterRefusal;
    }
    const int number = ++script_.submitted;
    if (number == script_.refusedFrom) return false;
    inFlight_.push_back({&file, bytes, offset, tag, number});
    int& most =
        script_.completedOutOfOrder ? script_.mostInFlightAfterDisorder : script_.mostInFlight;
    most = std::max(most, static_cast<int>(inFlight_.size()));
    return true;
  }

  // Writes complete only when the scheduler waits for them, as the kernel's would at its pace.
  std::optional<WriteCompletion> next(bool wait) override {
    if (!wait || inFlight_.empty() || lost_) return std::nullopt;
    const Queued write = script_.newestFirst ? inFlight_.back() : inFlight_.front();
    script_.newestFirst ? inFlight_.pop_back() : inFlight_.pop_front();
    script_.completedOutOfOrder |= !inFlight_.empty() && script_.newestFirst;
    WriteCompletion completion{write.tag, write.bytes.size(), Outcome::kOk};
    if (write.number == script_.faultAt) {
      if (script_.faultLosesAll) {
        lost_ = true;
        return std::nullopt;
      }
      completion.written = script_.faultWritten;
      completion.outcome = script_.faultOutcome;
    }
    // The kernel's part: the bytes it says it wrote reach the file.
    (void)platform::writeAt(*write.file, write.bytes.first(completion.written), write.offset);
    return completion;
  }

 private:
  struct Queued {
    const platform::File* file;
    ByteView bytes;
    std::uint64_t offset;
    unsigned tag;
    int number;
  };

  Script& script_;
  std::deque<Queued> inFlight_;
  bool lost_ = false;
};

// Tracks of every size the scheduler treats differently: some of a few kilobytes, written at
// once, and some of several writes, with the next track held behind them.
const synthetic::Archive& archive() {
  static const synthetic::Archive archive = [] {
    synthetic::Archive small = synthetic::makeArchive({.tracks = 3, .bytesPerTrack = 9000});
    const synthetic::Archive large =
        synthetic::makeArchive({.tracks = 4, .bytesPerTrack = 2500000, .seed = 3});
    for (const std::uint64_t offset : large.trackOffsets) {
      small.trackOffsets.push_back(offset + small.bytes.size());
    }
    small.bytes.insert(small.bytes.end(), large.bytes.begin(), large.bytes.end());
    return small;
  }();
  return archive;
}

const std::vector<std::string>& expectedTracks() {
  static const std::vector<std::string> tracks =
      tracksAt(asString(archive()), archive().trackOffsets);
  return tracks;
}

class WriteSchedulerTest : public testing::ScratchFolderTest {
 protected:
  // Splits the archive in the reader's blocks through a scheduler on a queue playing `script`,
  // as a run does; the run's outcome.
  Outcome split(Script& script) {
    scheduler_ = std::make_unique<WriteScheduler>(folder_.string(), FileIdentity{},
                                                  std::make_unique<HandFedQueue>(script));
    StreamSplitter splitter(*scheduler_);
    const std::vector<std::uint8_t>& bytes = archive().bytes;
    Outcome outcome = Outcome::kOk;
    for (std::size_t at = 0; at < bytes.size() && outcome == Outcome::kOk;
         at += ArchiveReader::kBlockSize) {
      const std::size_t size = std::min(ArchiveReader::kBlockSize, bytes.size() - at);
      outcome = splitter.feed(ByteView(bytes.data() + at, size));
    }
    const Outcome finished = splitter.finish();
    return outcome != Outcome::kOk ? outcome : finished;
  }

  // Whether the tracks on disk are whole but the last, which is a prefix of its track.
  ::testing::AssertionResult wholeButAPrefixLast() const {
    const std::vector<std::string> found = tracksIn("");
    for (std::size_t k = 0; k < found.size(); ++k) {
      const std::string& expected = expectedTracks()[k];
      if (k + 1 < found.size() ? found[k] != expected : !expected.starts_with(found[k])) {
        return ::testing::AssertionFailure() << "track " << k + 1 << " of " << found.size() << " ("
                                             << found[k].size() << " bytes)";
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<WriteScheduler> scheduler_;
};

struct ScheduleCase {
  const char* what;
  Script script;
  Outcome outcome;
};

void PrintTo(const ScheduleCase& c, std::ostream* out) { *out << c.what; }

class ScheduleTest : public WriteSchedulerTest,
                     public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleTest, WritesEveryTrackWholeOrStopsWithAnExactPrefix) {
  Script script = GetParam().script;
  EXPECT_EQ(split(script), GetParam().outcome);
  EXPECT_LE(script.mostInFlight, 4);
  EXPECT_LE(script.mostInFlightAfterDisorder, 1) << "writes went on side by side out of order";
  EXPECT_TRUE(wholeButAPrefixLast());
  if (GetParam().outcome == Outcome::kOk) {
    EXPECT_TRUE(tracksIn("") == expectedTracks());
    EXPECT_EQ(scheduler_->state(), WriteScheduler::State::kNoTrack);
  } else {
    EXPECT_EQ(scheduler_->state(), WriteScheduler::State::kFailed);
  }
  if (script.refusedFrom != 0) {
    EXPECT_FALSE(scheduler_->queues());
    EXPECT_EQ(script.submittedAfterRefusal, 0) << "the queue was used after it refused";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleTest,
    ::testing::Values(
        ScheduleCase{"completions_in_order", {}, Outcome::kOk},
        ScheduleCase{"completions_newest_first", {.newestFirst = true}, Outcome::kOk},
        ScheduleCase{"a_short_write_goes_on",
                     {.faultAt = 2, .faultWritten = 1000, .faultOutcome = Outcome::kOk},
                     Outcome::kOk},
        ScheduleCase{"a_short_write_newest_first",
                     {.newestFirst = true, .faultAt = 3, .faultWritten = 1000},
                     Outcome::kOk},
        ScheduleCase{"no_space_for_a_write",
                     {.faultAt = 3, .faultOutcome = Outcome::kCannotWrite},
                     Outcome::kCannotWrite},
        ScheduleCase{"no_space_newest_first",
                     {.newestFirst = true, .faultAt = 3, .faultOutcome = Outcome::kCannotWrite},
                     Outcome::kCannotWrite},
        ScheduleCase{"the_file_size_limit_inside_a_write",
                     {.newestFirst = true,
                      .faultAt = 5,
                      .faultWritten = 5000,
                      .faultOutcome = Outcome::kCannotWrite},
                     Outcome::kCannotWrite},
        ScheduleCase{"bytes_gone_from_the_mapping",
                     {.faultAt = 2, .faultOutcome = Outcome::kCannotRead},
                     Outcome::kCannotRead},
        ScheduleCase{"the_queue_refuses_a_submission", {.refusedFrom = 3}, Outcome::kOk},
        ScheduleCase{"the_first_submission_refused", {.refusedFrom = 1}, Outcome::kOk},
        ScheduleCase{"the_queue_loses_its_writes",
                     {.newestFirst = true, .faultAt = 4, .faultLosesAll = true},
                     Outcome::kCannotWrite}),
    [](const auto& info) { return std::string(info.param.what); });

// Every write of the run failing in turn, completed in either order: the same rules hold, and
// nothing is written or created after the failure.
TEST_F(WriteSchedulerTest, AFailureOfAnyWriteLeavesAnExactPrefixAndNothingAfterIt) {
  Script clean;
  ASSERT_EQ(split(clean), Outcome::kOk);
  ASSERT_GT(clean.submitted, 8) << "too few writes to mean anything";
  for (const bool newestFirst : {false, true}) {
    for (int fault = 1; fault <= clean.submitted; ++fault) {
      for (const std::string& name : list("")) fs::remove(folder_ / name);
      Script script{
          .newestFirst = newestFirst, .faultAt = fault, .faultOutcome = Outcome::kCannotWrite};
      const std::string where =
          "write " + std::to_string(fault) + (newestFirst ? ", newest first" : ", in order");
      EXPECT_EQ(split(script), Outcome::kCannotWrite) << where;
      EXPECT_TRUE(wholeButAPrefixLast()) << where;
      // Later calls, which a splitter would not make, change nothing.
      const std::vector<std::string> before = tracksIn("");
      EXPECT_EQ(scheduler_->append(ByteView(archive().bytes)), Outcome::kCannotWrite) << where;
      EXPECT_EQ(scheduler_->startTrack("music99.wav"), Outcome::kCannotWrite) << where;
      EXPECT_EQ(scheduler_->finish(), Outcome::kCannotWrite) << where;
      EXPECT_TRUE(tracksIn("") == before) << where;
      EXPECT_FALSE(fs::exists(folder_ / "music99.wav")) << where;
    }
  }
}

}  // namespace
}  // namespace chordsiphonator
