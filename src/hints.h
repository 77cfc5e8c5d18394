#ifndef CHORDSIPHONATOR_HINTS_H_
#define CHORDSIPHONATOR_HINTS_H_

#include <span>
#include <string>
#include <string_view>

#include "extraction.h"

namespace chordsiphonator {

/// The line that tells the player the run used none of `unused`, the arguments of its command
/// line, and, where one names an archive other than the one `extraction` read, how to extract
/// that one; the tool, started as `startedAs`, named as the player types it. Empty where there
/// are none.
std::string unusedArgumentsLine(std::span<const std::string> unused, const Extraction& extraction,
                                std::string_view startedAs);

/// The lines that show the way on where the system refused a track of `extraction`: from a
/// folder the player may not write in, how to make `MUSIC` theirs again and how to extract in
/// a folder of their own (naming the archive where `unused` names another game's that needs
/// one too); from a read-only track, how to let it be replaced. Empty otherwise.
std::string refusalLines(const Extraction& extraction, std::span<const std::string> unused,
                         std::string_view startedAs);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_HINTS_H_
