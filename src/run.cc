#include "run.h"

#include "banner.h"
#include "stream_splitter.h"

namespace chordsiphonator {
namespace {

constexpr std::string_view kArchiveName = "music.res";
constexpr std::string_view kOutputFolderName = "MUSIC";

enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1 };

// Feeds the whole archive to the splitter; the last track is closed on every path.
Outcome splitArchive(ArchiveReader& archive, StreamSplitter& splitter) {
  Outcome outcome = Outcome::kOk;
  for (;;) {
    const Read read = archive.next();
    outcome = read.outcome;
    if (outcome != Outcome::kOk || read.bytes.empty()) break;
    outcome = splitter.feed(read.bytes);
    if (outcome != Outcome::kOk) break;
  }
  const Outcome closed = splitter.finish();
  return outcome != Outcome::kOk ? outcome : closed;
}

}  // namespace

Outcome runExtraction(RunEnvironment& environment) {
  Console& console = environment.console();
  printBanner(console);
  const std::unique_ptr<ArchiveReader> archive = environment.openArchive(kArchiveName);
  if (archive == nullptr) return Outcome::kNoArchive;
  const std::unique_ptr<TrackSink> sink = environment.openOutputFolder(kOutputFolderName, *archive);
  console.write("           \n");
  console.write("Extracting in progress... ");
  StreamSplitter splitter(*sink);
  return splitArchive(*archive, splitter);
}

int reportOutcome(Outcome outcome, Console& console) {
  struct Ending {
    std::string_view line;
    ExitStatus status;
  };
  const Ending ending = [outcome]() -> Ending {
    switch (outcome) {
      case Outcome::kOk:
        return {"Done!\n", kExitSuccess};
      case Outcome::kNoArchive:
        return {"\nNo MUSIC.RES found. Terminating...\n", kExitFailure};
      case Outcome::kCannotCreate:
        return {"\nDestination file can not be created. Terminating...\n", kExitFailure};
      case Outcome::kCannotWrite:
        return {"\nDestination file can not be written. Terminating...\n", kExitFailure};
      case Outcome::kCannotRead:
        return {"\nMUSIC.RES can not be read. Terminating...\n", kExitFailure};
    }
    return {"", kExitFailure};
  }();
  console.write(ending.line);
  return ending.status;
}

}  // namespace chordsiphonator
