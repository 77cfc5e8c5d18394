// Runs the archive generator as the demo, the tests and a developer call it, and with the
// arguments it must refuse: it answers those with its usage and never makes a file of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tool_process.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

// The status make_archive exits with when its arguments make no sense.
constexpr int kUsageStatus = 2;

// Starts the archive generator in the test's scratch folder, so the relative names in the
// arguments land where list() and read() look for them.
class MakeArchiveTest : public testing::ScratchFolderTest {
 protected:
  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    testing::ProcessOptions options;
    // Standard error is kept apart from standard output, because the refusal tests need the usage
    // on the first and nothing on the second.
    options.captureErrors = true;
    options.timeLimit = std::chrono::seconds(60);
    return testing::runProcess(CHORDSIPHONATOR_MAKE_ARCHIVE, folder_, arguments, options);
  }
};

struct RefusedCase {
  const char* what;
  std::vector<std::string> arguments;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase; failures then show the case's name.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class RefusedArgumentsTest : public MakeArchiveTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArgumentsTest, PrintsTheUsageOnStandardErrorAndCreatesNothing) {
  const testing::ProcessResult result = run(GetParam().arguments);
  EXPECT_EQ(result.status, kUsageStatus);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(result.errors.starts_with("usage: make_archive OUTPUT")) << result.errors;
  // An output named before the bad argument must not exist either: with "out.res --help" the
  // folder stays empty, and so it does with "--expected --help", where a folder called "--help"
  // could appear.
  EXPECT_EQ(list(), std::vector<std::string>{});
}

// The last argument turns `what` into part of the test's name, so each must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArgumentsTest,
    ::testing::Values(RefusedCase{"help", {"--help"}}, RefusedCase{"short_help", {"-h"}},
                      RefusedCase{"help_before_an_output", {"--help", "out.res"}},
                      RefusedCase{"help_after_an_output", {"out.res", "--help"}},
                      RefusedCase{"an_unknown_option", {"out.res", "--colour", "red"}},
                      RefusedCase{"an_option_as_a_folder", {"out.res", "--expected", "--help"}},
                      RefusedCase{"an_option_without_its_value", {"out.res", "--tracks"}},
                      RefusedCase{"a_value_that_is_no_number", {"out.res", "--seed", "x"}},
                      RefusedCase{"no_output", {"--tracks", "2"}},
                      RefusedCase{"two_outputs", {"a.res", "b.res"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MakeArchiveTest, WritesTheArchiveAndTheExpectedTracksWithOptionsOnEitherSide) {
  const testing::ProcessResult result =
      run({"--tracks", "2", "out.res", "--track-bytes", "100", "--expected", "cut"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_TRUE(result.output.starts_with("out.res: ")) << result.output;
  EXPECT_EQ(list(), (std::vector<std::string>{"cut", "out.res"}));
  EXPECT_EQ(list("cut"), (std::vector<std::string>{"music01.wav", "music02.wav"}));
  const std::string first = read("cut/music01.wav");
  EXPECT_TRUE(first.starts_with("RIFF"));
  // The track must occur in the archive as one unbroken run of bytes; where it starts is left
  // open.
  EXPECT_NE(read("out.res").find(first), std::string::npos) << "the first track is not cut from it";
}

TEST_F(MakeArchiveTest, TakesAnOutputStartingWithADashThroughItsFolder) {
  // The leading "./" keeps the argument from starting with a dash, yet the file itself is listed
  // as "-dash.res".
  const testing::ProcessResult result = run({"./-dash.res", "--tracks", "1"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(list(), std::vector<std::string>{"-dash.res"});
}

}  // namespace
}  // namespace chordsiphonator
