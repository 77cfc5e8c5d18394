#include "hints.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "control_characters.h"
#include "game_files.h"
#include "last_name.h"
#include "message_line.h"
#include "shell.h"
#include "system_error.h"
#include "this_process.h"

namespace chordsiphonator {
namespace {

// `text` with each control character as '?': an argument shown never moves the cursor or
// changes the terminal.
std::string shown(std::string_view text) {
  std::string safe(text);
  std::replace_if(safe.begin(), safe.end(), isControlCharacter, '?');
  return safe;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) list += k + 1 == items.size() ? " and " : ", ";
    list += shown(items[k]);
  }
  return list;
}

bool looksLikeAnOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

// Why the arguments went unused, and where one names another archive, how to extract it.
std::string inAShell(const std::vector<std::string>& options, bool paths,
                     const std::optional<platform::ArchiveAt>& other, bool thisRunsArchive,
                     std::string_view startedAs) {
  const std::string tool = platform::toolCommand(startedAs);
  std::string text = "chordsiphonator ";
  if (!options.empty()) {
    text += (options.size() > 1 ? "has no options " : "has no option ") + listed(options) + " (" +
            tool + " --help lists its options)";
  }
  if (!options.empty() && paths) text += " and ";
  if (paths) text += "reads the music.res of the folder it runs in";
  if (thisRunsArchive) return text + "; this run read that one";
  if (!other) return text;
  const std::string commands = platform::commandsToRunIn(other->folder, tool);
  if (commands.empty()) {
    return text + "; to extract " + shown(other->path) +
           ", go to its folder and run chordsiphonator there: a control character in its name "
           "cannot be typed as shown";
  }
  return text + "; to extract " + other->path + ": " + commands;
}

// The same for a player who has no shell: a file dropped onto the exe.
std::string inAWindow(const std::optional<platform::ArchiveAt>& other) {
  const std::string where =
      other ? other->folder + ", next to " + std::string(platform::lastNameIn(other->path))
            : std::string("the game's folder, next to MUSIC.RES");
  return "chordsiphonator.exe reads the MUSIC.RES of the folder it is started in, not a file "
         "dropped onto it. Copy chordsiphonator.exe into " +
         where + ", and double-click it there.";
}

}  // namespace

std::string unusedArgumentsLine(std::span<const std::string> unused, const Extraction& extraction,
                                std::string_view startedAs) {
  if (unused.empty()) return {};
  std::vector<std::string> options;
  bool paths = false;
  std::optional<platform::ArchiveAt> named;
  for (const std::string& argument : unused) {
    if (looksLikeAnOption(argument)) {
      options.push_back(argument);
      continue;
    }
    paths = true;
    if (!named) named = platform::archiveNamedBy(argument, kArchiveName);
  }
  const bool thisRunsArchive =
      named && extraction.archiveIdentity.known && named->identity == extraction.archiveIdentity;
  if (thisRunsArchive) named.reset();
  const std::string what = listed({unused.begin(), unused.end()}) +
                           (unused.size() > 1 ? " were not used" : " was not used");
  if (platform::windowIsItsOwn()) return messageLine(what + ": " + inAWindow(named));
  return messageLine(what + ", as " + inAShell(options, paths, named, thisRunsArchive, startedAs));
}

std::string refusalLines(const Extraction& extraction, std::string_view startedAs) {
  const Outcome outcome = extraction.outcome;
  if (outcome.kind() != Outcome::kCannotCreate || !platform::isRefusal(outcome.systemError())) {
    return {};
  }
  if (const std::string command =
          platform::commandToMakeReplaceable(platform::absolutePath(extraction.file));
      !command.empty()) {
    return messageLineAbout(extraction.file,
                            "is read-only, so it was not replaced; to replace it, clear its "
                            "read-only mark: " +
                                command);
  }
  const std::string folderOfTracks = extraction.folder ? extraction.folder->path : "";
  if (!platform::refusesNewFiles(folderOfTracks)) return {};
  std::string lines;
  if (!folderOfTracks.empty()) {
    const std::string& folder = extraction.folder->path;
    if (const platform::TakingBack back = platform::takingBack(platform::absolutePath(folder));
        !back.owner.empty()) {
      lines += messageLineAbout(
          folder, "belongs to " + back.owner + "; to make it yours again: " + back.command);
    }
  }
  const std::string archive = platform::absolutePath(extraction.archive);
  if (platform::windowIsItsOwn()) {
    return lines + messageLine("this folder is not yours to change: copy " + extraction.archive +
                               " and chordsiphonator.exe into a folder of your own (in Documents, "
                               "say) and double-click chordsiphonator.exe there.");
  }
  const std::string own = platform::folderOfYourOwn(platform::absolutePath("."));
  const std::string commands =
      platform::commandsToExtractIn(own, archive, platform::toolCommand(startedAs));
  if (commands.empty()) {
    return lines + messageLine(
                       "to extract elsewhere, run chordsiphonator in a folder of your own "
                       "that holds a link to (or a copy of) " +
                       shown(archive));
  }
  return lines + messageLine("to extract into a folder of your own, " + own + ": " + commands);
}

}  // namespace chordsiphonator
