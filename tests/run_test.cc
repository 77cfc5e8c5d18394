#include "run.h"

#include <gtest/gtest.h>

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
  ScriptedArchive(std::vector<std::string> blocks, Outcome last)
      : blocks_(std::move(blocks)), last_(last) {}

  Read next() override {
    if (next_ == blocks_.size()) return {{}, last_};
    return {testing::bytesOf(blocks_[next_++])};
  }

  FileIdentity identity() const override { return {}; }
  bool keepsBlocks() const override { return false; }

 private:
  std::vector<std::string> blocks_;
  std::size_t next_ = 0;
  Outcome last_;
};

// Hands every call on to a sink that outlives the run.
class ForwardingSink final : public TrackSink {
 public:
  explicit ForwardingSink(TrackSink& target) : target_(target) {}
  Outcome startTrack(std::string_view name) override { return target_.startTrack(name); }
  Outcome append(ByteView bytes) override { return target_.append(bytes); }
  Outcome finish() override { return target_.finish(); }

 private:
  TrackSink& target_;
};

// An environment whose archive is scripted and whose tracks stay in memory.
class FakeEnvironment final : public RunEnvironment {
 public:
  std::optional<std::vector<std::string>> archive;  // none: there is no archive
  Outcome archiveEnd = Outcome::kOk;
  MemorySink tracks;
  bool folderPrepared = false;
  StringConsole out;

  std::unique_ptr<ArchiveReader> openArchive(std::string_view name) override {
    EXPECT_EQ(name, "music.res");
    if (!archive) return nullptr;
    return std::make_unique<ScriptedArchive>(*archive, archiveEnd);
  }

  std::unique_ptr<TrackSink> openOutputFolder(std::string_view name,
                                              const ArchiveReader&) override {
    EXPECT_EQ(name, "MUSIC");
    folderPrepared = true;
    return std::make_unique<ForwardingSink>(tracks);
  }

  Console& console() override { return out; }
};

TEST(RunTest, MissingArchiveCreatesNothing) {
  FakeEnvironment environment;
  EXPECT_EQ(runExtraction(environment), Outcome::kNoArchive);
  EXPECT_FALSE(environment.folderPrepared);
  EXPECT_EQ(environment.out.text().size(), 475u) << "the banner alone";
}

TEST(RunTest, AnnouncesThePassBeforeItStarts) {
  FakeEnvironment environment;
  environment.archive = std::vector<std::string>{"RIFFab"};
  EXPECT_EQ(runExtraction(environment), Outcome::kOk);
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
  std::vector<std::string> tracks;  // what the files hold when the run ends
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.what; }

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, EndsAsTheArchiveAndSinkDictate) {
  const OutcomeCase& c = GetParam();
  FakeEnvironment environment;
  environment.archive = c.blocks;
  environment.archiveEnd = c.end;
  environment.tracks.failAppend = c.failAppend;
  EXPECT_EQ(runExtraction(environment), c.outcome);
  EXPECT_EQ(environment.tracks.contents(), c.tracks);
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
        OutcomeCase{"read_error_in_the_middle",
                    {"RIFFab", "cd"},
                    Outcome::kCannotRead,
                    0,
                    Outcome::kCannotRead,
                    {"RIFFabcd"}},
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

}  // namespace
}  // namespace chordsiphonator
