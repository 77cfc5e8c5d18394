#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memory_sink.h"
#include "string_console.h"

namespace chordsiphonator {
namespace {

using testing::MemorySink;
using testing::StringConsole;

// Delivers scripted blocks, then the end (`kOk`) or a read failure.
class ScriptedArchive final : public ArchiveReader {
 public:
  ScriptedArchive(std::vector<std::string> blocks, Outcome last, std::uint64_t lost, bool changed)
      : blocks_(std::move(blocks)), last_(last), lost_(lost), changed_(changed) {}

  Read next() override {
    if (next_ == blocks_.size()) return {{}, last_};
    return {testing::bytesOf(blocks_[next_++])};
  }

  FileIdentity identity() const override { return {}; }
  bool keepsBlocks() const override { return false; }
  std::string_view name() const override { return "Music.RES"; }
  std::uint64_t size() const override {
    std::uint64_t size = 0;
    for (const std::string& block : blocks_) size += block.size();
    return size + lost_;
  }
  std::uint64_t bytesLost() const override { return lost_; }
  bool changed() const override { return changed_; }

 private:
  std::vector<std::string> blocks_;
  std::size_t next_ = 0;
  Outcome last_;
  std::uint64_t lost_;
  bool changed_;
};

// Hands every call on to a sink that outlives the run.
class ForwardingSink final : public TrackSink {
 public:
  explicit ForwardingSink(TrackSink& target) : target_(target) {}
  Outcome startTrack(std::string_view name) override { return target_.startTrack(name); }
  Outcome append(ByteView bytes) override { return target_.append(bytes); }
  Outcome finish() override { return target_.finish(); }
  std::string failedPath() const override { return "MUSIC/" + target_.failedPath(); }
  bool failedTrackLeftToAnother() const override { return target_.failedTrackLeftToAnother(); }
  bool failedTrackMayNotBeWhole() const override { return target_.failedTrackMayNotBeWhole(); }
  void failTrack(Outcome outcome) override { target_.failTrack(outcome); }

 private:
  TrackSink& target_;
};

// An environment whose archive is scripted, whose tracks stay in memory and whose clock moves
// on by a fixed step each time it is read.
class FakeEnvironment final : public RunEnvironment {
 public:
  std::optional<std::vector<std::string>> archive;  // none: there is no archive
  Outcome archiveEnd = Outcome::kOk;
  std::uint64_t archiveLost = 0;
  bool archiveChanged = false;  // it changed while it was read
  Outcome noArchive = Outcome::kNoArchive;
  MemorySink tracks;
  bool folderPrepared = false;
  OutputFolder folder{"MUSIC"};               // as the folder was prepared
  std::vector<std::string> trackNamesBefore;  // the tracks it held before the run
  StringConsole out, err;
  bool watched = false;         // standard error is a terminal
  bool sharedTerminal = false;  // standard error shows on standard output's terminal
  std::uint64_t clockStep = 0;  // milliseconds per reading of the clock
  std::uint64_t now = 0;

  OpenedArchive openArchive(std::string_view name) override {
    EXPECT_EQ(name, "music.res");
    if (!archive) return {nullptr, noArchive, std::string(name)};
    return {std::make_unique<ScriptedArchive>(*archive, archiveEnd, archiveLost, archiveChanged),
            Outcome::kOk, "Music.RES"};
  }

  OpenedFolder openOutputFolder(std::string_view name, const ArchiveReader&) override {
    EXPECT_EQ(name, "MUSIC");
    folderPrepared = true;
    return {std::make_unique<ForwardingSink>(tracks), folder};
  }

  std::vector<std::string> trackNamesIn(std::string_view name) override {
    EXPECT_EQ(name, folder.path);
    std::vector<std::string> names = trackNamesBefore;
    for (const MemorySink::File& file : tracks.files) {
      if (std::find(names.begin(), names.end(), file.name) == names.end()) {
        names.push_back(file.name);
      }
    }
    return names;
  }

  Console& console() override { return out; }
  Console& errors() override { return sharedTerminal ? out : err; }
  bool errorsAreWatched() override { return watched; }
  std::uint64_t milliseconds() override { return now += clockStep; }
  std::string describeError(int error) override { return "error " + std::to_string(error); }
  std::string wayOnLines(const Extraction&, std::span<const std::string> unused) override {
    unusedSeen.assign(unused.begin(), unused.end());
    return {};
  }

  std::vector<std::string> unusedSeen;  // the arguments the run said it did not use
};

TEST(RunTest, MissingArchiveCreatesNothing) {
  FakeEnvironment environment;
  EXPECT_EQ(runExtraction(environment).outcome, Outcome::kNoArchive);
  EXPECT_FALSE(environment.folderPrepared);
  EXPECT_EQ(environment.out.text().size(), 475u) << "the banner alone";
}

// An extraction uses none of its arguments, and hands them all to the way on; help uses the
// first and extracts nothing.
TEST(RunTest, HandsEveryArgumentOfAnExtractionToTheWayOn) {
  FakeEnvironment extracting;
  extracting.archive = std::vector<std::string>{"RIFFab"};
  const std::vector<std::string> arguments{"--hlep", "/opt/game"};
  EXPECT_EQ(answer(arguments, extracting), 0);
  EXPECT_EQ(extracting.unusedSeen, arguments);
  FakeEnvironment helping;
  EXPECT_EQ(answer(std::vector<std::string>{"--help", "/opt/game"}, helping), 0);
  EXPECT_TRUE(helping.unusedSeen.empty());
  EXPECT_FALSE(helping.folderPrepared);
}

TEST(RunTest, AnnouncesThePassBeforeItStarts) {
  FakeEnvironment environment;
  environment.archive = std::vector<std::string>{"RIFFab"};
  EXPECT_EQ(runExtraction(environment).outcome, Outcome::kOk);
  const std::string& text = environment.out.text();
  ASSERT_GT(text.size(), 475u);
  EXPECT_EQ(text.substr(475), "           \nExtracting in progress... ");
}

struct OutcomeCase {
  const char* what;
  std::vector<std::string> blocks;
  Outcome end;
  std::size_t failAppend;
  Outcome outcome;
  std::vector<std::string> tracks;       // what the files hold when the run ends
  Outcome lastEndedWith = Outcome::kOk;  // the archive's failure the last track ended with
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.what; }

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, EndsAsTheArchiveAndSinkDictate) {
  const OutcomeCase& c = GetParam();
  FakeEnvironment environment;
  environment.archive = c.blocks;
  environment.archiveEnd = c.end;
  environment.tracks.failAppend = c.failAppend;
  EXPECT_EQ(runExtraction(environment).outcome, c.outcome);
  EXPECT_EQ(environment.tracks.contents(), c.tracks);
  if (!environment.tracks.files.empty()) {
    EXPECT_EQ(environment.tracks.files.back().failure, c.lastEndedWith);
  }
  for (const auto& file : environment.tracks.files) EXPECT_TRUE(file.closed) << file.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"empty_archive", {}, Outcome::kOk, 0, Outcome::kOk, {}},
        OutcomeCase{"tracks_across_blocks",
                    {"xxRI", "FFab", "cRIFFd"},
                    Outcome::kOk,
                    0,
                    Outcome::kOk,
                    {"RIFFabcRIFF", "RIFFd"}},
        OutcomeCase{
            "read_error_at_the_start", {}, Outcome::kCannotRead, 0, Outcome::kCannotRead, {}},
        // The track the archive failed in is not whole, and its sink is told so.
        OutcomeCase{"read_error_in_the_middle",
                    {"RIFFab", "RIFFcd"},
                    Outcome::kCannotRead,
                    0,
                    Outcome::kCannotRead,
                    {"RIFFabRIFF", "RIFFcd"},
                    Outcome::kCannotRead},
        OutcomeCase{
            "write_error", {"RIFFab", "cd"}, Outcome::kOk, 2, Outcome::kCannotWrite, {"RIFFab"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ReportOutcomeTest, WritesTheClosingLineAndGivesTheExitStatus) {
  const std::vector<std::tuple<Outcome, std::string, int>> cases = {
      {Outcome::kOk, "Done!\n", 0},
      {Outcome::kNoArchive, "\nNo MUSIC.RES found. Terminating...\n", 1},
      {Outcome::kCannotCreate, "\nDestination file can not be created. Terminating...\n", 1},
      {Outcome::kCannotWrite, "\nDestination file can not be written. Terminating...\n", 1},
      {Outcome::kCannotRead, "\nMUSIC.RES can not be read. Terminating...\n", 1},
  };
  for (const auto& [outcome, line, status] : cases) {
    StringConsole console;
    EXPECT_EQ(reportOutcome(outcome, console), status) << line;
    EXPECT_EQ(console.text(), line);
  }
}

struct ReasonCase {
  const char* what;
  std::function<void(FakeEnvironment&)> arrange;
  std::string closing;  // the closing line on standard output
  std::string reason;   // the line on standard error
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.what; }

class ReasonTest : public ::testing::TestWithParam<ReasonCase> {};

// Standard output closes as it always has; then standard error names the file and the reason,
// and after a success it gets nothing at all.
TEST_P(ReasonTest, NamesTheFileAndReasonOnStderrAfterTheClosingLine) {
  const ReasonCase& c = GetParam();
  FakeEnvironment environment;
  environment.archive = std::vector<std::string>{"RIFFab", "cdRIFFef", "gh"};
  c.arrange(environment);
  const int status = answer({}, environment);
  EXPECT_EQ(status, c.reason.empty() ? 0 : 1);
  EXPECT_TRUE(environment.out.text().ends_with(c.closing)) << environment.out.text();
  EXPECT_EQ(environment.err.text(), c.reason);
}

const std::string kDone = "Extracting in progress... Done!\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonTest,
    ::testing::Values(
        ReasonCase{"success", [](FakeEnvironment&) {}, kDone, ""},
        ReasonCase{"no_archive",
                   [](FakeEnvironment& e) {
                     e.archive.reset();
                     e.noArchive = Outcome(Outcome::kNoArchive, 2);
                   },
                   "\xD9\n\nNo MUSIC.RES found. Terminating...\n",
                   "chordsiphonator: music.res: error 2\n"},
        ReasonCase{"no_archive_without_the_systems_error",
                   [](FakeEnvironment& e) { e.archive.reset(); },
                   "\nNo MUSIC.RES found. Terminating...\n",
                   "chordsiphonator: music.res: not a regular file\n"},
        ReasonCase{"create", [](FakeEnvironment& e) { e.tracks.failCreate = 2; },
                   "... \nDestination file can not be created. Terminating...\n",
                   "chordsiphonator: MUSIC/music02.wav: leads to the archive itself\n"},
        ReasonCase{"write",
                   [](FakeEnvironment& e) {
                     e.tracks.failAppend = 2;
                     e.tracks.appendFailure = Outcome(Outcome::kCannotWrite, 28);
                   },
                   "... \nDestination file can not be written. Terminating...\n",
                   "chordsiphonator: MUSIC/music01.wav: error 28\n"},
        ReasonCase{"write_where_another_file_keeps_the_name",
                   [](FakeEnvironment& e) {
                     e.tracks.failAppend = 2;
                     e.tracks.appendFailure = Outcome(Outcome::kCannotWrite, 28);
                     e.tracks.leftToAnother = true;
                   },
                   "... \nDestination file can not be written. Terminating...\n",
                   "chordsiphonator: MUSIC/music01.wav: error 28\n"
                   "chordsiphonator: MUSIC/music01.wav: another file had this name, so it keeps "
                   "it and this run's part of the track was not kept\n"},
        ReasonCase{"read_where_another_file_keeps_the_name",
                   [](FakeEnvironment& e) {
                     e.archiveEnd = Outcome(Outcome::kCannotRead, 5);
                     e.tracks.leftToAnother = true;
                   },
                   "... \nMUSIC.RES can not be read. Terminating...\n",
                   "chordsiphonator: Music.RES: error 5\n"
                   "chordsiphonator: MUSIC/music02.wav: another file had this name, so it keeps "
                   "it and this run's part of the track was not kept\n"},
        ReasonCase{"close_where_the_track_keeps_the_name",
                   [](FakeEnvironment& e) {
                     e.tracks.failClose = 1;
                     e.tracks.mayNotBeWhole = true;
                   },
                   "... \nDestination file can not be written. Terminating...\n",
                   "chordsiphonator: MUSIC/music01.wav: the system took none of the bytes\n"
                   "chordsiphonator: MUSIC/music01.wav: the system reported an error when it was "
                   "closed, so it may not be whole\n"},
        ReasonCase{"read_where_a_closed_track_may_not_be_whole",
                   [](FakeEnvironment& e) {
                     e.archiveEnd = Outcome(Outcome::kCannotRead, 5);
                     e.tracks.mayNotBeWhole = true;
                   },
                   "... \nMUSIC.RES can not be read. Terminating...\n",
                   "chordsiphonator: Music.RES: error 5\n"
                   "chordsiphonator: MUSIC/music02.wav: the system reported an error when it was "
                   "closed, so it may not be whole\n"},
        ReasonCase{"read",
                   [](FakeEnvironment& e) { e.archiveEnd = Outcome(Outcome::kCannotRead, 5); },
                   "... \nMUSIC.RES can not be read. Terminating...\n",
                   "chordsiphonator: Music.RES: error 5\n"},
        ReasonCase{"shrink",
                   [](FakeEnvironment& e) {
                     e.archiveEnd = Outcome::kCannotRead;
                     e.archiveLost = 4096;
                   },
                   "... \nMUSIC.RES can not be read. Terminating...\n",
                   "chordsiphonator: Music.RES: file shrank by 4096 bytes\n"},
        ReasonCase{"changed",
                   [](FakeEnvironment& e) {
                     e.tracks.failAppend = 2;
                     e.tracks.appendFailure = Outcome::kCannotRead;
                     e.archiveChanged = true;
                   },
                   "... \nMUSIC.RES can not be read. Terminating...\n",
                   "chordsiphonator: Music.RES: changed while it was read\n"},
        ReasonCase{"bytes_gone_from_under_a_write",
                   [](FakeEnvironment& e) {
                     e.tracks.failAppend = 3;
                     e.tracks.appendFailure = Outcome(Outcome::kCannotRead, 14);
                     e.archiveLost = 10;
                   },
                   "... \nMUSIC.RES can not be read. Terminating...\n",
                   "chordsiphonator: Music.RES: file shrank by 10 bytes\n"}),
    [](const auto& info) { return std::string(info.param.what); });

struct SurpriseCase {
  const char* what;
  std::function<void(FakeEnvironment&)> arrange;
  int status;
  std::string lines;  // on standard error
};

void PrintTo(const SurpriseCase& c, std::ostream* out) { *out << c.what; }

class SurpriseTest : public ::testing::TestWithParam<SurpriseCase> {};

// A run that does what a player would not expect says so on standard error, a line each, in
// this order; standard output and the status stay as they are without it.
TEST_P(SurpriseTest, SaysWhatItDidAfterTheClosingLine) {
  const SurpriseCase& c = GetParam();
  FakeEnvironment environment;
  environment.archive = std::vector<std::string>{"RIFFab", "cdRIFFef", "gh"};
  c.arrange(environment);
  EXPECT_EQ(answer({}, environment), c.status);
  const std::string closing = c.status == 0 ? "... Done!\n" : "... \nDestination file";
  EXPECT_NE(environment.out.text().find(closing), std::string::npos) << environment.out.text();
  EXPECT_EQ(environment.err.text(), c.lines);
}

constexpr int kDenied = 13;  // the fake's "error 13"

OutputFolder refusedFolder() { return {{}, false, kDenied}; }

const std::string kBesideRefused =
    "chordsiphonator: MUSIC: cannot be made or entered, so the tracks are written beside "
    "Music.RES: error 13\n";
// Where the first track could not be made beside the archive either, no line says they were.
const std::string kRefusedNoneBeside =
    "chordsiphonator: MUSIC: cannot be made or entered: error 13\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SurpriseTest,
    ::testing::Values(
        SurpriseCase{"folder_refused_then_a_track",
                     [](FakeEnvironment& e) {
                       e.folder = refusedFolder();
                       e.tracks.failCreate = 1;
                       e.tracks.createFailure = Outcome(Outcome::kCannotCreate, kDenied);
                     },
                     1, kRefusedNoneBeside + "chordsiphonator: MUSIC/music01.wav: error 13\n"},
        SurpriseCase{"folder_refused_tracks_beside",
                     [](FakeEnvironment& e) { e.folder = refusedFolder(); }, 0, kBesideRefused},
        SurpriseCase{"folder_unusable_otherwise_then_a_track",
                     [](FakeEnvironment& e) {
                       e.folder = {{}, false, 36};
                       e.tracks.failCreate = 1;
                     },
                     1,
                     "chordsiphonator: MUSIC: cannot be made or entered: error 36\n"
                     "chordsiphonator: MUSIC/music01.wav: leads to the archive itself\n"},
        // Tracks that lie loose beside the archive are not looked for: the folder holds the
        // game's own files too.
        SurpriseCase{"older_tracks_beside_the_archive_not_looked_for",
                     [](FakeEnvironment& e) {
                       e.folder = refusedFolder();
                       e.trackNamesBefore = {"music01.wav", "music02.wav", "music09.wav"};
                     },
                     0, kBesideRefused},
        SurpriseCase{"folder_is_a_file",
                     [](FakeEnvironment& e) {
                       e.folder = {{}, true};
                     },
                     0,
                     "chordsiphonator: MUSIC: is a file, so the tracks are written beside "
                     "Music.RES\n"},
        SurpriseCase{"no_tag",
                     [](FakeEnvironment& e) {
                       e.archive = std::vector<std::string>{"RIF", "XRI", "FX"};
                     },
                     0, "chordsiphonator: Music.RES: holds no RIFF tag, so no track was written\n"},
        SurpriseCase{"no_tag_in_a_refused_folder",
                     [](FakeEnvironment& e) {
                       e.archive = std::vector<std::string>{};
                       e.folder = refusedFolder();
                     },
                     0,
                     kBesideRefused + "chordsiphonator: Music.RES: holds no RIFF tag, so no "
                                      "track was written\n"},
        SurpriseCase{"one_older_track",
                     [](FakeEnvironment& e) {
                       e.trackNamesBefore = {"music01.wav", "music02.wav", "music03.wav"};
                     },
                     0,
                     "chordsiphonator: MUSIC: still holds 1 track after this run's last one, "
                     "music03.wav, which this run did not write\n"},
        SurpriseCase{"older_tracks_in_the_order_of_their_numbers",
                     [](FakeEnvironment& e) {
                       e.trackNamesBefore = {"music99.wav", "music100.wav", "MUSIC05.WAV"};
                     },
                     0,
                     "chordsiphonator: MUSIC: still holds 3 tracks after this run's last one, "
                     "MUSIC05.WAV to music100.wav, which this run did not write\n"},
        SurpriseCase{"older_tracks_and_none_written",
                     [](FakeEnvironment& e) {
                       e.archive = std::vector<std::string>{"no tag"};
                       e.trackNamesBefore = {"music02.wav", "music01.wav"};
                     },
                     0,
                     "chordsiphonator: Music.RES: holds no RIFF tag, so no track was written\n"
                     "chordsiphonator: MUSIC: still holds 2 tracks, music01.wav to music02.wav, "
                     "which this run did not write\n"},
        SurpriseCase{"older_tracks_in_a_folder_found_in_another_case",
                     [](FakeEnvironment& e) {
                       e.folder = {"music"};
                       e.trackNamesBefore = {"music04.wav", "music03.wav"};
                     },
                     0,
                     "chordsiphonator: music: still holds 2 tracks after this run's last one, "
                     "music03.wav to music04.wav, which this run did not write\n"},
        SurpriseCase{"older_tracks_after_a_failure_unmentioned",
                     [](FakeEnvironment& e) {
                       e.tracks.failCreate = 2;
                       e.trackNamesBefore = {"music09.wav"};
                     },
                     1, "chordsiphonator: MUSIC/music02.wav: leads to the archive itself\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// What a terminal shows of `text` on its last line: a backspace moves back one column, and
// what follows writes over what was there.
std::string lastLineOnScreen(const std::string& text) {
  std::string line;
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\n') {
      line.clear();
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      if (column == line.size())
        line += c;
      else
        line[column] = c;
      ++column;
    }
  }
  return line;
}

// The figures a progress display wrote, in order.
std::vector<std::string> figuresIn(const std::string& text) {
  std::vector<std::string> figures;
  std::string figure;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      figure += c;
    } else if (c == '%') {
      figures.push_back(figure + c);
      figure.clear();
    } else {
      figure.clear();
    }
  }
  return figures;
}

struct ProgressCase {
  const char* what;
  bool watched;
  std::uint64_t clockStep;           // milliseconds per block
  std::vector<std::string> figures;  // shown, in order
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.what; }

class RunProgressTest : public ::testing::TestWithParam<ProgressCase> {};

// Twenty blocks of five bytes. A figure comes once the run has gone on for a second, stands a
// quarter of a second at least, and shows only where standard error is watched; the screen
// ends as it would have without it.
TEST_P(RunProgressTest, ShowsHowFarALongPassHasComeAndLeavesTheLineAsItWas) {
  const ProgressCase& c = GetParam();
  FakeEnvironment environment;
  environment.archive = std::vector<std::string>(20, "RIFFx");
  environment.watched = c.watched;
  environment.sharedTerminal = true;
  environment.clockStep = c.clockStep;
  EXPECT_EQ(answer({}, environment), 0);
  const std::string& screen = environment.out.text();
  EXPECT_EQ(figuresIn(screen), c.figures);
  EXPECT_EQ(lastLineOnScreen(screen), "");
  EXPECT_EQ(lastLineOnScreen(screen.substr(0, screen.size() - 1)),
            "Extracting in progress... Done!");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunProgressTest,
    ::testing::Values(ProgressCase{"a_long_pass", true, 100, {"50%", "65%", "80%", "95%"}},
                      ProgressCase{"a_pass_under_a_second", true, 45, {}},
                      ProgressCase{"a_long_pass_unwatched", false, 100, {}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
