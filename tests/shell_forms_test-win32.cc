// The commands for cmd and PowerShell as text: each shell's quoting, and no command where a
// path cannot be typed there as it is shown. PowerShell cannot run under Wine, so its forms
// are checked here, as the player would read them.

#include "shell_forms-win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chordsiphonator::platform {
namespace {

// cmd's environment here: OS and PATH are set, nothing else.
bool isSet(std::string_view name) { return name == "OS" || name == "PATH"; }

Commands pushdIn(const std::string& folder, WindowsShell shell,
                 const std::string& tool = "chordsiphonator") {
  return shellCommands({{"pushd", {folder}, true}}, tool, shell, isSet);
}

TEST(PowerShellFormTest, QuotesWhatPowerShellWouldExpandAndTakesThePathLiterally) {
  // Fails where $, a backtick or [ ] reach PowerShell in double quotes, or as a pattern.
  EXPECT_EQ(pushdIn("C:\\Games\\$x `y [z]", WindowsShell::kPowerShell).text,
            "pushd -LiteralPath 'C:\\Games\\$x `y [z]', then chordsiphonator");
  // Fails where a quote, plain or typographic (PowerShell takes both), is not doubled.
  EXPECT_EQ(pushdIn("C:\\jo's \xe2\x80\x99game", WindowsShell::kPowerShell).text,
            "pushd -LiteralPath 'C:\\jo''s \xe2\x80\x99\xe2\x80\x99game', then chordsiphonator");
  EXPECT_EQ(shellCommands({{"mkdir", {"C:\\a b"}}, {"copy", {"C:\\m.res", "C:\\a b"}, true}}, "",
                          WindowsShell::kPowerShell, isSet)
                .text,
            "mkdir 'C:\\a b', then copy -LiteralPath 'C:\\m.res' 'C:\\a b'");
}

// Fails where a quoted exe path has no & before it, which PowerShell needs to run it.
TEST(PowerShellFormTest, RunsAnExePathAfterAnAmpersand) {
  EXPECT_EQ(toolInShell("C:\\Tools\\chordsiphonator.exe", WindowsShell::kPowerShell),
            "& 'C:\\Tools\\chordsiphonator.exe'");
  EXPECT_EQ(toolInShell("chordsiphonator", WindowsShell::kPowerShell), "chordsiphonator");
}

// Fails where the exe's path is quoted only for a space: cmd splits at & ^ ( ) < > | , ; =.
TEST(CmdFormTest, QuotesTheExePathWhereCmdWouldSplitIt) {
  for (const char c : std::string(" &^()<>|,;=")) {
    const std::string exe = std::string("C:\\R") + c + "D\\chordsiphonator.exe";
    EXPECT_EQ(toolInShell(exe, WindowsShell::kCmd), "\"" + exe + "\"") << c;
  }
  EXPECT_EQ(toolInShell("C:\\Tools\\chordsiphonator.exe", WindowsShell::kCmd),
            "C:\\Tools\\chordsiphonator.exe");
  EXPECT_EQ(pushdIn("C:\\R&D", WindowsShell::kCmd, "C:\\R&D\\c.exe").text,
            "pushd \"C:\\R&D\", then \"C:\\R&D\\c.exe\"");
}

// A folder with no command in one shell or both, and why.
struct UntypedCase {
  const char* what;
  std::string folder;
  std::string cmdWhyNot;
  std::string powerShellWhyNot;  // empty where PowerShell's form is given
};

void PrintTo(const UntypedCase& c, std::ostream* out) { *out << c.what; }

class UntypedFolderTest : public ::testing::TestWithParam<UntypedCase> {};

TEST_P(UntypedFolderTest, GetsNoCommandInTheShellThatWouldChangeIt) {
  const UntypedCase& c = GetParam();
  const Commands cmd = pushdIn(c.folder, WindowsShell::kCmd);
  EXPECT_EQ(cmd.text, "");
  EXPECT_EQ(cmd.whyNot, c.cmdWhyNot);
  const Commands powerShell = pushdIn(c.folder, WindowsShell::kPowerShell);
  EXPECT_EQ(powerShell.whyNot, c.powerShellWhyNot);
  EXPECT_EQ(powerShell.text.empty(), !c.powerShellWhyNot.empty()) << powerShell.text;
}

const std::string kVariable = "cmd reads %OS% in its path as a variable's value";
const std::string kTrailing =
    "a name in its path ends in a space or a dot, which the shell's commands drop";

INSTANTIATE_TEST_SUITE_P(
    Folders, UntypedFolderTest,
    ::testing::Values(
        UntypedCase{"a_set_variable", "C:\\x%OS%y", kVariable, ""},
        UntypedCase{"a_variable_with_a_substring", "C:\\x%PATH:~0,3%y",
                    "cmd reads %PATH:~0,3% in its path as a variable's value", ""},
        // Fails where the % after an unset name is not taken as the start of the next.
        UntypedCase{"an_unset_name_before_a_set_one", "C:\\%unset%OS%", kVariable, ""},
        UntypedCase{"a_trailing_space", "C:\\Games\\x \\y", kTrailing, kTrailing},
        UntypedCase{"a_trailing_dot", "C:\\Games\\x.", kTrailing, kTrailing},
        UntypedCase{"a_device_name", "C:\\con\\x",
                    "a name in its path, con, is a device's to the shell's commands",
                    "a name in its path, con, is a device's to the shell's commands"},
        UntypedCase{"a_device_name_with_an_extension", "C:\\x\\COM9.txt",
                    "a name in its path, COM9.txt, is a device's to the shell's commands",
                    "a name in its path, COM9.txt, is a device's to the shell's commands"},
        UntypedCase{"a_c1_control",
                    "C:\\x\xc2\x9b"
                    "2J",
                    "a character in its name is shown as ? and cannot be typed as shown",
                    "a character in its name is shown as ? and cannot be typed as shown"},
        UntypedCase{"longer_than_pushd_takes", "C:\\" + std::string(256, 'a'),
                    "its path is longer than the 258 characters the shell's pushd takes",
                    "its path is longer than the 258 characters the shell's pushd takes"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CmdFormTest, TypesWhatOnlyLooksLikeAVariableOrADevice) {
  for (const std::string& folder :
       std::vector<std::string>{"C:\\x%unset%y", "C:\\100%", "C:\\CONSOLE", "C:\\COM0",
                                "C:\\auxiliary.txt", "C:\\" + std::string(255, 'a')}) {
    EXPECT_EQ(pushdIn(folder, WindowsShell::kCmd).text,
              "pushd \"" + folder + "\", then chordsiphonator")
        << folder;
  }
}

// Fails where a parent that is neither shell gets one shell's form alone, or an unlabelled one.
TEST(BothShellsTest, LabelsEachShellsFormAndSaysWhereOneHasNone) {
  const std::vector<WindowsShell> both{WindowsShell::kCmd, WindowsShell::kPowerShell};
  const std::vector<ShellStep> pushd{{"pushd", {"C:\\jo's"}, true}};
  EXPECT_EQ(commandsForShells(pushd, "chordsiphonator", both, isSet).text,
            "in cmd: pushd \"C:\\jo's\", then chordsiphonator; in PowerShell: pushd "
            "-LiteralPath 'C:\\jo''s', then chordsiphonator");
  const std::vector<ShellStep> variable{{"pushd", {"C:\\x%OS%"}, true}};
  EXPECT_EQ(commandsForShells(variable, "chordsiphonator", both, isSet).text,
            "in cmd: none, as " + kVariable +
                "; in PowerShell: pushd -LiteralPath 'C:\\x%OS%', then chordsiphonator");
  const Commands neither =
      commandsForShells({{"pushd", {"C:\\x."}, true}}, "chordsiphonator", both, isSet);
  EXPECT_EQ(neither.text, "");
  EXPECT_EQ(neither.whyNot, kTrailing);
  EXPECT_EQ(commandsForShells(variable, "chordsiphonator", {WindowsShell::kPowerShell}, isSet).text,
            "pushd -LiteralPath 'C:\\x%OS%', then chordsiphonator");
}

}  // namespace
}  // namespace chordsiphonator::platform
