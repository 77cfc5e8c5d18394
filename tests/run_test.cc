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

// Delivers scripted blocks, then the end or a read failure.
class ScriptedSource final : public ByteSource {
 public:
  ScriptedSource(std::vector<std::string> blocks, ReadStatus last)
      : blocks_(std::move(blocks)), last_(last) {}

  ReadStatus next(BlockConsumer& consumer) override {
    if (next_ == blocks_.size()) return last_;
    consumer.consume(testing::bytesOf(blocks_[next_++]));
    return ReadStatus::kData;
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t next_ = 0;
  ReadStatus last_;
};

// Hands every call on to a sink that outlives the run.
class ForwardingSink final : public TrackSink {
 public:
  explicit ForwardingSink(TrackSink& target) : target_(target) {}
  SinkStatus create(std::string_view name) override { return target_.create(name); }
  SinkStatus append(ByteView bytes) override { return target_.append(bytes); }
  SinkStatus close() override { return target_.close(); }

 private:
  TrackSink& target_;
};

// An environment whose archive is scripted and whose tracks stay in memory.
class FakeEnvironment final : public RunEnvironment {
 public:
  std::optional<std::vector<std::string>> archive;  // none: there is no archive
  ReadStatus archiveEnd = ReadStatus::kEnd;
  MemorySink tracks;
  bool folderPrepared = false;
  StringConsole out;

  std::unique_ptr<ByteSource> openArchive(std::string_view name) override {
    EXPECT_EQ(name, "music.res");
    if (!archive) return nullptr;
    return std::make_unique<ScriptedSource>(*archive, archiveEnd);
  }

  std::unique_ptr<TrackSink> openOutputFolder(std::string_view name) override {
    EXPECT_EQ(name, "MUSIC");
    folderPrepared = true;
    return std::make_unique<ForwardingSink>(tracks);
  }

  Console& console() override { return out; }
};

TEST(RunTest, MissingArchiveCreatesNothing) {
  FakeEnvironment environment;
  EXPECT_EQ(runExtraction(environment), RunOutcome::kNoArchive);
  EXPECT_FALSE(environment.folderPrepared);
  EXPECT_EQ(environment.out.text().size(), 475u) << "the banner alone";
}

TEST(RunTest, AnnouncesThePassBeforeItStarts) {
  FakeEnvironment environment;
  environment.archive = std::vector<std::string>{"RIFFab"};
  EXPECT_EQ(runExtraction(environment), RunOutcome::kDone);
  const std::string& text = environment.out.text();
  ASSERT_GT(text.size(), 475u);
  EXPECT_EQ(text.substr(475), "           \nExtracting in progress... ");
  EXPECT_EQ(environment.out.flushed(), text) << "flushed before the pass";
}

struct OutcomeCase {
  const char* what;
  std::vector<std::string> blocks;
  ReadStatus end;
  std::size_t failAppend;
  RunOutcome outcome;
  std::vector<std::string> tracks;  // what the files hold when the run ends
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.what; }

class RunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunOutcomeTest, EndsAsTheArchiveAndSinkDictate) {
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
    Cases, RunOutcomeTest,
    ::testing::Values(
        OutcomeCase{"empty_archive", {}, ReadStatus::kEnd, 0, RunOutcome::kDone, {}},
        OutcomeCase{"tracks_across_blocks",
                    {"xxRI", "FFab", "cRIFFd"},
                    ReadStatus::kEnd,
                    0,
                    RunOutcome::kDone,
                    {"RIFFabcRIFF", "RIFFd"}},
        OutcomeCase{
            "read_error_at_the_start", {}, ReadStatus::kFailed, 0, RunOutcome::kCannotRead, {}},
        OutcomeCase{"read_error_in_the_middle",
                    {"RIFFab", "cd"},
                    ReadStatus::kFailed,
                    0,
                    RunOutcome::kCannotRead,
                    {"RIFFabcd"}},
        OutcomeCase{"write_error",
                    {"RIFFab", "cd"},
                    ReadStatus::kEnd,
                    2,
                    RunOutcome::kCannotWrite,
                    {"RIFF"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ReportOutcomeTest, WritesTheClosingLineAndGivesTheExitStatus) {
  const std::vector<std::tuple<RunOutcome, std::string, int>> cases = {
      {RunOutcome::kDone, "Done!\n", 0},
      {RunOutcome::kNoArchive, "\nNo MUSIC.RES found. Terminating...\n", 1},
      {RunOutcome::kCannotCreate, "\nDestination file can not be created. Terminating...\n", 1},
      {RunOutcome::kCannotWrite, "\nDestination file can not be written. Terminating...\n", 1},
      {RunOutcome::kCannotRead, "\nMUSIC.RES can not be read. Terminating...\n", 1},
  };
  for (const auto& [outcome, line, status] : cases) {
    StringConsole console;
    EXPECT_EQ(reportOutcome(outcome, console), status) << line;
    EXPECT_EQ(console.text(), line);
    EXPECT_EQ(console.flushed(), line);
  }
}

}  // namespace
}  // namespace chordsiphonator
