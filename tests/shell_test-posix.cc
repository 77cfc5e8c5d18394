// The commands for the player's POSIX shell: a path in single quotes where it needs them, and
// no command at all where a path holds a control character, which cannot be typed as shown.

#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace chordsiphonator {
namespace {

TEST(FolderOfYourOwnTest, IsNamedForTheGameAndQuotedWhereTheShellNeedsIt) {
  // A game's folder, and the folder of the player's own that the commands make for its tracks.
  const struct {
    std::string gameFolder;
    std::string own;
  } cases[] = {
      {"/opt/vexmor", "~/vexmor-music"},
      // Fails where a space is taken for a character the shell reads as it is.
      {"/home/jo/my game", "~/'my game-music'"},
      {"/home/jo/jo's", "~/'jo'\\''s-music'"},
      {"/home/jo/a\nb", "~/game-music"},
      {"/", "~/game-music"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::folderOfYourOwn(c.gameFolder), c.own);
}

// Fails where a path with a control character is quoted as any other.
TEST(ShellCommandTest, LeavesAPathWithAControlCharacterWithoutACommand) {
  for (const char control : {'\n', '\t', '\x1b', '\x7f'}) {
    const std::string folder = std::string("/opt/vex") + control + "mor";
    EXPECT_EQ(platform::commandsToRunIn(folder, "chordsiphonator").text, "") << int{control};
    EXPECT_EQ(
        platform::commandsToExtractIn("~/vexmor-music", folder + "/music.res", "chordsiphonator")
            .text,
        "")
        << int{control};
  }
}

TEST(ShellCommandTest, QuotesAPathForTheShellAsItIs) {
  EXPECT_EQ(platform::commandsToRunIn("/opt/jo's game", "chordsiphonator").text,
            "cd '/opt/jo'\\''s game' && chordsiphonator");
  EXPECT_EQ(
      platform::commandsToExtractIn("~/vexmor-music", "/opt/vexmor/music.res", "'/x/tool'").text,
      "mkdir -p ~/vexmor-music && cd ~/vexmor-music && ln -sf '/opt/vexmor/music.res' . && "
      "'/x/tool'");
}

}  // namespace
}  // namespace chordsiphonator
