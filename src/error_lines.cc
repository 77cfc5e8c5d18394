// What standard error gets after a run's closing line: where the tracks went, why the run
// failed, what it found, and the way on.

#include <optional>
#include <string>
#include <vector>

#include "closing_line.h"
#include "game_files.h"
#include "last_name.h"
#include "message_line.h"
#include "run.h"
#include "stream_splitter.h"

namespace chordsiphonator {
namespace {

// Why the tracks went beside the archive: the output folder could not be used. Where the first
// of them could not be made there either, only why the folder could not be used.
std::string besideArchiveLine(const Extraction& extraction, RunEnvironment& environment) {
  const OutputFolder& folder = *extraction.folder;
  const std::string_view track = platform::lastNameIn(extraction.file);
  const bool noneBeside = extraction.outcome == Outcome::kCannotCreate &&
                          trackNumberOf(track, true) == std::uint64_t{1};
  const std::string beside =
      noneBeside ? std::string() : ", so the tracks are written beside " + extraction.archive;
  if (folder.isFile) return messageLineAbout(kOutputFolderName, "is a file" + beside);
  std::string text = "cannot be made or entered" + beside;
  if (folder.error != 0) text += ": " + environment.describeError(folder.error);
  return messageLineAbout(kOutputFolderName, text);
}

// That `folder` still holds `older` tracks, beyond the `written` tracks of this run.
std::string olderTracksLine(std::string_view folder, const std::vector<std::string>& older,
                            std::uint64_t written) {
  std::string text =
      "still holds " + std::to_string(older.size()) + (older.size() == 1 ? " track" : " tracks");
  if (written > 0) text += " after this run's last one";
  text += ", " + older.front();
  if (older.size() > 1) text += " to " + older.back();
  return messageLineAbout(folder, text + ", which this run did not write");
}

}  // namespace

std::string failureLine(const Extraction& extraction, RunEnvironment& environment) {
  const Outcome outcome = extraction.outcome;
  if (outcome == Outcome::kOk) return {};
  std::string reason;
  if (extraction.archiveLost > 0) {
    reason = "file shrank by " + std::to_string(extraction.archiveLost) + " bytes";  // as tar says
  } else if (extraction.archiveChanged) {
    reason = "changed while it was read";
  } else if (outcome.systemError() != 0) {
    reason = environment.describeError(outcome.systemError());
  } else {
    reason = endingOf(outcome).unexplained;
  }
  return messageLineAbout(extraction.file, reason);
}

std::string errorLines(const Extraction& extraction, std::span<const std::string> unused,
                       RunEnvironment& environment) {
  std::string lines;
  const std::optional<OutputFolder>& folder = extraction.folder;
  if (folder && folder->path.empty()) lines += besideArchiveLine(extraction, environment);
  lines += failureLine(extraction, environment);
  if (!extraction.leftToAnother.empty()) {
    lines +=
        messageLineAbout(extraction.leftToAnother,
                         "another file had this name, so it keeps it and this run's part of the "
                         "track was not kept");
  }
  if (!extraction.mayNotBeWhole.empty()) {
    lines += messageLineAbout(extraction.mayNotBeWhole,
                              "the system reported an error when it was closed, so it may not be "
                              "whole");
  }
  if (folder && extraction.outcome == Outcome::kOk && extraction.tracks == 0) {
    lines += messageLineAbout(extraction.archive, "holds no RIFF tag, so no track was written");
  }
  if (!extraction.olderTracks.empty()) {
    lines += olderTracksLine(folder->path, extraction.olderTracks, extraction.tracks);
  }
  return lines + environment.wayOnLines(extraction, unused);
}

}  // namespace chordsiphonator
