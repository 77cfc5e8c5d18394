#include "run.h"

#include <algorithm>
#include <iterator>

#include "banner.h"
#include "stream_splitter.h"

namespace chordsiphonator {
namespace {

constexpr std::string_view kArchiveName = "music.res";
constexpr std::string_view kOutputFolderName = "MUSIC";

enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1 };

// How a run that ended with an outcome closes: its last line, and the status it exits with.
struct Ending {
  std::string_view line;
  ExitStatus status;
};

constexpr Ending endingOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return {"Done!", kExitSuccess};
    case Outcome::kNoArchive:
      return {"No MUSIC.RES found. Terminating...", kExitFailure};
    case Outcome::kCannotCreate:
      return {"Destination file can not be created. Terminating...", kExitFailure};
    case Outcome::kCannotWrite:
      return {"Destination file can not be written. Terminating...", kExitFailure};
    case Outcome::kCannotRead:
      return {"MUSIC.RES can not be read. Terminating...", kExitFailure};
  }
  return {"", kExitFailure};
}

constexpr Outcome kFailures[] = {Outcome::kNoArchive, Outcome::kCannotCreate, Outcome::kCannotWrite,
                                 Outcome::kCannotRead};

// What the usage text says differently on Windows: a third word for help, the folder separator,
// and where the manual is.
#ifdef _WIN32
constexpr std::string_view kHelpWords[] = {"--help", "-h", "/?"};
constexpr std::string_view kHelpOptions =
    "  -h, --help, /?  show this text and exit\n"
    "  --version       show the version and exit\n";
constexpr std::string_view kTrackPaths = "MUSIC\\music01.wav, MUSIC\\music02.wav";
constexpr std::string_view kManual =
    "More in README.txt, in the ZIP chordsiphonator.exe came in.\n";
#else
constexpr std::string_view kHelpWords[] = {"--help", "-h"};
constexpr std::string_view kHelpOptions =
    "  -h, --help   show this text and exit\n"
    "  --version    show the version and exit\n";
constexpr std::string_view kTrackPaths = "MUSIC/music01.wav, MUSIC/music02.wav";
constexpr std::string_view kManual = "The manual: man chordsiphonator\n";
#endif

void printUsage(Console& console) {
  console.write("Usage: chordsiphonator [--help | --version]\n\n");
  console.write("Started in a game's folder, chordsiphonator cuts the music archive there,\n");
  console.write("music.res (in any letter case), into ");
  console.write(kTrackPaths);
  console.write(", ...\nat every RIFF tag. It always works in the current folder.\n\n");
  console.write(kHelpOptions);
  console.write("Only a first argument counts, and only as one of these; others are ignored.\n");
  console.write("\nAfter its banner it ends with \"Done!\" and exit status 0 once every track\n");
  console.write("is written, or with one of these messages and exit status 1:\n");
  for (const Outcome failure : kFailures) {
    console.write("  ");
    console.write(endingOf(failure).line);
    console.write("\n");
  }
  console.write("Tracks finished before a failure stay on disk, complete.\n\n");
  console.write(kManual);
}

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
  const Ending ending = endingOf(outcome);
  // A failure's line starts a line of its own, after the unfinished progress line.
  if (ending.status != kExitSuccess) console.write("\n");
  console.write(ending.line);
  console.write("\n");
  return ending.status;
}

Request requestOf(std::span<const char* const> arguments) {
  if (arguments.empty() || arguments.front() == nullptr) return Request::kExtract;
  const std::string_view first = arguments.front();
  if (std::find(std::begin(kHelpWords), std::end(kHelpWords), first) != std::end(kHelpWords)) {
    return Request::kHelp;
  }
  return first == "--version" ? Request::kVersion : Request::kExtract;
}

int answer(Request request, RunEnvironment& environment) {
  Console& console = environment.console();
  switch (request) {
    case Request::kHelp:
      printUsage(console);
      return kExitSuccess;
    case Request::kVersion:
      console.write("chordsiphonator " CHORDSIPHONATOR_VERSION "\n");
      return kExitSuccess;
    case Request::kExtract:
      break;
  }
  return reportOutcome(runExtraction(environment), console);
}

}  // namespace chordsiphonator
