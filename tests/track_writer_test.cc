#include "track_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "memory_sink.h"
#include "memory_track_files.h"

namespace chordsiphonator {
namespace {

using testing::MemoryTrackFiles;
using Faults = testing::TrackFileFaults;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Tracks of several sizes: whole chunks and a rest, a few bytes, several chunks, one byte less
// than a chunk; all in one buffer, as they lie in the archive's mapping.
class Archive {
 public:
  explicit Archive(std::vector<std::size_t> sizes) {
    std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
    bytes_.resize(total);
    for (std::size_t i = 0; i < total; ++i) bytes_[i] = static_cast<char>((i * 131 + i / 7) % 251);
    std::size_t start = 0;
    for (const std::size_t size : sizes) {
      tracks_.push_back(bytes_.substr(start, size));
      starts_.push_back(start);
      start += size;
    }
  }

  const std::vector<std::string>& tracks() const { return tracks_; }

  /// Feeds every track to `sink` as a run does, in appends of `block` bytes, stopping at the
  /// first failure; the run's outcome. With `reused`, each append's bytes lie in one buffer,
  /// overwritten once the call returns, as plain reads reuse theirs.
  Outcome feed(TrackSink& sink, std::size_t block, bool reused = false) const {
    Outcome outcome = Outcome::kOk;
    std::string buffer;
    for (std::size_t k = 0; k < tracks_.size() && outcome == Outcome::kOk; ++k) {
      outcome = sink.startTrack(nameOf(k));
      for (std::size_t done = 0; done < tracks_[k].size() && outcome == Outcome::kOk;) {
        const std::size_t size = std::min(block, tracks_[k].size() - done);
        std::string_view bytes = std::string_view(bytes_).substr(starts_[k] + done, size);
        if (reused) bytes = buffer.assign(bytes);
        outcome = sink.append(testing::bytesOf(bytes));
        if (reused) buffer.assign(buffer.size(), 'X');
        done += size;
      }
    }
    const Outcome finished = sink.finish();
    return outcome != Outcome::kOk ? outcome : finished;
  }

  static std::string nameOf(std::size_t k) { return "music0" + std::to_string(k + 1) + ".wav"; }

  /// Where track `k` starts in the archive.
  std::size_t startOf(std::size_t k) const { return starts_[k]; }

 private:
  std::string bytes_;
  std::vector<std::string> tracks_;
  std::vector<std::size_t> starts_;
};

const Archive& fiveTracks() {
  static const Archive archive(
      {3 * TrackWriter::kChunk + 100, 10000, 5 * kMiB + 7, 100, TrackWriter::kChunk - 1});
  return archive;
}

// What a run must leave: the first `whole` tracks whole under their names, then, when
// `prefix` is set, the next one's first `prefix` bytes under its name, and nothing else.
::testing::AssertionResult leaves(const MemoryTrackFiles& files, const Archive& archive,
                                  std::size_t whole, std::optional<std::size_t> prefix) {
  std::map<std::string, std::string> expected;
  for (std::size_t k = 0; k < whole; ++k) expected[Archive::nameOf(k)] = archive.tracks()[k];
  if (prefix) expected[Archive::nameOf(whole)] = archive.tracks()[whole].substr(0, *prefix);
  const auto found = files.folder();
  if (found != expected) {
    auto failure = ::testing::AssertionFailure() << "found";
    for (const auto& [name, bytes] : found) failure << " " << name << " (" << bytes.size() << ")";
    return failure;
  }
  if (!files.misuse().empty()) return ::testing::AssertionFailure() << files.misuse();
  if (files.openFiles() != 0) return ::testing::AssertionFailure() << "files left open";
  return ::testing::AssertionSuccess();
}

struct FaultCase {
  const char* what;
  Faults faults;
  Outcome outcome;
  std::size_t wholeTracks;
  std::optional<std::size_t> prefix;  // of the next track, under its name
};

std::vector<FaultCase> faultCases() {
  return {
      {"none", {}, Outcome::kOk, 5, {}},
      {"no_anonymous_files", {.noAnonymousFiles = true}, Outcome::kOk, 5, {}},
      {"naming_by_copy", {.namingByCopy = true}, Outcome::kOk, 5, {}},
      {"anonymous_refused", {.refuseAnonymous = true}, Outcome::kOk, 5, {}},
      // A close that reports lost bytes leaves no name on them.
      {"close_of_track_2", {.failClose = 2}, Outcome::kCannotWrite, 1, {}},
      {"close_of_the_last", {.failClose = 5}, Outcome::kCannotWrite, 4, {}},
      {"create_of_track_3_on", {.failCreateFrom = 3}, Outcome::kCannotCreate, 2, {}},
      {"create_of_the_first", {.failCreateFrom = 1}, Outcome::kCannotCreate, 0, {}},
      {"name_of_track_2", {.failName = 2}, Outcome::kCannotCreate, 1, {}},
      // Memory that runs out as a track is named ends the run; it never hangs nor aborts it.
      {"memory_to_name_track_2", {.noMemoryToName = 2}, Outcome::kCannotWrite, 1, {}},
      {"memory_to_name_the_last", {.noMemoryToName = 5}, Outcome::kCannotWrite, 4, {}},
      // A track that holds no byte is never named.
      {"write_in_track_1_at_0", {.failWriteIn = 1, .failWriteAt = 0}, Outcome::kCannotWrite, 0, {}},
      {"write_in_track_3_second_chunk",
       {.failWriteIn = 3, .failWriteAt = TrackWriter::kChunk + 5},
       Outcome::kCannotWrite,
       2,
       TrackWriter::kChunk + 5},
      {"write_in_track_3_last_chunk",
       {.failWriteIn = 3, .failWriteAt = 5 * kMiB + 3},
       Outcome::kCannotWrite,
       2,
       5 * kMiB + 3},
      {"write_in_the_last_track",
       {.failWriteIn = 5, .failWriteAt = 1},
       Outcome::kCannotWrite,
       4,
       1},
  };
}

using Appended = TrackWriter::AppendedBytes;

struct WriterCase {
  FaultCase fault;
  unsigned writers;
  std::size_t block;  // how many bytes each append hands over
  Appended appended = Appended::kStayValid;
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.fault.what; }

std::vector<WriterCase> writerCases() {
  std::vector<WriterCase> cases;
  for (const FaultCase& fault : faultCases()) {
    for (const std::size_t block : {kMiB, std::size_t{1000}}) {
      cases.push_back({fault, 0, block});
      cases.push_back({fault, 0, block, Appended::kOnlyDuringCall});
      cases.push_back({fault, 3, block});
    }
  }
  return cases;
}

class TrackWriterFaultTest : public ::testing::TestWithParam<WriterCase> {};

// Whatever fails, and with or without writers of its own, the writer leaves the tracks before
// the fault whole under their names, the failing one as the exact prefix that landed (or,
// when its creation or naming failed, nothing), and nothing after it; no file stays open, and
// nothing is written, cut or closed while a write of that file is in flight.
TEST_P(TrackWriterFaultTest, WholeUpToTheFaultNoneAfter) {
  const WriterCase& c = GetParam();
  auto files = std::make_unique<MemoryTrackFiles>(c.fault.faults);
  const MemoryTrackFiles& seen = *files;
  // No spare files: the faults name files by the order of their creation.
  TrackWriter writer(std::move(files), c.writers, 0, {}, c.appended);
  EXPECT_EQ(fiveTracks().feed(writer, c.block, c.appended == Appended::kOnlyDuringCall),
            c.fault.outcome);
  EXPECT_TRUE(leaves(seen, fiveTracks(), c.fault.wholeTracks, c.fault.prefix));
  const std::vector<MemoryTrackFiles::Naming> namings = seen.namings();
  for (std::size_t k = 0; k < namings.size(); ++k) {
    EXPECT_EQ(namings[k].name, Archive::nameOf(k)) << "names out of order";
  }
  if (c.fault.faults.noAnonymousFiles || c.fault.faults.refuseAnonymous ||
      c.fault.faults.namingByCopy) {
    EXPECT_EQ(writer.naming(), TrackWriter::Naming::kTemporaryNames);
    EXPECT_EQ(writer.writers(), 0u) << "names at creation: one track at a time";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, TrackWriterFaultTest, ::testing::ValuesIn(writerCases()),
                         [](const auto& info) {
                           return std::string(info.param.fault.what) + "_" +
                                  std::to_string(info.param.writers) + "_writers_" +
                                  (info.param.appended == Appended::kOnlyDuringCall ? "gathered_"
                                                                                    : "") +
                                  (info.param.block == kMiB ? "mib" : "kb");
                         });

// Many small tracks, written and named by the writers into files they made ahead: every track
// whole, named in order, and the spares left over closed, so that they vanish.
TEST(TrackWriterTest, WritesSmallTracksIntoSpareFilesAndClosesTheRest) {
  const Archive archive(std::vector<std::size_t>(300, 6500));
  auto files = std::make_unique<MemoryTrackFiles>();
  const MemoryTrackFiles& seen = *files;
  TrackWriter writer(std::move(files), 3);
  EXPECT_EQ(archive.feed(writer, kMiB), Outcome::kOk);
  EXPECT_TRUE(leaves(seen, archive, 300, {}));
  const std::vector<MemoryTrackFiles::Naming> namings = seen.namings();
  ASSERT_EQ(namings.size(), 300u);
  for (std::size_t k = 0; k < namings.size(); ++k) EXPECT_EQ(namings[k].name, Archive::nameOf(k));
}

// Whether `holds` comes true within a time no working writer needs: what a lost wake-up
// never makes true.
template <typename Condition>
bool comesTrue(Condition holds) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Each file made ahead that a track takes is made again by a writer, also while every writer
// sleeps: otherwise the caller soon makes every small track's file itself.
TEST(TrackWriterTest, MakesFilesAheadAgainOnceTheyAreTaken) {
  constexpr unsigned kSpares = 2;
  constexpr std::size_t kTracks = 6;
  const Archive archive(std::vector<std::size_t>(kTracks, 6500));
  auto files = std::make_unique<MemoryTrackFiles>();
  const MemoryTrackFiles& seen = *files;
  TrackWriter writer(std::move(files), 1, kSpares);
  for (std::size_t k = 0; k < kTracks; ++k) {
    ASSERT_EQ(writer.startTrack(Archive::nameOf(k)), Outcome::kOk);
    ASSERT_EQ(writer.append(testing::bytesOf(archive.tracks()[k])), Outcome::kOk);
    // From the second track on, files are made ahead: the tracks' own, and the spares again.
    if (k > 0) {
      EXPECT_TRUE(comesTrue([&] { return seen.created() == k + 1 + kSpares; }))
          << "after track " << k + 1 << ": " << seen.created() << " files made";
    }
  }
  EXPECT_EQ(writer.finish(), Outcome::kOk);
  EXPECT_TRUE(leaves(seen, archive, kTracks, {}));
}

// The archive failed in the second track, with its writes still in flight or not: the bytes
// it gave are named where the name is free, and an earlier run's track keeps its name.
TEST(TrackWriterTest, NamesTheTrackTheArchiveFailedInOnlyAtAFreeName) {
  const Archive archive({10000, 5 * kMiB + 7});
  for (const bool overEarlierRun : {false, true}) {
    for (const unsigned writers : {0u, 3u}) {
      auto files = std::make_unique<MemoryTrackFiles>();
      MemoryTrackFiles& seen = *files;
      if (overEarlierRun) seen.holdEarlier(Archive::nameOf(1), "RIFFan earlier run's whole track");
      TrackWriter writer(std::move(files), writers);
      for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(writer.startTrack(Archive::nameOf(k)), Outcome::kOk);
        ASSERT_EQ(writer.append(testing::bytesOf(archive.tracks()[k])), Outcome::kOk);
      }
      writer.failTrack(Outcome::kCannotRead);
      EXPECT_EQ(writer.finish(), Outcome::kCannotRead);
      const std::map<std::string, std::string> expected = {
          {Archive::nameOf(0), archive.tracks()[0]},
          {Archive::nameOf(1),
           overEarlierRun ? "RIFFan earlier run's whole track" : archive.tracks()[1]}};
      EXPECT_EQ(seen.folder(), expected) << writers << " writers";
      EXPECT_EQ(seen.misuse(), "");
    }
  }
}

// The archive changes while track `changedIn` is appended, its writes in flight or not: no
// track gets a name after that, that one included; those named before are whole, and an
// earlier run's tracks keep the other names. The archive is reported unreadable.
TEST(TrackWriterTest, NamesNoTrackOnceTheArchiveHasChanged) {
  const Archive archive({3 * kMiB, 3 * kMiB + 11, kMiB + 3});
  for (const std::size_t changedIn : {0u, 1u, 2u}) {
    for (const unsigned writers : {0u, 3u}) {
      auto files = std::make_unique<MemoryTrackFiles>();
      MemoryTrackFiles& seen = *files;
      for (std::size_t k = 0; k < 3; ++k) seen.holdEarlier(Archive::nameOf(k), "RIFFearlier");
      std::atomic<bool> changed{false};
      TrackWriter writer(std::move(files), writers, 0, [&changed] { return changed.load(); });
      Outcome outcome = Outcome::kOk;
      for (std::size_t k = 0; k <= changedIn && outcome == Outcome::kOk; ++k) {
        outcome = writer.startTrack(Archive::nameOf(k));
        if (outcome == Outcome::kOk) outcome = writer.append(testing::bytesOf(archive.tracks()[k]));
      }
      changed = true;
      EXPECT_EQ(outcome, Outcome::kOk);
      EXPECT_EQ(writer.finish(), Outcome::kCannotRead);
      const std::vector<MemoryTrackFiles::Naming> namings = seen.namings();
      // Without writers each track is named as the next starts; with them, perhaps later.
      if (writers == 0) {
        EXPECT_EQ(namings.size(), changedIn);
      }
      EXPECT_LE(namings.size(), changedIn);
      std::map<std::string, std::string> expected;
      for (std::size_t k = 0; k < 3; ++k) {
        expected[Archive::nameOf(k)] = k < namings.size() ? archive.tracks()[k] : "RIFFearlier";
      }
      EXPECT_EQ(seen.folder(), expected)
          << "changed in track " << changedIn + 1 << ", " << writers << " writers";
      EXPECT_EQ(seen.misuse(), "");
    }
  }
}

// Over an earlier run, on a folder where one flush covers many files, and without writers or
// with them: every track that replaces a file is named after its own sync, or after its
// write-back was waited for and a flush followed; every track is whole and named once, in order.
// Fails where a held track is named before its batch's flush, or a name comes out of order.
TEST(TrackWriterTest, ReplacesAnEarlierRunsTracksOnlyOnceTheirBytesAreFlushed) {
  const Archive archive({10000, 3 * kMiB, 100, 7000, TrackWriter::kChunk - 1, 200, 300});
  for (const unsigned writers : {0u, 3u}) {
    Faults faults;
    faults.oneFlushForMany = true;
    auto files = std::make_unique<MemoryTrackFiles>(faults);
    MemoryTrackFiles& seen = *files;
    for (std::size_t k = 0; k < archive.tracks().size(); ++k) {
      if (k != 3) seen.holdEarlier(Archive::nameOf(k), "RIFFearlier");
    }
    TrackWriter writer(std::move(files), writers, 0, {});
    EXPECT_EQ(archive.feed(writer, 64 << 10), Outcome::kOk);
    EXPECT_TRUE(leaves(seen, archive, archive.tracks().size(), std::nullopt));
    std::vector<std::string> names;
    std::set<std::string> waited;
    std::set<std::string> flushed;
    bool flushes = false;
    for (const std::string& call : seen.calls()) {
      const std::string name = call.substr(call.find(' ') + 1);
      if (call == "flush") {
        flushed.insert(waited.begin(), waited.end());
        flushes = true;
      } else if (call.starts_with("wait ")) {
        waited.insert(name);
      } else if (call.starts_with("sync ")) {
        flushed.insert(name);
      } else if (call.starts_with("name ")) {
        names.push_back(name);
        if (name != Archive::nameOf(3)) {
          EXPECT_TRUE(flushed.contains(name)) << name << " replaced unflushed, " << writers;
        }
      }
    }
    std::vector<std::string> inOrder;
    for (std::size_t k = 0; k < archive.tracks().size(); ++k) {
      inOrder.push_back(Archive::nameOf(k));
    }
    EXPECT_EQ(names, inOrder) << writers << " writers";
    EXPECT_TRUE(flushes) << "no batch: every track synced on its own, " << writers;
  }
}

// Holds the writes of chosen files until a test lets them go, one file at a time.
class WriteGate {
 public:
  void waitFor(std::size_t file) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return std::find(open_.begin(), open_.end(), file) != open_.end(); });
  }
  void open(std::size_t file) {
    {
      const std::lock_guard lock(mutex_);
      open_.push_back(file);
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> open_;
};

// Tracks 2, 3 and 4 complete in every order: each gets its name only once it is whole and
// every earlier track has its name. Each is one chunk, large enough to be handed to a writer.
TEST(TrackWriterTest, NamesTracksInOrderWhateverOrderTheirWritesComplete) {
  constexpr std::size_t kHandedOver = std::size_t{64} << 10;
  const Archive archive({1000, kHandedOver + 5000, kHandedOver + 7000, kHandedOver + 3000});
  std::array<std::size_t, 3> order = {2, 3, 4};
  do {
    auto files = std::make_unique<MemoryTrackFiles>();
    MemoryTrackFiles& seen = *files;
    WriteGate gate;
    std::mutex turnMutex;
    std::size_t turn = 0;
    // A file's write waits for its turn; the next file's turn comes once it has landed.
    seen.beforeWrite = [&](std::size_t file, std::uint64_t) {
      if (file == 1) return;
      gate.waitFor(file);
      const std::lock_guard lock(turnMutex);
      if (++turn < order.size()) gate.open(order[turn]);
    };
    gate.open(order[0]);
    TrackWriter writer(std::move(files), 3, 0);
    ASSERT_EQ(writer.writers(), 3u);
    EXPECT_EQ(archive.feed(writer, kMiB), Outcome::kOk);
    EXPECT_TRUE(leaves(seen, archive, 4, {}));
    const std::vector<MemoryTrackFiles::Naming> namings = seen.namings();
    ASSERT_EQ(namings.size(), 4u);
    for (std::size_t k = 0; k < namings.size(); ++k) {
      EXPECT_EQ(namings[k].name, Archive::nameOf(k));
      EXPECT_EQ(namings[k].bytes, archive.tracks()[k]) << "named before it was whole";
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// Track 3's creation fails while track 2's writes are still held (the first track is named
// before the second is created): track 2 is still written whole and named, and nothing is cut
// or closed under a write.
TEST(TrackWriterTest, AFailedCreateWhileTheTrackBeforeIsInFlightKeepsThatTrackWhole) {
  const Archive archive({1000, TrackWriter::kChunk + (std::size_t{64} << 10), 1000});
  auto files = std::make_unique<MemoryTrackFiles>(Faults{.failCreateFrom = 3});
  MemoryTrackFiles& seen = *files;
  WriteGate gate;
  gate.open(1);
  seen.beforeWrite = [&](std::size_t file, std::uint64_t) { gate.waitFor(file); };
  seen.beforeCreate = [&](std::size_t file) {
    if (file == 3) gate.open(2);
  };
  TrackWriter writer(std::move(files), 3, 0);
  EXPECT_EQ(archive.feed(writer, kMiB), Outcome::kCannotCreate);
  EXPECT_TRUE(leaves(seen, archive, 2, {}));
}

// Track 3's write fails before track 2 can be named, and then track 2's naming fails: the
// earliest track's failure is the run's, so track 3 gets no name, not even its prefix.
TEST(TrackWriterTest, TheEarliestFailingTrackWinsWhateverFailsFirst) {
  constexpr std::size_t kHandedOver = std::size_t{64} << 10;
  const Archive archive({1000, kHandedOver + 5000, kHandedOver + 7000, 1000});
  auto files = std::make_unique<MemoryTrackFiles>(
      Faults{.failName = 2, .failWriteIn = 3, .failWriteAt = 10});
  MemoryTrackFiles& seen = *files;
  std::mutex mutex;
  std::condition_variable changed;
  bool thirdWritten = false;
  // Track 2's write waits until track 3's has been made and failed.
  seen.beforeWrite = [&](std::size_t file, std::uint64_t) {
    std::unique_lock lock(mutex);
    if (file == 3) {
      thirdWritten = true;
      changed.notify_all();
    } else if (file == 2) {
      changed.wait(lock, [&] { return thirdWritten; });
    }
  };
  TrackWriter writer(std::move(files), 3, 0);
  ASSERT_EQ(writer.writers(), 3u);
  EXPECT_EQ(archive.feed(writer, kMiB), Outcome::kCannotCreate);
  EXPECT_TRUE(leaves(seen, archive, 1, {}));
}

// The first track tells whether anonymous files can be named: the second one is made only once
// the first has its name.
TEST(TrackWriterTest, MakesTheSecondTrackOnlyOnceTheFirstIsNamed) {
  constexpr std::size_t kHandedOver = std::size_t{64} << 10;
  const Archive archive({3 * kHandedOver, 1000, 1000});
  auto files = std::make_unique<MemoryTrackFiles>();
  MemoryTrackFiles& seen = *files;
  std::size_t namedBeforeSecond = 0;
  seen.beforeCreate = [&](std::size_t file) {
    if (file == 2) namedBeforeSecond = seen.namings().size();
  };
  TrackWriter writer(std::move(files), 3, 0);
  EXPECT_EQ(archive.feed(writer, kMiB), Outcome::kOk);
  EXPECT_EQ(namedBeforeSecond, 1u);
  EXPECT_TRUE(leaves(seen, archive, 3, {}));
}

// Anonymous files run out while track 2 is still being written, and track 2 then fails to be
// named: the switch to temporary names drains the writers, and nothing is made after that.
TEST(TrackWriterTest, MakesNoTrackOnceADrainHasRecordedAFailure) {
  constexpr std::size_t kHandedOver = std::size_t{64} << 10;
  const Archive archive({1000, 2 * kHandedOver, 1000, 1000});
  auto files = std::make_unique<MemoryTrackFiles>(Faults{.noAnonymousFrom = 3, .failName = 2});
  const MemoryTrackFiles& seen = *files;
  TrackWriter writer(std::move(files), 3, 0);
  EXPECT_EQ(archive.feed(writer, kMiB), Outcome::kCannotCreate);
  EXPECT_TRUE(leaves(seen, archive, 1, {}));
  EXPECT_EQ(seen.created(), 2u) << "a track made after the failure";
}

// The writers are slow: the scan waits for them instead of running ahead with more than the
// writer's bound of bytes not yet written.
TEST(TrackWriterTest, KeepsTheBytesNotYetWrittenWithinItsBound) {
  const Archive archive({40 * kMiB, 3 * kMiB, 20 * kMiB});
  auto files = std::make_unique<MemoryTrackFiles>();
  MemoryTrackFiles& seen = *files;
  seen.beforeWrite = [](std::size_t, std::uint64_t) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  // Counts what the feed hands over, and at each append how far it is ahead of the writes.
  class CountingSink final : public TrackSink {
   public:
    CountingSink(TrackSink& real, const MemoryTrackFiles& files) : real_(real), files_(files) {}
    Outcome startTrack(std::string_view name) override { return real_.startTrack(name); }
    Outcome append(ByteView bytes) override {
      const Outcome outcome = real_.append(bytes);
      appended_ += bytes.size();
      mostAhead_ = std::max(mostAhead_, appended_ - files_.landedBytes());
      return outcome;
    }
    Outcome finish() override { return real_.finish(); }
    std::string failedPath() const override { return real_.failedPath(); }
    void failTrack(Outcome outcome) override { real_.failTrack(outcome); }
    std::uint64_t mostAhead() const { return mostAhead_; }

   private:
    TrackSink& real_;
    const MemoryTrackFiles& files_;
    std::uint64_t appended_ = 0;
    std::uint64_t mostAhead_ = 0;
  };
  TrackWriter writer(std::move(files), 2);
  CountingSink counting(writer, seen);
  EXPECT_EQ(archive.feed(counting, kMiB), Outcome::kOk);
  EXPECT_TRUE(leaves(seen, archive, 3, {}));
  EXPECT_LE(counting.mostAhead(), TrackWriter::kMostUnwritten + TrackWriter::kChunk + kMiB);
  EXPECT_GT(counting.mostAhead(), 0u);
}

}  // namespace
}  // namespace chordsiphonator
