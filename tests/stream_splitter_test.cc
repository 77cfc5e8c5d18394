/*
 * Feeds archives to StreamSplitter and compares the tracks collected by an in-memory sink with
 * expected ones. Expected tracks come from hand-written tables, from a simple whole-string model
 * of the cut, or from the offsets recorded by a synthetic archive. The helpers feed the same bytes
 * singly or in random chunks, then call finish before looking at the sink, because the last track
 * has no following tag to end it. Further tests cover track names and their parsing, and sink
 * failures at a chosen create, append or close.
 */
#include "stream_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_sink.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"

namespace chordsiphonator {
namespace {

using testing::bytesOf;
using testing::MemorySink;
using namespace std::string_literals;

// An independent model of the cut: a tag is "RIFF" with a byte after it; the byte right
// after a tag is never the start of another. Track k runs from tag k up to and including
// the four bytes of tag k + 1.
std::vector<std::string> modelCut(const std::string& archive) {
  std::vector<std::uint64_t> tags;
  // The strict bound demands a byte after the tag: in "abRIFFdataRIFF" (14 bytes) the tag at 10
  // fails 10 + 4 < 14, so it starts no track and stays in the first one.
  for (std::size_t i = 0; i + 4 < archive.size();) {
    if (archive.compare(i, 4, "RIFF") == 0) {
      tags.push_back(i);
      // Four for the tag and one for the byte after it. In "RIFFRIFFdata" the scan goes from 0 to
      // 5, past the second "RIFF" at 4, which leaves one track.
      i += 5;
    } else {
      ++i;
    }
  }
  return testing::tracksAt(archive, tags);
}

// With one byte per call, a partly matched tag has to survive from each call to the next. EXPECT
// is used because ASSERT macros compile only in functions returning void.
std::vector<std::string> cutByteByByte(const std::string& archive) {
  MemorySink sink;
  StreamSplitter splitter(sink);
  for (char c : archive) {
    EXPECT_EQ(splitter.feedByte(static_cast<std::uint8_t>(c)), Outcome::kOk);
  }
  EXPECT_EQ(splitter.finish(), Outcome::kOk);
  EXPECT_EQ(sink.misuse, "");
  return sink.contents();
}

// `maxChunk` must be at least 1, as it is a divisor. `random` is taken by reference, so repeated
// calls continue one sequence and slice differently.
std::vector<std::string> cutInChunks(const std::string& archive, std::mt19937& random,
                                     std::size_t maxChunk) {
  MemorySink sink;
  StreamSplitter splitter(sink);
  for (std::size_t at = 0; at < archive.size();) {
    // Between 1 and `maxChunk` bytes, capped at what is left: never zero, so the loop always
    // advances. An empty archive gets no feed at all, just finish.
    const std::size_t length = std::min<std::size_t>(1 + random() % maxChunk, archive.size() - at);
    EXPECT_EQ(splitter.feed(bytesOf(archive).subspan(at, length)), Outcome::kOk);
    at += length;
  }
  EXPECT_EQ(splitter.finish(), Outcome::kOk);
  for (const auto& file : sink.files) EXPECT_TRUE(file.closed) << file.name;
  return sink.contents();
}

// `what` becomes part of the test's name, so it must be unique in its table and hold only letters,
// digits and underscores.
struct CutCase {
  const char* what;
  std::string archive;
  std::vector<std::string> tracks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
// Without it, failures would show the struct as raw bytes.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.what; }

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, CutsAtRecognisedTags) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cutByteByByte(c.archive), c.tracks);
  EXPECT_EQ(modelCut(c.archive), c.tracks) << "the model disagrees with the case";
  // The fixed seed makes a failure repeatable. Chunks of at most 3 bytes are shorter than a tag,
  // so every tag is split across feeds.
  std::mt19937 random(7);
  EXPECT_EQ(cutInChunks(c.archive, random, 3), c.tracks);
}

// In "aRIFFxxxRRIFFyy" the tags are at 1 and 9: the R at 8 breaks its match, but the R at 9 must
// start a new one. The first track is then bytes 1 to 12. Literals with embedded zero bytes need
// the `s` suffix, since a conversion from a plain literal would stop at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutTest,
    ::testing::Values(
        CutCase{"tag_first", "RIFFdata", {"RIFFdata"}},
        CutCase{"leading_bytes_dropped", "xyzRIFFdata", {"RIFFdata"}},
        CutCase{"two_tracks_share_the_second_tag",
                "head RIFFbody between RIFFrest",
                {"RIFFbody between RIFF", "RIFFrest"}},
        CutCase{"byte_breaking_a_match_is_tested_again", "RRIFFx", {"RIFFx"}},
        CutCase{"broken_after_three_letters", "RIFRIFFx", {"RIFFx"}},
        CutCase{"record_ending_in_R_before_a_tag", "aRIFFxxxRRIFFyy", {"RIFFxxxRRIFF", "RIFFyy"}},
        CutCase{"byte_after_a_tag_is_not_examined", "RIFFRIFFdata", {"RIFFRIFFdata"}},
        CutCase{"earliest_next_tag_two_bytes_on", "RIFFxRIFFy", {"RIFFxRIFF", "RIFFy"}},
        CutCase{"tag_at_the_very_end_starts_nothing", "abRIFFdataRIFF", {"RIFFdataRIFF"}},
        CutCase{"lone_tag", "RIFF", {}}, CutCase{"empty", "", {}},
        CutCase{"no_tag", "RIF RIFX rIFF RI", {}},
        CutCase{"zero_bytes_are_data", "\0RIFFa\0\0RIFFb"s, {"RIFFa\0\0RIFF"s, "RIFFb"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(StreamSplitterTest, AnyChunkingGivesTheModelsCut) {
  std::mt19937 random(2024);
  // F appears twice to make tags common enough: the chance at a given position is about 1/5 · 1/5
  // · 2/5 · 2/5 = 4/625, or roughly one tag in a 200-byte archive, along with many near misses.
  constexpr std::string_view kAlphabet = "RIFFx";
  for (int round = 0; round < 200; ++round) {
    std::string archive(random() % 400, ' ');
    for (char& c : archive) c = kAlphabet[random() % kAlphabet.size()];
    const auto expected = modelCut(archive);
    ASSERT_EQ(cutByteByByte(archive), expected) << archive;
    ASSERT_EQ(cutInChunks(archive, random, 1 + random() % 64), expected) << archive;
  }
}

TEST(StreamSplitterTest, CutsASyntheticArchiveIntoItsWavFiles) {
  const auto archive = synthetic::makeArchive({.tracks = 12, .bytesPerTrack = 3000, .seed = 5});
  const std::string bytes = testing::asString(archive);
  // Uses the archive's own offsets rather than modelCut, so this check doesn't depend on the
  // model.
  const auto expected = testing::tracksAt(bytes, archive.trackOffsets);
  std::mt19937 random(1);
  const auto tracks = cutInChunks(bytes, random, 4096);
  // Must be an ASSERT: the loop indexes `expected` by the positions in `tracks`.
  ASSERT_EQ(tracks.size(), expected.size());
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    EXPECT_EQ(tracks[k], expected[k]) << "track " << k + 1;
  }
}

TEST(TrackCounterTest, NamesInDecimalWithAtLeastTwoDigits) {
  TrackCounter counter;
  std::vector<std::string> names;
  for (int value = 1; value <= 1000; ++value) {
    // Samples both sides of each change in width: 9 to 10 ends the zero padding, 99 to 100 goes
    // beyond two digits.
    if (value == 1 || value == 9 || value == 10 || value == 99 || value == 100 || value == 1000) {
      names.emplace_back(counter.fileName());
    }
    counter.advance();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"music01.wav", "music09.wav", "music10.wav",
                                             "music99.wav", "music100.wav", "music1000.wav"}));
}

// Every name the counter gives reads back as its number; nothing else does, and capitals only
// where letter case is ignored.
TEST(TrackCounterTest, ReadsBackOnlyTheNamesItGives) {
  TrackCounter counter;
  for (std::uint64_t value = 1; value <= 1000; ++value, counter.advance()) {
    ASSERT_EQ(trackNumberOf(counter.fileName(), false), value) << counter.fileName();
  }
  // Covers missing and excess padding, track zero, absent digits, signs, stray text around the
  // name, wrong case, and a number above the 64-bit maximum of 18446744073709551615.
  for (const char* name : {"music7.wav", "music007.wav", "music00.wav", "music.wav", "music1x.wav",
                           "music-1.wav", "music+12.wav", "music12.wav.part", ".music12.wav",
                           "music12.WAV", "MUSIC12.wav", "music99999999999999999999.wav"}) {
    EXPECT_EQ(trackNumberOf(name, false), std::nullopt) << name;
  }
  EXPECT_EQ(trackNumberOf("MUSIC12.WAV", true), 12u);
  EXPECT_EQ(trackNumberOf("Music100.Wav", true), 100u);
  // Ignoring case doesn't relax the padding rule: 7 must still be written 07.
  EXPECT_EQ(trackNumberOf("MUSIC7.WAV", true), std::nullopt);
}

TEST(StreamSplitterTest, NamesTracksPastNinetyNine) {
  MemorySink sink;
  StreamSplitter splitter(sink);
  // Each feed brings one whole tag and its following byte, so 101 feeds start 101 tracks; the one
  // at index k is named with number k + 1.
  for (int i = 0; i < 101; ++i) ASSERT_EQ(splitter.feed(bytesOf("RIFFx")), Outcome::kOk);
  ASSERT_EQ(splitter.finish(), Outcome::kOk);
  ASSERT_EQ(sink.files.size(), 101u);
  EXPECT_EQ(sink.files[98].name, "music99.wav");
  EXPECT_EQ(sink.files[99].name, "music100.wav");
  EXPECT_EQ(sink.files[100].name, "music101.wav");
  EXPECT_EQ(sink.files[100].bytes, "RIFFx");
}

// Each `fail` number picks the call of its kind that fails, counted from 1; 0 lets them all
// succeed.
struct FailureCase {
  const char* what;
  std::size_t failCreate, failAppend, failClose;
  Outcome result;              // from the feed, or from finish when the feed succeeds
  std::size_t completeTracks;  // leading tracks that must be whole and closed
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

class SinkFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SinkFailureTest, ReportsTheFailureAndKeepsEarlierTracks) {
  const FailureCase& c = GetParam();
  const std::string archive = "..RIFFoneRIFFtwoRIFFthree";
  // Tags at 2, 9 and 16 give "RIFFoneRIFF", "RIFFtwoRIFF" and "RIFFthree".
  const auto expected = modelCut(archive);
  MemorySink sink;
  sink.failCreate = c.failCreate;
  sink.failAppend = c.failAppend;
  sink.failClose = c.failClose;
  // Lets one append failure be reported as either a write or a read error, depending on the case.
  // In the close cases it has no effect, as `failAppend` is 0.
  if (c.result != Outcome::kCannotCreate) sink.appendFailure = c.result;
  StreamSplitter splitter(sink);

  Outcome result = Outcome::kOk;
  for (char byte : archive) {
    result = splitter.feedByte(static_cast<std::uint8_t>(byte));
    if (result != Outcome::kOk) break;
  }
  const Outcome finished = splitter.finish();
  // The feed's failure takes precedence. The last track's close can fail only in finish, so that
  // case relies on this line.
  if (result == Outcome::kOk) result = finished;

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(finished, c.result) << "finish must keep reporting the failure";
  EXPECT_EQ(splitter.feed(bytesOf("RIFFmore")), c.result) << "a failed splitter takes no more";
  EXPECT_EQ(sink.misuse, "");
  // At least, not exactly: the track that failed may have left a file too.
  ASSERT_GE(sink.files.size(), c.completeTracks);
  for (std::size_t k = 0; k < c.completeTracks; ++k) {
    EXPECT_EQ(sink.files[k].bytes, expected[k]);
    EXPECT_TRUE(sink.files[k].closed);
  }
  for (const auto& file : sink.files) EXPECT_TRUE(file.closed) << file.name << " left open";
}

// When the first close fails, no track counts as complete; when the third fails, the two before it
// must be intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, SinkFailureTest,
    ::testing::Values(FailureCase{"first_create", 1, 0, 0, Outcome::kCannotCreate, 0},
                      FailureCase{"second_create", 2, 0, 0, Outcome::kCannotCreate, 1},
                      FailureCase{"first_append", 0, 1, 0, Outcome::kCannotWrite, 0},
                      FailureCase{"append_in_the_second_track", 0, 10, 0, Outcome::kCannotWrite, 1},
                      FailureCase{"append_whose_archive_bytes_vanished", 0, 10, 0,
                                  Outcome::kCannotRead, 1},
                      FailureCase{"close_at_the_second_tag", 0, 0, 1, Outcome::kCannotWrite, 0},
                      FailureCase{"close_of_the_last_track", 0, 0, 3, Outcome::kCannotWrite, 2}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
