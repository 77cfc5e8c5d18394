// The commands for the player's POSIX shell: a path in single quotes where it needs them, and
// no command at all where a path holds a control character, which cannot be typed as shown.

#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace chordsiphonator {
namespace {

// A game's folder, and the folder of the player's own that the commands make for its tracks.
struct OwnFolder {
  const char* what;
  std::string gameFolder;
  std::string own;
};

void PrintTo(const OwnFolder& c, std::ostream* out) { *out << c.what; }

class FolderOfYourOwnTest : public ::testing::TestWithParam<OwnFolder> {};

TEST_P(FolderOfYourOwnTest, IsNamedForTheGameAndQuotedWhereTheShellNeedsIt) {
  EXPECT_EQ(platform::folderOfYourOwn(GetParam().gameFolder), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderOfYourOwnTest,
    ::testing::Values(OwnFolder{"a_plain_name", "/opt/vexmor", "~/vexmor-music"},
                      // Fails where a space is taken for a character the shell reads as it is.
                      OwnFolder{"a_space", "/home/jo/my game", "~/'my game-music'"},
                      OwnFolder{"a_quote", "/home/jo/jo's", "~/'jo'\\''s-music'"},
                      OwnFolder{"a_control_character", "/home/jo/a\nb", "~/game-music"},
                      OwnFolder{"the_root", "/", "~/game-music"}),
    [](const auto& info) { return std::string(info.param.what); });

// A control character in a folder's name, which no command can name as it is shown.
struct ControlCharacter {
  const char* what;
  char character;
};

void PrintTo(const ControlCharacter& c, std::ostream* out) { *out << c.what; }

class ControlCharacterTest : public ::testing::TestWithParam<ControlCharacter> {};

// Fails where a path with a control character is quoted as any other.
TEST_P(ControlCharacterTest, LeavesAPathWithOneWithoutACommand) {
  const std::string folder = std::string("/opt/vex") + GetParam().character + "mor";
  EXPECT_EQ(platform::commandsToRunIn(folder, "chordsiphonator"), "");
  EXPECT_EQ(
      platform::commandsToExtractIn("~/vexmor-music", folder + "/music.res", "chordsiphonator"),
      "");
}

INSTANTIATE_TEST_SUITE_P(Characters, ControlCharacterTest,
                         ::testing::Values(ControlCharacter{"a_line_end", '\n'},
                                           ControlCharacter{"a_tab", '\t'},
                                           ControlCharacter{"an_escape", '\x1b'},
                                           ControlCharacter{"a_delete", '\x7f'}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ShellCommandTest, QuotesAPathForTheShellAsItIs) {
  EXPECT_EQ(platform::commandsToRunIn("/opt/jo's game", "chordsiphonator"),
            "cd '/opt/jo'\\''s game' && chordsiphonator");
  EXPECT_EQ(platform::commandsToExtractIn("~/vexmor-music", "/opt/vexmor/music.res", "'/x/tool'"),
            "mkdir -p ~/vexmor-music && cd ~/vexmor-music && ln -s '/opt/vexmor/music.res' . && "
            "'/x/tool'");
}

}  // namespace
}  // namespace chordsiphonator
