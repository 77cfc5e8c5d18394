#include "hints.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "control_characters.h"
#include "game_files.h"
#include "last_name.h"
#include "message_line.h"
#include "run.h"
#include "shell.h"
#include "system_error.h"
#include "this_process.h"

namespace chordsiphonator {
namespace {

// `text` as it is safe to show: see `shownSafely`. An argument shown never moves the cursor,
// changes the terminal or reorders the line.
std::string shown(std::string_view text) { return shownSafely(text, platform::namesAreUtf8()); }

// An argument as the line names it: an empty one by what it is.
std::string named(std::string_view argument) {
  return argument.empty() ? std::string("an empty argument") : shown(argument);
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) list += k + 1 == items.size() ? " and " : ", ";
    list += items[k];
  }
  return list;
}

std::string listed(const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const std::string& argument : arguments) names.push_back(named(argument));
  return joined(names);
}

bool looksLikeAnOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

// The arguments a run did not use, by what each is.
struct UnusedArguments {
  std::vector<std::string> unknownOptions;   // options the tool has not
  std::vector<std::string> placedOptions;    // its own, after another argument
  bool endOfOptions = false;                 // "--"
  bool paths = false;                        // anything else, an empty argument too
  std::optional<platform::ArchiveAt> named;  // the archive the first path leading to one names
};

UnusedArguments sorted(std::span<const std::string> unused) {
  UnusedArguments sorted;
  for (const std::string& argument : unused) {
    if (argument == "--") {
      sorted.endOfOptions = true;
    } else if (requestOfWord(argument) != Request::kExtract) {
      sorted.placedOptions.push_back(argument);
    } else if (looksLikeAnOption(argument)) {
      sorted.unknownOptions.push_back(argument);
    } else {
      sorted.paths = true;
      // An empty argument names no file, though the system takes it for the current folder.
      if (!sorted.named && !argument.empty()) {
        sorted.named = platform::archiveNamedBy(argument, kArchiveName);
      }
    }
  }
  return sorted;
}

// The archive other than the one `extraction` read that `unused` names, if any.
std::optional<platform::ArchiveAt> otherArchive(const UnusedArguments& unused,
                                                const Extraction& extraction) {
  if (!unused.named) return std::nullopt;
  if (extraction.archiveIdentity.known && unused.named->identity == extraction.archiveIdentity) {
    return std::nullopt;
  }
  return unused.named;
}

// What extracts `archive` (absolute) into a folder of the player's own, for `tool`: "to
// extract ARCHIVE into a folder of your own, FOLDER: COMMANDS", with `named` false without
// "ARCHIVE "; where the commands cannot be typed, the way in words and why.
std::string ownFolderWay(const std::string& archive, const std::string& gameFolder,
                         std::string_view tool, bool named) {
  const std::string own = platform::folderOfYourOwn(gameFolder);
  const platform::Commands commands = platform::commandsToExtractIn(own, archive, tool);
  if (commands.text.empty()) {
    return "to extract " + (named ? shown(archive) : std::string("elsewhere")) +
           ", run chordsiphonator in a folder of your own that holds a link to (or a copy of) " +
           (named ? std::string("it") : shown(archive)) + ": " + commands.whyNot;
  }
  return "to extract " + (named ? archive + " " : std::string()) + "into a folder of your own, " +
         own + ": " + commands.text;
}

// Why the arguments went unused, and where one names another archive, how to extract it.
std::string inAShell(const UnusedArguments& unused, const std::optional<platform::ArchiveAt>& other,
                     bool thisRunsArchive, std::string_view startedAs) {
  const std::string tool = platform::toolCommand(startedAs);
  std::vector<std::string> reasons;
  if (const auto& options = unused.unknownOptions; !options.empty()) {
    reasons.push_back((options.size() > 1 ? "has no options " : "has no option ") +
                      listed(options) + " (" + tool + " --help lists its options)");
  }
  if (const auto& options = unused.placedOptions; !options.empty()) {
    reasons.push_back((options.size() > 1 ? "takes its options " : "takes its option ") +
                      listed(options) + " only as the first argument");
  }
  if (unused.endOfOptions) reasons.push_back("has no options for -- to end");
  if (unused.paths) reasons.push_back("reads the music.res of the folder it runs in");
  const std::string text = "chordsiphonator " + joined(reasons);
  if (thisRunsArchive) return text + "; this run read that one";
  if (!other) return text;
  if (platform::deniesNewFiles(other->folder)) {
    return text + "; " + ownFolderWay(other->path, other->folder, tool, true);
  }
  const platform::Commands commands = platform::commandsToRunIn(other->folder, tool);
  if (commands.text.empty()) {
    return text + "; to extract " + shown(other->path) +
           ", go to its folder and run chordsiphonator there: " + commands.whyNot;
  }
  return text + "; to extract " + other->path + ": " + commands.text;
}

// The same for a player who has no shell: a file dropped onto the exe.
std::string inAWindow(const std::optional<platform::ArchiveAt>& other) {
  const std::string where =
      other ? shown(other->folder) + ", next to " + shown(platform::lastNameIn(other->path))
            : std::string("the game's folder, next to MUSIC.RES");
  return "chordsiphonator.exe reads the MUSIC.RES of the folder it is started in, not a file "
         "dropped onto it. Copy chordsiphonator.exe into " +
         where + ", and double-click it there.";
}

}  // namespace

std::string unusedArgumentsLine(std::span<const std::string> unused, const Extraction& extraction,
                                std::string_view startedAs) {
  if (unused.empty()) return {};
  const UnusedArguments arguments = sorted(unused);
  const std::optional<platform::ArchiveAt> other = otherArchive(arguments, extraction);
  const bool thisRunsArchive = arguments.named && !other;
  const std::string what = listed({unused.begin(), unused.end()}) +
                           (unused.size() > 1 ? " were not used" : " was not used");
  if (platform::windowIsItsOwn()) return messageLine(what + ": " + inAWindow(other));
  return messageLine(what + ", as " + inAShell(arguments, other, thisRunsArchive, startedAs));
}

std::string refusalLines(const Extraction& extraction, std::span<const std::string> unused,
                         std::string_view startedAs) {
  const Outcome outcome = extraction.outcome;
  if (outcome.kind() != Outcome::kCannotCreate || !platform::isRefusal(outcome.systemError())) {
    return {};
  }
  if (const platform::Commands command =
          platform::commandToMakeReplaceable(platform::absolutePath(extraction.file));
      !command.text.empty() || !command.whyNot.empty()) {
    const std::string how =
        command.text.empty() ? " in its properties: " + command.whyNot : ": " + command.text;
    return messageLineAbout(extraction.file,
                            "is read-only, so it was not replaced; to replace it, clear its "
                            "read-only mark" +
                                how);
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
  if (platform::windowIsItsOwn()) {
    return lines + messageLine("this folder is not yours to change: copy " + extraction.archive +
                               " and chordsiphonator.exe into a folder of your own (in Documents, "
                               "say) and double-click chordsiphonator.exe there.");
  }
  // Where the arguments name another game the player may not write in either, its line names
  // its archive, and so does this one.
  const std::optional<platform::ArchiveAt> other = otherArchive(sorted(unused), extraction);
  const bool twoGames = other && platform::deniesNewFiles(other->folder);
  const std::string archive = platform::absolutePath(extraction.archive);
  return lines + messageLine(ownFolderWay(archive, platform::absolutePath("."),
                                          platform::toolCommand(startedAs), twoGames));
}

}  // namespace chordsiphonator
