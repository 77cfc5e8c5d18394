// Faults injected in process, at the interfaces of a real run: the real archive reader and
// track writer work on real files in a scratch folder, wrapped so that one chosen operation
// fails. Each case checks the closing message, the exit status, that every track finished
// before the fault is whole on disk, that nothing is written after it, and that the archive is
// untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "folders.h"
#include "run.h"
#include "scratch_folder.h"
#include "string_console.h"
#include "synthetic_archive.h"
#include "system_environment.h"
#include "system_error.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::tracksAt;

/// A sink operation that can be made to fail.
enum class SinkCall { kCreate, kAppend, kClose };

/// The system error an injected fault carries: on every system a number it has words for.
constexpr int kInjectedError = 5;

/// Passes every call on to the real sink, except one: the create of file `file` (counted from
/// 1), the first append into it (a short write: half of the bytes reach the file), or its close
/// (after the real close, as when the system reports an error late).
class FailingSink final : public TrackSink {
 public:
  FailingSink(std::unique_ptr<TrackSink> real, SinkCall call, std::size_t file)
      : real_(std::move(real)), call_(call), file_(file) {}

  Outcome startTrack(std::string_view name) override {
    if (const Outcome closed = finish(); closed != Outcome::kOk) return closed;
    ++created_;
    appended_ = false;
    name_ = name;
    if (call_ == SinkCall::kCreate && created_ == file_) {
      return {Outcome::kCannotCreate, kInjectedError};
    }
    return real_->startTrack(name);
  }

  Outcome append(ByteView bytes) override {
    const bool first = !appended_;
    appended_ = true;
    if (call_ == SinkCall::kAppend && created_ == file_ && first) {
      (void)real_->append(bytes.first(bytes.size() / 2));
      return {Outcome::kCannotWrite, kInjectedError};
    }
    return real_->append(bytes);
  }

  Outcome finish() override {
    const Outcome closed = real_->finish();
    if (call_ == SinkCall::kClose && created_ == file_ && !closedFailing_) {
      closedFailing_ = true;
      return {Outcome::kCannotWrite, kInjectedError};
    }
    return closed;
  }

  // The real sink writes into MUSIC, which the scratch folder holds.
  std::string failedPath() const override { return platform::displayPath("MUSIC", name_); }
  void failTrack(Outcome outcome) override { real_->failTrack(outcome); }

 private:
  std::unique_ptr<TrackSink> real_;
  SinkCall call_;
  std::size_t file_;
  std::size_t created_ = 0;
  std::string name_;
  bool appended_ = false;
  bool closedFailing_ = false;
};

/// Passes the real archive's blocks on until `limit` bytes have been delivered (cutting the
/// block that crosses it), then reports a read error.
class FailingArchive final : public ArchiveReader {
 public:
  FailingArchive(std::unique_ptr<ArchiveReader> real, std::size_t limit)
      : real_(std::move(real)), left_(limit) {}

  Read next() override {
    if (left_ == 0) return {{}, {Outcome::kCannotRead, kInjectedError}};
    Read read = real_->next();
    read.bytes = read.bytes.first(std::min(left_, read.bytes.size()));
    left_ -= read.bytes.size();
    return read;
  }

  FileIdentity identity() const override { return real_->identity(); }
  bool keepsBlocks() const override { return real_->keepsBlocks(); }
  std::string_view name() const override { return real_->name(); }
  std::uint64_t size() const override { return real_->size(); }
  std::uint64_t bytesLost() const override { return real_->bytesLost(); }
  bool changed() const override { return real_->changed(); }

 private:
  std::unique_ptr<ArchiveReader> real_;
  std::size_t left_;
};

/// The real environment of the current folder, with its archive or its sink wrapped.
class FaultyEnvironment final : public RunEnvironment {
 public:
  std::function<std::unique_ptr<ArchiveReader>(std::unique_ptr<ArchiveReader>)> wrapArchive;
  std::function<std::unique_ptr<TrackSink>(std::unique_ptr<TrackSink>)> wrapSink;
  testing::StringConsole out, err;

  OpenedArchive openArchive(std::string_view name) override {
    OpenedArchive real = system_.openArchive(name);
    if (real.reader != nullptr && wrapArchive) real.reader = wrapArchive(std::move(real.reader));
    return real;
  }

  OpenedFolder openOutputFolder(std::string_view name, const ArchiveReader& archive) override {
    OpenedFolder real = system_.openOutputFolder(name, archive);
    if (wrapSink) real.sink = wrapSink(std::move(real.sink));
    return real;
  }

  std::vector<std::string> trackNamesIn(std::string_view folder) override {
    return system_.trackNamesIn(folder);
  }

  Console& console() override { return out; }
  Console& errors() override { return err; }
  bool errorsAreWatched() override { return false; }
  std::uint64_t milliseconds() override { return 0; }
  std::string describeError(int error) override { return system_.describeError(error); }
  std::string wayOnLines(const Extraction& extraction,
                         std::span<const std::string> unused) override {
    return system_.wayOnLines(extraction, unused);
  }

 private:
  SystemEnvironment system_{"chordsiphonator"};
};

// About four read blocks of eight tracks, so that faults fall between and inside blocks.
const synthetic::Archive& archive() {
  static const synthetic::Archive archive = synthetic::makeArchive(
      {.tracks = 8, .bytesPerTrack = ArchiveReader::kBlockSize / 2, .seed = 11});
  return archive;
}

const std::string kCannotCreate = "\nDestination file can not be created. Terminating...\n";
const std::string kCannotWrite = "\nDestination file can not be written. Terminating...\n";
const std::string kCannotRead = "\nMUSIC.RES can not be read. Terminating...\n";

// Runs in the scratch folder, which holds the archive, as the tool's working folder.
class InProcessFaultTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    write("music.res", asString(archive()));
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }

  void TearDown() override {
    fs::current_path(previous_);
    ScratchFolderTest::TearDown();
  }

  // Runs the extraction and checks the closing message, the exit status, and the line on
  // standard error: `file` and the injected fault's reason.
  void runAndExpect(FaultyEnvironment& environment, const std::string& message,
                    const std::string& file) {
    EXPECT_EQ(answer({}, environment), 1);
    const std::string& text = environment.out.text();
    EXPECT_TRUE(text.ends_with("Extracting in progress... " + message)) << text;
    EXPECT_EQ(environment.err.text(),
              "chordsiphonator: " + file + ": " + platform::describeError(kInjectedError) + "\n");
    EXPECT_EQ(read("music.res"), asString(archive())) << "the archive changed";
  }

  // Checks that MUSIC holds exactly `tracks` under the usual names.
  void expectTracks(const std::vector<std::string>& tracks) {
    EXPECT_EQ(list("MUSIC").size(), tracks.size());
    const std::vector<std::string> found = tracksIn("MUSIC");
    ASSERT_EQ(found.size(), tracks.size());
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      EXPECT_TRUE(found[k] == tracks[k]) << "track " << k + 1 << " differs: " << found[k].size()
                                         << " bytes instead of " << tracks[k].size();
    }
  }

  fs::path previous_;
};

struct SinkFaultCase {
  const char* what;
  SinkCall call;
  std::size_t file;  // the file whose operation fails, from 1
};

void PrintTo(const SinkFaultCase& c, std::ostream* out) { *out << c.what; }

class SinkFaultTest : public InProcessFaultTest,
                      public ::testing::WithParamInterface<SinkFaultCase> {};

TEST_P(SinkFaultTest, StopsAtTheFaultAndKeepsEarlierTracksWhole) {
  const SinkFaultCase& c = GetParam();
  FaultyEnvironment environment;
  environment.wrapSink = [&c](std::unique_ptr<TrackSink> real) -> std::unique_ptr<TrackSink> {
    return std::make_unique<FailingSink>(std::move(real), c.call, c.file);
  };
  runAndExpect(environment, c.call == SinkCall::kCreate ? kCannotCreate : kCannotWrite,
               platform::displayPath("MUSIC", trackName(c.file)));

  const std::vector<std::string> expected = tracksAt(asString(archive()), archive().trackOffsets);
  const std::vector<std::string> before(expected.begin(), expected.begin() + (c.file - 1));
  if (c.call == SinkCall::kCreate) {
    expectTracks(before);
    return;
  }
  const std::vector<std::string> found = tracksIn("MUSIC");
  // The failing file exists, holds a prefix of its track, and nothing comes after it.
  ASSERT_EQ(found.size(), c.file);
  EXPECT_EQ(list("MUSIC").size(), c.file);
  for (std::size_t k = 0; k + 1 < c.file; ++k) {
    EXPECT_TRUE(found[k] == expected[k]) << "track " << k + 1 << " differs";
  }
  EXPECT_TRUE(expected[c.file - 1].starts_with(found[c.file - 1]))
      << "the failing track holds bytes that are not its own";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinkFaultTest,
    ::testing::Values(SinkFaultCase{"create_of_the_first_file", SinkCall::kCreate, 1},
                      SinkFaultCase{"create_of_the_fifth_file", SinkCall::kCreate, 5},
                      SinkFaultCase{"short_write_in_the_first_file", SinkCall::kAppend, 1},
                      SinkFaultCase{"short_write_in_the_middle_file", SinkCall::kAppend, 4},
                      SinkFaultCase{"short_write_in_the_last_file", SinkCall::kAppend, 8},
                      SinkFaultCase{"close_of_the_middle_file", SinkCall::kClose, 4},
                      SinkFaultCase{"close_of_the_last_file", SinkCall::kClose, 8}),
    [](const auto& info) { return std::string(info.param.what); });

struct ReadFaultCase {
  const char* what;
  std::function<std::size_t()> limit;  // archive bytes delivered before the read error
};

void PrintTo(const ReadFaultCase& c, std::ostream* out) { *out << c.what; }

class ReadFaultTest : public InProcessFaultTest,
                      public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(ReadFaultTest, StopsAtTheFaultAndKeepsWhatWasRead) {
  const std::size_t limit = GetParam().limit();
  const std::string bytes = asString(archive());
  ASSERT_LT(limit, bytes.size()) << "the fault must fall inside the archive";
  FaultyEnvironment environment;
  environment.wrapArchive = [limit](std::unique_ptr<ArchiveReader> real) {
    return std::make_unique<FailingArchive>(std::move(real), limit);
  };
  runAndExpect(environment, kCannotRead, "music.res");

  // What was read is cut as usual: the tags whose following byte arrived start tracks, and the
  // last of them holds every byte read after its tag.
  std::vector<std::uint64_t> started;
  for (std::uint64_t offset : archive().trackOffsets) {
    if (offset + 4 < limit) started.push_back(offset);
  }
  expectTracks(tracksAt(bytes.substr(0, limit), started));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFaultTest,
    ::testing::Values(
        ReadFaultCase{"at_the_start", [] { return std::size_t{0}; }},
        ReadFaultCase{"after_two_whole_blocks", [] { return 2 * ArchiveReader::kBlockSize; }},
        ReadFaultCase{"inside_the_fourth_track", [] { return archive().trackOffsets[3] + 1000; }},
        ReadFaultCase{"between_a_tag_and_the_byte_that_confirms_it",
                      [] { return archive().trackOffsets[5] + 4; }}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
