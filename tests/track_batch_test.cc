#include "track_batch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "memory_sink.h"
#include "memory_track_files.h"
#include "naming_ledger.h"

namespace chordsiphonator {
namespace {

using testing::MemoryTrackFiles;
using testing::TrackFileFaults;

constexpr std::size_t kTracks = 4;

std::string nameOf(std::size_t k) { return "music0" + std::to_string(k) + ".wav"; }
std::string newBytes(std::size_t k) { return "RIFFnew" + std::to_string(k); }

// Four whole tracks named by a ledger over a folder where one flush covers many files, an
// earlier run's tracks at `earlier` (numbered from 1): each written, landed and ended in turn;
// then the caller waits for all.
struct BatchCase {
  const char* what;
  TrackFileFaults faults;
  std::set<std::size_t> earlier;
  std::vector<std::string> calls;  // "waitForAll" where the caller starts waiting for all
  std::size_t failed;              // the track whose failure is the run's; 0: none
};

void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.what; }

TrackFileFaults batching(TrackFileFaults faults = {}) {
  faults.oneFlushForMany = true;
  return faults;
}

std::vector<BatchCase> batchCases() {
  TrackFileFaults refused = batching();
  refused.refuseWriteBack = true;
  TrackFileFaults failedFlush = batching();
  failedFlush.failFlush = true;
  TrackFileFaults failedWriteBack = batching();
  failedWriteBack.failWriteBackOf = 3;
  TrackFileFaults laterWriteFails = batching();
  laterWriteFails.failWriteIn = 3;
  laterWriteFails.failWriteAt = 0;
  const std::set<std::size_t> all = {1, 2, 3, 4};
  return {
      // Fails where a track that replaces a file is named before its write-back was waited
      // for and a flush followed, or where the held tracks are named before the caller waits.
      {"over_an_earlier_run",
       batching(),
       all,
       {"hold music01.wav", "hold music02.wav", "hold music03.wav", "hold music04.wav",
        "waitForAll", "wait music01.wav", "wait music02.wav", "wait music03.wav",
        "wait music04.wav", "flush", "name music01.wav", "name music02.wav", "name music03.wav",
        "name music04.wav"},
       0},
      // Fails where a free name is held, or flushed for.
      {"free_names",
       batching(),
       {},
       {"name music01.wav", "name music02.wav", "name music03.wav", "name music04.wav",
        "waitForAll"},
       0},
      // Fails where a free name after a held track is named before it.
      {"free_names_after_held_ones",
       batching(),
       {1, 3},
       {"hold music01.wav", "hold music03.wav", "waitForAll", "wait music01.wav",
        "wait music03.wav", "flush", "name music01.wav", "name music02.wav", "name music03.wav",
        "name music04.wav"},
       0},
      {"a_free_name_before_held_ones",
       batching(),
       {2, 3},
       {"name music01.wav", "hold music02.wav", "hold music03.wav", "waitForAll",
        "wait music02.wav", "wait music03.wav", "flush", "name music02.wav", "name music03.wav",
        "name music04.wav"},
       0},
      // One track alone waits for its own bytes: one flush either way.
      {"one_held_track",
       batching(),
       {1},
       {"hold music01.wav", "waitForAll", "sync music01.wav", "name music01.wav",
        "name music02.wav", "name music03.wav", "name music04.wav"},
       0},
      // Fails where a refused write-back leaves a track that replaces a file unsynced.
      {"write_back_refused",
       refused,
       all,
       {"sync music01.wav", "name music01.wav", "sync music02.wav", "name music02.wav",
        "sync music03.wav", "name music03.wav", "sync music04.wav", "name music04.wav",
        "waitForAll"},
       0},
      {"no_batches_on_this_folder",
       {},
       all,
       {"sync music01.wav", "name music01.wav", "sync music02.wav", "name music02.wav",
        "sync music03.wav", "name music03.wav", "sync music04.wav", "name music04.wav",
        "waitForAll"},
       0},
      // Fails where a track replaces a file after a flush that failed.
      {"a_failed_flush",
       failedFlush,
       all,
       {"hold music01.wav", "hold music02.wav", "hold music03.wav", "hold music04.wav",
        "waitForAll", "wait music01.wav", "wait music02.wav", "wait music03.wav",
        "wait music04.wav", "flush"},
       1},
      // The tracks before a failed write-back are flushed and named; it and those after it
      // keep the old tracks. Fails where the failed one, or one after it, replaces its file.
      {"a_failed_write_back",
       failedWriteBack,
       all,
       {"hold music01.wav", "hold music02.wav", "hold music03.wav", "hold music04.wav",
        "waitForAll", "wait music01.wav", "wait music02.wav", "wait music03.wav", "flush",
        "name music01.wav", "name music02.wav"},
       3},
      // Fails where a write failure of a later track leaves the held ones unnamed.
      {"a_later_write_fails",
       laterWriteFails,
       all,
       {"hold music01.wav", "hold music02.wav", "wait music01.wav", "wait music02.wav", "flush",
        "name music01.wav", "name music02.wav", "waitForAll"},
       3},
  };
}

class TrackBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(TrackBatchTest, ReplacesFilesOnlyAfterTheirWriteBackAndOneFlush) {
  const BatchCase& c = GetParam();
  MemoryTrackFiles files(c.faults);
  for (const std::size_t k : c.earlier) files.holdEarlier(nameOf(k), "RIFFold");
  NamingLedger ledger(files, {});
  std::vector<std::uint64_t> numbers;
  for (std::size_t k = 1; k <= kTracks; ++k) {
    TrackFile file;
    ASSERT_EQ(*TrackFile::makeAnonymous(files, file), Outcome::kOk);
    numbers.push_back(ledger.add(nameOf(k), std::move(file)));
  }
  for (std::size_t k = 1; k <= kTracks; ++k) {
    const std::uint64_t number = numbers[k - 1];
    const std::string bytes = newBytes(k);
    ledger.expectWrite(number, bytes.size());
    std::size_t landed = 0;
    const Outcome written =
        files.writeAt(ledger.fileOf(number), testing::bytesOf(bytes), 0, landed);
    ledger.writeLanded(number, written, landed);
    if (ledger.end(number)) ledger.nameReady();
  }
  std::vector<std::string> got = files.calls();
  got.push_back("waitForAll");
  ledger.waitForAll();
  for (std::size_t k = got.size() - 1; k < files.calls().size(); ++k) {
    got.push_back(files.calls()[k]);
  }
  EXPECT_EQ(got, c.calls);
  std::map<std::string, std::string> expected;
  for (std::size_t k = 1; k <= kTracks; ++k) {
    const bool named = c.failed == 0 || k < c.failed;
    if (named) expected[nameOf(k)] = newBytes(k);
    if (!named && c.earlier.contains(k)) expected[nameOf(k)] = "RIFFold";
  }
  EXPECT_EQ(files.folder(), expected) << "every old track of a failed batch stays";
  EXPECT_EQ(ledger.failedName(), c.failed == 0 ? "" : nameOf(c.failed));
  // Fails where the track whose write-back failed is offered its name where it is free.
  EXPECT_FALSE(ledger.failedTrackLeftToAnother());
  if (c.failed != 0) {
    EXPECT_EQ(ledger.outcome(), Outcome::kCannotWrite);
  }
  EXPECT_EQ(files.misuse(), "");
  EXPECT_EQ(files.openFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackBatchTest, ::testing::ValuesIn(batchCases()),
                         [](const auto& info) { return std::string(info.param.what); });

// The caller waits for room while every track it holds is held: the batch is flushed by the
// caller's own thread, no other naming. Fails (hangs) where the batch waits to fill meanwhile.
TEST(TrackBatchTest, FlushesWhenTheCallerWaitsForRoom) {
  MemoryTrackFiles files(batching());
  NamingLedger ledger(files, {});
  for (std::size_t k = 1; k <= kTracks; ++k) {
    files.holdEarlier(nameOf(k), "RIFFold");
    TrackFile file;
    ASSERT_EQ(*TrackFile::makeAnonymous(files, file), Outcome::kOk);
    const std::uint64_t number = ledger.add(nameOf(k), std::move(file));
    std::size_t landed = 0;
    ASSERT_EQ(files.writeAt(ledger.fileOf(number), testing::bytesOf(newBytes(k)), 0, landed),
              Outcome::kOk);
    ledger.expectWrite(number, landed);
    ledger.writeLanded(number, Outcome::kOk, landed);
    if (ledger.end(number)) ledger.nameReady();
  }
  EXPECT_TRUE(files.namings().empty()) << "held until the caller waits";
  ledger.waitUntilFewerThan(kTracks);
  EXPECT_EQ(files.namings().size(), kTracks);
  EXPECT_EQ(files.calls()[kTracks * 2], "flush");
  ledger.waitForAll();
  EXPECT_EQ(files.misuse(), "");
}

}  // namespace
}  // namespace chordsiphonator
