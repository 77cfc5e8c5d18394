// The lines that show a player the way on: an argument the run did not use is shown as it
// would be typed, its control characters as '?', so that it never moves the cursor or changes
// the terminal.

#include "hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control_characters.h"
#include "extraction.h"

namespace chordsiphonator {
namespace {

// An argument that looks like an option, and how the line shows it.
struct ShownArgument {
  const char* what;
  std::string argument;
  std::string shown;
};

void PrintTo(const ShownArgument& c, std::ostream* out) { *out << c.what; }

class UnusedArgumentTest : public ::testing::TestWithParam<ShownArgument> {};

TEST_P(UnusedArgumentTest, IsShownWithEachControlCharacterAsAQuestionMark) {
  const ShownArgument& c = GetParam();
  const std::vector<std::string> unused{c.argument};
  const std::string line = unusedArgumentsLine(unused, Extraction{}, "chordsiphonator");
  EXPECT_TRUE(line.starts_with("chordsiphonator: " + c.shown +
                               " was not used, as chordsiphonator "
                               "has no option " +
                               c.shown + " ("))
      << line;
  ASSERT_TRUE(line.ends_with("\n")) << line;
  EXPECT_FALSE(hasControlCharacter(std::string_view(line).substr(0, line.size() - 1))) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UnusedArgumentTest,
    ::testing::Values(ShownArgument{"plain", "--hlep", "--hlep"},
                      ShownArgument{"an_escape_sequence", "--\x1b[2J", "--?[2J"},
                      ShownArgument{"a_line_end_and_a_tab", "--a\nb\tc", "--a?b?c"},
                      // Fails where DEL, the last ASCII control character, is shown as it is.
                      ShownArgument{"a_delete", "--a\x7f", "--a?"},
                      ShownArgument{"letters_beyond_ascii", "--sp\xc3\xa9l", "--sp\xc3\xa9l"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
