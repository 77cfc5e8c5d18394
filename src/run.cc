#include "run.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "banner.h"
#include "closing_line.h"
#include "game_files.h"
#include "message_line.h"
#include "progress_meter.h"
#include "stream_splitter.h"

namespace chordsiphonator {
namespace {

// Why a run that has no memory left ends, as one line written at once: there is no memory to
// join it.
constexpr std::string_view kOutOfMemoryLine = "chordsiphonator: not enough memory to go on\n";
static_assert(kOutOfMemoryLine.starts_with(kMessagePrefix));
constexpr std::string_view kNoMemoryForHelpLine =
    "chordsiphonator: not enough memory to show the usage text\n";
constexpr std::string_view kNoMemoryForVersionLine =
    "chordsiphonator: not enough memory to show the version\n";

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
  console.write("Only a first argument counts, and only as one of these. Others are not used:\n");
  console.write("standard error says so, and for the path of another music.res (or of its\n");
  console.write("folder) gives the command that extracts that one.\n");
  console.write("\nAfter its banner it ends with \"Done!\" and exit status 0 once every track\n");
  console.write("is written, or with one of these messages and exit status 1:\n");
  for (const Outcome failure : kFailures) {
    console.write("  ");
    console.write(endingOf(failure).line);
    console.write("\n");
  }
  console.write("Tracks finished before a failure stay on disk, complete. Where a folder is\n");
  console.write("not yours to write in, standard error gives the commands that extract in a\n");
  console.write("folder of your own.\n\n");
  console.write(kManual);
}

// Feeds the whole archive to the splitter; the last track is closed on every path. Where
// someone watches standard error, a long run (started at `start`) shows there how much of the
// archive it has read.
Outcome splitArchive(ArchiveReader& archive, StreamSplitter& splitter, RunEnvironment& environment,
                     std::optional<std::uint64_t> start) {
  std::optional<ProgressMeter> meter;
  if (start) meter.emplace(environment.errors(), archive.size(), *start);
  std::uint64_t done = 0;
  Outcome outcome = Outcome::kOk;
  for (;;) {
    const Read read = archive.next();
    outcome = read.outcome;
    if (outcome != Outcome::kOk || read.bytes.empty()) break;
    done += read.bytes.size();
    outcome = splitter.feed(read.bytes);
    if (outcome != Outcome::kOk) break;
    if (meter) meter->update(done, environment.milliseconds());
  }
  // The track the archive failed in is not whole: it is named only where nothing has its name.
  if (outcome == Outcome::kCannotRead) splitter.failTrack(outcome);
  const Outcome closed = splitter.finish();
  if (meter) meter->erase();
  return outcome != Outcome::kOk ? outcome : closed;
}

// The file the failure `outcome` concerns: the archive when it could not be read, otherwise the
// track the sink failed on.
std::string failedFile(Outcome outcome, const ArchiveReader& archive, const TrackSink& sink) {
  return outcome == Outcome::kCannotRead ? std::string(archive.name()) : sink.failedPath();
}

// The tracks in `folder` numbered beyond `last`, in the order of their numbers.
std::vector<std::string> tracksBeyond(std::string_view folder, std::uint64_t last,
                                      RunEnvironment& environment) {
  std::vector<std::pair<std::uint64_t, std::string>> found;
  for (std::string& name : environment.trackNamesIn(folder)) {
    // The environment chose the names as the system compares them: only the numbers count.
    const std::optional<std::uint64_t> number = trackNumberOf(name, true);
    if (number && *number > last) found.emplace_back(*number, std::move(name));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(std::move(name));
  return names;
}

}  // namespace

Extraction runExtraction(RunEnvironment& environment) {
  Console& console = environment.console();
  std::optional<std::uint64_t> start;
  if (environment.errorsAreWatched()) start = environment.milliseconds();
  printBanner(console);
  OpenedArchive opened = environment.openArchive(kArchiveName);
  if (opened.reader == nullptr) return {.outcome = opened.failure, .file = std::move(opened.name)};
  ArchiveReader& archive = *opened.reader;
  OpenedFolder output = environment.openOutputFolder(kOutputFolderName, archive);
  console.write("           \n");
  console.write("Extracting in progress... ");
  StreamSplitter splitter(*output.sink);
  Extraction extraction{.outcome = splitArchive(archive, splitter, environment, start)};
  // A change after the last track was named, or in an archive that gave none, still makes the
  // cut another archive's.
  if (extraction.outcome == Outcome::kOk && archive.changed()) {
    extraction.outcome = Outcome::kCannotRead;
  }
  extraction.archive = archive.name();
  extraction.archiveIdentity = archive.identity();
  extraction.folder = std::move(output.folder);
  extraction.tracks = splitter.tracksStarted();
  const Outcome outcome = extraction.outcome;
  if (outcome == Outcome::kOk) {
    // Tracks that lie loose beside the archive are not looked for.
    if (!extraction.folder->path.empty()) {
      extraction.olderTracks =
          tracksBeyond(extraction.folder->path, extraction.tracks, environment);
    }
    return extraction;
  }
  extraction.file = failedFile(outcome, archive, *output.sink);
  if (output.sink->failedTrackLeftToAnother()) extraction.leftToAnother = output.sink->failedPath();
  if (output.sink->failedTrackMayNotBeWhole()) extraction.mayNotBeWhole = output.sink->failedPath();
  if (outcome == Outcome::kCannotRead) {
    extraction.archiveLost = archive.bytesLost();
    extraction.archiveChanged = archive.changed();
  }
  return extraction;
}

int reportOutcome(Outcome outcome, Console& console) {
  const Ending ending = endingOf(outcome);
  // A failure's line starts a line of its own, after the unfinished progress line.
  if (ending.status != kExitSuccess) console.write("\n");
  console.write(ending.line);
  console.write("\n");
  return ending.status;
}

int answerWithoutMemory(WriteWithoutMemory write, std::string_view first) noexcept {
  // A request for text writes no file: it fails as a run does (status 1), as the text asked for
  // is not there, but says nothing of a destination file.
  if (const Request request = requestOfWord(first); request != Request::kExtract) {
    write(request == Request::kHelp ? kNoMemoryForHelpLine : kNoMemoryForVersionLine, true);
    return kExitFailure;
  }
  const Ending ending = endingOf(Outcome::kCannotWrite);
  write("\n", false);
  write(ending.line, false);
  write("\n", false);
  write(kOutOfMemoryLine, true);
  return ending.status;
}

Request requestOfWord(std::string_view first) noexcept {
  if (std::find(std::begin(kHelpWords), std::end(kHelpWords), first) != std::end(kHelpWords)) {
    return Request::kHelp;
  }
  return first == "--version" ? Request::kVersion : Request::kExtract;
}

int answer(std::span<const std::string> arguments, RunEnvironment& environment) {
  Console& console = environment.console();
  switch (requestOf(arguments)) {
    case Request::kHelp:
      printUsage(console);
      return kExitSuccess;
    case Request::kVersion:
      console.write("chordsiphonator " CHORDSIPHONATOR_VERSION "\n");
      return kExitSuccess;
    case Request::kExtract:
      break;
  }
  const Extraction extraction = runExtraction(environment);
  const int status = reportOutcome(extraction.outcome, console);
  // After the closing line, which reads as it always has, standard error gets the rest; an
  // extraction uses none of the arguments.
  if (const std::string lines = errorLines(extraction, arguments, environment); !lines.empty()) {
    environment.errors().write(lines);
  }
  return status;
}

}  // namespace chordsiphonator
