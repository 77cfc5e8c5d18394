#include "naming_ledger.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "memory_sink.h"
#include "memory_track_files.h"

namespace chordsiphonator {
namespace {

using testing::MemoryTrackFiles;

// A track of `bytes` in `files`, added to `ledger` as `name`, its bytes written and landed.
std::uint64_t addWritten(NamingLedger& ledger, MemoryTrackFiles& files, const std::string& name,
                         const std::string& bytes) {
  TrackFile file;
  EXPECT_EQ(*TrackFile::makeAnonymous(files, file), Outcome::kOk);
  std::size_t landed = 0;
  EXPECT_EQ(files.writeAt(file.file(), testing::bytesOf(bytes), 0, landed), Outcome::kOk);
  return ledger.add(name, std::move(file));
}

// Two writes of one track fail, at different places, and come back in either order: the
// earlier place sets where the track is cut, and the first failure is the run's, whatever
// fails after it.
TEST(NamingLedgerTest, TheEarliestFailingWriteOfATrackSetsItsCut) {
  for (const bool earliestFirst : {true, false}) {
    MemoryTrackFiles files;
    NamingLedger ledger(files, {});
    const std::uint64_t track = addWritten(ledger, files, "music01.wav", "RIFF0123456789");
    ledger.expectWrite(track, 7);
    ledger.expectWrite(track, 7);
    const std::pair<Outcome, std::uint64_t> earliest{Outcome(Outcome::kCannotWrite, 28), 6};
    const std::pair<Outcome, std::uint64_t> later{Outcome(Outcome::kCannotWrite, 5), 10};
    const auto& first = earliestFirst ? earliest : later;
    const auto& second = earliestFirst ? later : earliest;
    ledger.writeLanded(track, first.first, first.second);
    ledger.writeLanded(track, second.first, second.second);
    // A failure of the same track after both, as a close would report one.
    ledger.fail(track, Outcome::kCannotRead);
    (void)ledger.end(track);
    ledger.nameReady();
    ledger.waitForAll();
    const std::map<std::string, std::string> expected = {{"music01.wav", "RIFF01"}};
    EXPECT_EQ(files.folder(), expected) << (earliestFirst ? "earliest first" : "earliest last");
    EXPECT_EQ(ledger.outcome(), Outcome::kCannotWrite);
    EXPECT_EQ(ledger.outcome().systemError(), first.first.systemError())
        << "the first failure recorded is the run's";
    EXPECT_EQ(files.misuse(), "");
  }
}

// A write of track 3 fails, then one of track 2, their failures recorded in either order: track
// 2's is the run's, it is cut to what landed and named only where the name is free (an earlier
// run's track keeps it), track 3 is dropped and track 1 is whole.
// Fails where the record keeps the first failure it is told of, whatever its track.
TEST(NamingLedgerTest, TheEarliestFailingTrackWinsWhicheverFailureLandsFirst) {
  for (const bool overEarlierRun : {false, true}) {
    for (const bool laterFirst : {true, false}) {
      MemoryTrackFiles files;
      if (overEarlierRun) files.holdEarlier("music02.wav", "RIFFearlier");
      NamingLedger ledger(files, {});
      const std::uint64_t first = addWritten(ledger, files, "music01.wav", "RIFFfirst");
      const std::uint64_t second = addWritten(ledger, files, "music02.wav", "RIFFsecond");
      const std::uint64_t third = addWritten(ledger, files, "music03.wav", "RIFFthird");
      ledger.expectWrite(first, 9);
      ledger.expectWrite(second, 10);
      ledger.expectWrite(third, 9);
      ledger.writeLanded(first, Outcome::kOk, 0);
      const Outcome secondFailure(Outcome::kCannotWrite, 28);
      const Outcome thirdFailure(Outcome::kCannotWrite, 5);
      if (laterFirst) ledger.writeLanded(third, thirdFailure, 6);
      ledger.writeLanded(second, secondFailure, 7);
      if (!laterFirst) ledger.writeLanded(third, thirdFailure, 6);
      for (const std::uint64_t track : {first, second, third}) (void)ledger.end(track);
      ledger.nameReady();
      ledger.waitForAll();
      const std::map<std::string, std::string> expected = {
          {"music01.wav", "RIFFfirst"},
          {"music02.wav", overEarlierRun ? "RIFFearlier" : "RIFFsec"}};
      const std::string order = std::string(laterFirst ? "the later failure first" : "in order") +
                                (overEarlierRun ? ", over an earlier run" : "");
      EXPECT_EQ(files.folder(), expected) << order;
      EXPECT_EQ(ledger.outcome().systemError(), secondFailure.systemError()) << order;
      EXPECT_EQ(ledger.failedName(), "music02.wav") << order;
      EXPECT_EQ(ledger.failedTrackLeftToAnother(), overEarlierRun) << order;
      EXPECT_EQ(files.misuse(), "") << order;
      EXPECT_EQ(files.openFiles(), 0u) << order;
    }
  }
}

// Two tracks are whole and a third still being written when the archive is looked at for the
// first: that look serves the two, and the third, whose bytes are read after it, is looked at
// again and is not named once the archive has changed.
// Fails where one look is taken for tracks whose bytes were not all read before it.
TEST(NamingLedgerTest, OneLookAtTheArchiveServesOnlyTracksWhoseBytesWereAllReadBeforeIt) {
  MemoryTrackFiles files;
  bool changed = false;
  int looks = 0;
  NamingLedger ledger(files, [&] {
    ++looks;
    return changed;
  });
  const std::uint64_t first = addWritten(ledger, files, "music01.wav", "RIFFfirst");
  const std::uint64_t second = addWritten(ledger, files, "music02.wav", "RIFFsecond");
  const std::uint64_t third = addWritten(ledger, files, "music03.wav", "RIFFthird");
  ledger.expectWrite(third, 9);
  for (const std::uint64_t track : {first, second, third}) (void)ledger.end(track);
  ledger.nameReady();
  EXPECT_EQ(looks, 1) << "the second track, whole at the first look, needs none of its own";
  changed = true;
  ledger.writeLanded(third, Outcome::kOk, 0);
  ledger.waitForAll();
  const std::map<std::string, std::string> expected = {{"music01.wav", "RIFFfirst"},
                                                       {"music02.wav", "RIFFsecond"}};
  EXPECT_EQ(files.folder(), expected);
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(ledger.outcome(), Outcome::kCannotRead);
  EXPECT_EQ(files.openFiles(), 0u);
}

}  // namespace
}  // namespace chordsiphonator
