#ifndef CHORDSIPHONATOR_GAME_FILES_H_
#define CHORDSIPHONATOR_GAME_FILES_H_

#include <string_view>

namespace chordsiphonator {

/// The name of the game's music archive, looked for in any letter case.
inline constexpr std::string_view kArchiveName = "music.res";

/// The name of the folder the tracks go into, used in any letter case.
inline constexpr std::string_view kOutputFolderName = "MUSIC";

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_GAME_FILES_H_
