#include "run.h"

#include "banner.h"
#include "stream_splitter.h"

namespace chordsiphonator {
namespace {

constexpr std::string_view kArchiveName = "music.res";
constexpr std::string_view kOutputFolderName = "MUSIC";

enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1 };

RunOutcome outcomeOf(FeedResult result) {
  switch (result) {
    case FeedResult::kAccepted:
      return RunOutcome::kDone;
    case FeedResult::kCannotCreate:
      return RunOutcome::kCannotCreate;
    case FeedResult::kCannotWrite:
      return RunOutcome::kCannotWrite;
  }
  return RunOutcome::kCannotWrite;
}

// Hands each block of the archive to the splitter, until the splitter fails.
class SplitterFeed final : public BlockConsumer {
 public:
  explicit SplitterFeed(StreamSplitter& splitter) : splitter_(splitter) {}

  void consume(ByteView block) override { result_ = splitter_.feed(block); }
  FeedResult result() const { return result_; }

 private:
  StreamSplitter& splitter_;
  FeedResult result_ = FeedResult::kAccepted;
};

// Feeds the whole archive to the splitter; the last track is closed on every path.
RunOutcome splitArchive(ByteSource& archive, StreamSplitter& splitter) {
  SplitterFeed feed(splitter);
  RunOutcome outcome = RunOutcome::kDone;
  for (;;) {
    const ReadStatus status = archive.next(feed);
    if (status == ReadStatus::kEnd) break;
    if (status == ReadStatus::kFailed) {
      outcome = RunOutcome::kCannotRead;
      break;
    }
    if (feed.result() != FeedResult::kAccepted) {
      outcome = outcomeOf(feed.result());
      break;
    }
  }
  const FeedResult closed = splitter.finish();
  return outcome != RunOutcome::kDone ? outcome : outcomeOf(closed);
}

}  // namespace

RunOutcome runExtraction(RunEnvironment& environment) {
  Console& console = environment.console();
  printBanner(console);
  console.flush();  // shown before the archive is opened, so the user sees at once it runs
  const std::unique_ptr<ByteSource> archive = environment.openArchive(kArchiveName);
  if (archive == nullptr) return RunOutcome::kNoArchive;
  const std::unique_ptr<TrackSink> sink = environment.openOutputFolder(kOutputFolderName);
  console.write("           \n");
  console.write("Extracting in progress... ");
  console.flush();  // a long pass should not hide the line that announces it
  StreamSplitter splitter(*sink);
  return splitArchive(*archive, splitter);
}

int reportOutcome(RunOutcome outcome, Console& console) {
  struct Ending {
    std::string_view line;
    ExitStatus status;
  };
  const Ending ending = [outcome]() -> Ending {
    switch (outcome) {
      case RunOutcome::kDone:
        return {"Done!\n", kExitSuccess};
      case RunOutcome::kNoArchive:
        return {"\nNo MUSIC.RES found. Terminating...\n", kExitFailure};
      case RunOutcome::kCannotCreate:
        return {"\nDestination file can not be created. Terminating...\n", kExitFailure};
      case RunOutcome::kCannotWrite:
        return {"\nDestination file can not be written. Terminating...\n", kExitFailure};
      case RunOutcome::kCannotRead:
        return {"\nMUSIC.RES can not be read. Terminating...\n", kExitFailure};
    }
    return {"", kExitFailure};
  }();
  console.write(ending.line);
  console.flush();
  return ending.status;
}

}  // namespace chordsiphonator
