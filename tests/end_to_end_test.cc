// Runs the built tool in a temporary folder, as a player would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cp437.h"
#include "expected_console.h"
#include "scratch_folder.h"
#include "synthetic_archive.h"
#include "tool_process.h"
#ifndef _WIN32
#include <sys/vfs.h>
#include <unistd.h>

#include "unprivileged_launcher.h"
#endif

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;
using testing::kLineEnd;
using testing::kNoSymlinks;
using testing::onConsole;

using testing::bannerText;
using testing::failureReason;
using testing::passOutput;
using testing::systemReason;

std::string successOutput() { return passOutput("Done!\n"); }

// Built on the banner directly, not on passOutput, unlike the text of a run that succeeds or fails
// later.
std::string noArchiveOutput() {
  return onConsole(bannerText() + "\nNo MUSIC.RES found. Terminating...\n");
}

std::string failureOutput(const std::string& message) {
  return passOutput("\n" + message + " Terminating...\n");
}

// The tracks a correct cut of `archive` yields.
std::vector<std::string> expectedTracks(const synthetic::Archive& archive) {
  return testing::tracksAt(testing::asString(archive), archive.trackOffsets);
}

// Runs the built tool with the scratch folder as the game's folder. A test puts its files there
// first, calls run, then compares the status, both output streams and the files left behind.
class EndToEndTest : public testing::ScratchFolderTest {
 protected:
  // The default locale "C" makes the tool send the frame as code page 437 bytes, which is what
  // successOutput and its siblings describe. A test that wants UTF-8 must ask for it and convert
  // its expected text.
  testing::ProcessResult run(const std::vector<std::string>& arguments = {},
                             const std::string& locale = "C") {
    return testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, arguments, locale);
  }

  using ScratchFolderTest::write;
  // Declaring this overload would hide the base class's write for plain strings, which the body
  // calls, so the using-declaration above has to stay.
  void write(const fs::path& name, const synthetic::Archive& archive) {
    write(name, testing::asString(archive));
  }
};

// Built at the first call and shared from then on, so no test may depend on changing it. Its eight
// tracks are music01.wav to music08.wav, and the case tables below count on that number: the last
// track to fail is music08.wav, and leftovers start at music09.wav.
const synthetic::Archive& sampleArchive() {
  static const synthetic::Archive archive =
      synthetic::makeArchive({.tracks = 8, .bytesPerTrack = 40000, .seed = 3});
  return archive;
}

TEST_F(EndToEndTest, ExtractsEveryTrackIntoTheMusicFolder) {
  write("music.res", sampleArchive());
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  // The names are compared in sorted byte order, where capitals come before small letters, so
  // MUSIC stands before music.res.
  EXPECT_EQ(list(), (std::vector<std::string>{"MUSIC", "music.res"}));
  EXPECT_EQ(list("MUSIC").size(), 8u);
  EXPECT_EQ(tracksIn("MUSIC"), expectedTracks(sampleArchive()));
  EXPECT_EQ(result.errors, "") << "a run that succeeds says nothing on standard error";
}

// An empty archive is enough here, since the banner is sent whatever the archive holds.
TEST_F(EndToEndTest, SendsTheFrameAsCodePage437BytesWithTheSystemsLineEnds) {
  write("music.res", "");
  const auto result = run();
  constexpr std::size_t kBannerCharacters = 475, kBannerLines = 13;
  // The 13 lines are the two blank ones and the eleven framed rows. Each "\n" grows by the extra
  // length of the system's line end: with "\r\n" that makes 475 + 13 * 1 = 488 bytes, with "\n" it
  // stays 475.
  const std::size_t bannerBytes = kBannerCharacters + kBannerLines * (kLineEnd.size() - 1);
  ASSERT_GE(result.output.size(), bannerBytes);
  const std::string sent = result.output.substr(0, bannerBytes);
  EXPECT_EQ(sent, onConsole(bannerText()));
  // Spells out the first bytes instead of taking them from bannerText, so a mistake shared by the
  // tool and the expected text would still show: two line ends, the corner and two horizontal
  // lines.
  EXPECT_EQ(sent.substr(0, 2 * kLineEnd.size() + 3),
            std::string(kLineEnd) + std::string(kLineEnd) + "\xDA\xC4\xC4");
  // The corner and line end as the very last bytes show that the computed length stops exactly
  // where the frame does.
  EXPECT_TRUE(sent.ends_with(std::string("\xC4\xC4\xD9") + std::string(kLineEnd)));
}

// What a command line gets: the usage text, the version line, or an extraction.
enum class Answer { kUsage, kVersion, kExtraction };

// One command line and the kind of answer it must get; `what` also becomes part of the test's
// name.
struct ArgumentCase {
  const char* what;
  std::vector<std::string> arguments;
  Answer answer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase. Without it, a failure would show the object's raw bytes instead of the case's
// name.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.what; }

#ifdef _WIN32
constexpr Answer kSlashQuestion = Answer::kUsage;  // Windows programs' own word for help
constexpr const char* kManualLine = "More in README.txt, in the ZIP chordsiphonator.exe came in.\n";
#else
// Elsewhere "/?" is an argument like any other, so the tool ignores it and extracts.
constexpr Answer kSlashQuestion = Answer::kExtraction;
constexpr const char* kManualLine = "The manual: man chordsiphonator\n";
#endif

// The columns the options' descriptions start in, in a usage text: each option's line starts
// with "  -", and its description after the next run of spaces.
std::set<std::size_t> descriptionColumns(const std::string& usage) {
  std::set<std::size_t> columns;
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    // The search starts at 2 to pass over the indent. In "  -h  text" it finds the gap at 4 and
    // the description at 6, so 6 is stored. A line without such a gap stores npos, which shows up
    // as one more column beside the real one.
    columns.insert(line.find_first_not_of(' ', line.find("  ", 2)));
  }
  return columns;
}

// The base fixture brings the folder and run, and WithParamInterface adds GetParam, which lets
// TEST_P use both.
class ArgumentTest : public EndToEndTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Only the first argument counts, and only as a word for help or the version: in a game's
// folder those answer and create nothing, and every other command line extracts.
TEST_P(ArgumentTest, AnswersTheFirstArgumentOrExtracts) {
  const ArgumentCase& c = GetParam();
  // The archive is there in every case, so a command line wrongly taken for an extraction would
  // leave a MUSIC folder behind.
  write("music.res", sampleArchive());
  const auto result = run(c.arguments);
  EXPECT_EQ(result.status, 0);
  switch (c.answer) {
    case Answer::kUsage:
      EXPECT_TRUE(result.output.starts_with("Usage: chordsiphonator ")) << result.output;
      // The usage text has to quote the messages a run can end with, so that a player can look
      // them up there.
      for (const char* message :
           {"\"Done!\"", "No MUSIC.RES found.", "Destination file can not be created.",
            "Destination file can not be written.", "MUSIC.RES can not be read."}) {
        EXPECT_NE(result.output.find(message), std::string::npos) << message;
      }
      EXPECT_TRUE(result.output.ends_with(onConsole(kManualLine))) << result.output;
      // A set of one column means that all the descriptions line up.
      EXPECT_EQ(descriptionColumns(result.output).size(), 1u) << result.output;
      break;
    case Answer::kVersion:
      // The version macro must be a string literal, as it is joined to its neighbours at compile
      // time.
      EXPECT_EQ(result.output, onConsole("chordsiphonator " CHORDSIPHONATOR_VERSION "\n"));
      break;
    case Answer::kExtraction:
      EXPECT_EQ(result.output, successOutput());
      EXPECT_EQ(tracksIn("MUSIC"), expectedTracks(sampleArchive()));
      // Leaves the test here, because an extraction does create a folder and would fail the check
      // after the switch.
      return;
  }
  // Reached for the usage and version answers only: the folder must hold nothing but the archive
  // the test put there.
  EXPECT_EQ(list(), std::vector<std::string>{"music.res"}) << "something was created";
}

// The cases come in contrasting pairs: "--help" answers but "--HELP" extracts, since letter case
// counts, and "--help other.res" answers but "other.res --help" extracts, since only the first
// argument is looked at. The lambda turns `what` into the test's name, so it must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTest,
    ::testing::Values(
        ArgumentCase{"help", {"--help"}, Answer::kUsage},
        ArgumentCase{"short_help", {"-h"}, Answer::kUsage},
        ArgumentCase{"slash_question_mark", {"/?"}, kSlashQuestion},
        ArgumentCase{"version", {"--version"}, Answer::kVersion},
        ArgumentCase{"help_before_a_name", {"--help", "other.res"}, Answer::kUsage},
        ArgumentCase{"version_before_help", {"--version", "--help"}, Answer::kVersion},
        ArgumentCase{"help_after_a_name", {"other.res", "--help"}, Answer::kExtraction},
        ArgumentCase{"an_unknown_option", {"--verbose"}, Answer::kExtraction},
        ArgumentCase{"help_in_capitals", {"--HELP"}, Answer::kExtraction},
        ArgumentCase{"an_empty_argument", {""}, Answer::kExtraction}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EndToEndTest, WithoutAnArchiveCreatesNothing) {
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, noArchiveOutput());
  EXPECT_EQ(result.errors,
            failureReason("music.res", systemReason(ENOENT, testing::kWindowsFileNotFound)));
  // An empty folder also shows that the tool looks for the archive before it makes MUSIC.
  EXPECT_TRUE(list().empty());
}

// Standard output is the same as with no archive at all; only the reason on standard error tells
// the two apart. No MUSIC folder may appear in either case.
TEST_F(EndToEndTest, AFolderNamedLikeTheArchiveIsNoArchive) {
  fs::create_directory(folder_ / "music.res");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, noArchiveOutput());
  EXPECT_EQ(result.errors,
            failureReason("music.res", systemReason(EISDIR, testing::kWindowsAccessDenied)));
  EXPECT_EQ(list(), std::vector<std::string>{"music.res"});
}

TEST_F(EndToEndTest, AnArchiveWithoutTracksGivesAnEmptyFolder) {
  // The second archive holds near misses and then a real tag as its last four bytes. A tag with
  // nothing after it starts no track, so both archives must give an empty folder.
  for (const std::string archive : {"", "RIF RIFX no tag here RIFF"}) {
    // Without this, the folder made for the first archive would satisfy the check for the second.
    fs::remove_all(folder_ / "MUSIC");
    write("music.res", archive);
    const auto result = run();
    EXPECT_EQ(result.status, 0) << archive;
    EXPECT_EQ(result.output, successOutput()) << archive;
    EXPECT_TRUE(fs::is_directory(folder_ / "MUSIC")) << archive;
    EXPECT_TRUE(list("MUSIC").empty()) << archive;
  }
}

TEST_F(EndToEndTest, RewritesTracksInAnExistingFolder) {
  fs::create_directory(folder_ / "MUSIC");
  // The old file is far longer than the 7 bytes of the new track, so a rewrite that failed to cut
  // it would leave a tail of x behind.
  write("MUSIC/music01.wav", std::string(100000, 'x'));
  write("MUSIC/notes.txt", "mine");
  // The whole archive is one track, because its only tag stands at the start and the track runs to
  // the end of the archive.
  write("music.res", "RIFFnew");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read("MUSIC/music01.wav"), "RIFFnew");
  // Files in the folder that are not tracks of this run stay as they were.
  EXPECT_EQ(read("MUSIC/notes.txt"), "mine");
}

// With MUSIC taken by a file, no folder of that name can be made; the tool must leave the file
// alone, write beside the archive and still count the run a success.
TEST_F(EndToEndTest, APlainFileNamedMusicSendsTracksNextToTheArchive) {
  write("MUSIC", "not a folder");
  write("music.res", "..RIFFoneRIFFtwo");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  EXPECT_EQ(read("MUSIC"), "not a folder");
  // The two dots before the first tag belong to no track. The first track also ends with the four
  // bytes of the tag that starts the second, so it is "RIFFoneRIFF" and not "RIFFone"; the last
  // track has no tag after it.
  EXPECT_EQ(tracksIn(""), (std::vector<std::string>{"RIFFoneRIFF", "RIFFtwo"}));
}

// `lines`, each ended by "\n", as standard error carries them.
std::string errorLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "chordsiphonator: " + line + "\n";
  // Converted once the text is whole, so that every "\n" in it becomes the system's line end.
  return onConsole(text);
}

const std::string kDenied = systemReason(EACCES, testing::kWindowsAccessDenied);

// The failure line of a run in a folder without an archive.
const std::string kNoArchiveLine =
    failureReason("music.res", systemReason(ENOENT, testing::kWindowsFileNotFound));

// What the run says of an argument it did not use.
const std::string kNotUsed =
    " was not used, as chordsiphonator reads the music.res of the folder "
    "it runs in";

#ifdef _WIN32
// `path` in PowerShell's single quotes.
std::string inSingleQuotes(const std::string& path) {
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// The commands that `steps` (each a command and its paths) and then the tool give where the
// parent is neither cmd nor PowerShell: both forms, each labelled.
std::string inEitherShell(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& steps,
    bool thenTool = true) {
  std::string cmd, powerShell;
  for (const auto& [command, paths] : steps) {
    cmd += (cmd.empty() ? "" : ", then ") + command;
    powerShell += (powerShell.empty() ? "" : ", then ") + command;
    if (command == "pushd" || command == "copy") powerShell += " -LiteralPath";
    for (const std::string& path : paths) {
      cmd += " \"" + path + "\"";
      powerShell += " " + inSingleQuotes(path);
    }
  }
  if (thenTool) {
    cmd += ", then {tool}";
    powerShell += ", then {tool}";
  }
  return "in cmd: " + cmd + "; in PowerShell: " + powerShell;
}
#endif

// The commands that extract the archive in the game's folder; in `sub`, a folder in it.
std::string commandsIn(const std::string& sub = "") {
#ifdef _WIN32
  return inEitherShell({{"pushd", {"{game}" + (sub.empty() ? "" : "\\" + sub)}}});
#else
  return "cd '{game}" + (sub.empty() ? "" : "/" + sub) + "' && {tool}";
#endif
}

// The line that proposes a folder of the player's own for the game's archive.
#ifdef _WIN32
const std::string kOwnFolderLine =
    "to extract into a folder of your own, {own}: " +
    inEitherShell(
        {{"mkdir", {"{own}"}}, {"copy", {"{game}\\music.res", "{own}"}}, {"pushd", {"{own}"}}});
#else
const std::string kOwnFolderLine =
    "to extract into a folder of your own, {own}: mkdir -p {own} && cd {own} && ln -sf "
    "'{game}/music.res' . && {tool}";
#endif

// Standard output `output` as a UTF-8 locale has it: the frame in UTF-8, where the system
// takes a locale from the environment.
std::string underUtf8Locale(const std::string& output) {
#ifdef _WIN32
  return output;
#else
  std::string utf8;
  appendCp437AsUtf8(output, utf8);
  return utf8;
#endif
}

// Leaves an older track in MUSIC that is read-only.
void leaveReadOnlyTrack(const fs::path& folder) {
  fs::create_directory(folder / "MUSIC");
  std::ofstream(folder / "MUSIC" / "music01.wav", std::ios::binary) << "older";
  fs::permissions(folder / "MUSIC" / "music01.wav",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Moves the game's archive into the new folder `sub` of the game's folder, as `name`.
// Skips where the system cannot make that folder: Wine spells a name for the Unix file system
// in its locale's code set, which in the C locale holds no letter beyond ASCII.
void moveArchiveInto(const fs::path& folder, const fs::path& sub, const char* name) {
  std::error_code error;
  fs::create_directories(folder / sub, error);
  if (error) {
    GTEST_SKIP() << "the system cannot make the folder " << (folder / sub) << ": "
                 << error.message() << " (Wine under a locale without those letters)";
  }
  fs::rename(folder / "music.res", folder / sub / name);
}

#ifdef _WIN32
// `path` as the system takes it without its path rules, which drop a space or a dot a name
// ends in and make CON a device.
fs::path asItIs(const fs::path& path) {
  return fs::path(L"\\\\?\\" + fs::absolute(path).make_preferred().wstring());
}
#endif

// Of the names in the case below, the system's own letter case rule lets a capital one count.
#ifdef _WIN32
constexpr bool kCapitalsNameTracks = true;
const std::string kOtherNamesLine =
    errorLines({"MUSIC: still holds 23 tracks after this run's last one, music09.wav to "
                "MUSIC31.WAV, which this run did not write"});
#else
constexpr bool kCapitalsNameTracks = false;
const std::string kOtherNamesLine =
    errorLines({"MUSIC: still holds 22 tracks after this run's last one, music09.wav to "
                "music30.wav, which this run did not write"});
#endif

// In a case's arguments and standard error, what stands for the paths of this run: {game} the
// game's folder, {tool} the tool as the player types it, {own} the folder of the player's own
// the tool proposes, {/} the folder separator.
struct SurpriseCase {
  const char* what;
  std::function<void(const fs::path& folder)> arrange;  // the game's folder, with music.res
  int status;
  std::string output;                 // standard output, byte for byte
  std::string errors;                 // standard error
  std::string trackFolder{};          // where the tracks are, from the game's folder
  std::vector<std::string> tracks{};  // what music01.wav on there hold afterwards
  bool unprivileged = false;          // the arrangement relies on permissions, which bind root not
  const char* windowsCannotBecause = nullptr;  // then, why Windows cannot arrange it
  std::vector<std::string> arguments{};        // the tool's
  const char* runIn = nullptr;  // a new folder in the game's to run in, not the game's own
  bool toolOnPath = false;      // the tool's folder leads PATH, as where it is installed
  bool otherOwner = false;      // the arrangement leaves a folder to root, as only root can
  const char* locale = "C";     // the tool's locale
  bool fromCmd = false;         // started from cmd.exe, the player's shell (Windows)
  const char* posixCannotBecause = nullptr;  // why POSIX cannot arrange it, if it cannot
  int suggestedRuns = 0;  // how often the commands the last line gives are run, as typed
  const char* suggestedTracks = nullptr;  // where those runs put the tracks, from the game's
};

void PrintTo(const SurpriseCase& c, std::ostream* out) { *out << c.what; }

class SurpriseTest : public EndToEndTest, public ::testing::WithParamInterface<SurpriseCase> {
 public:
  // Tracks of an earlier run on another archive: music01.wav to music30.wav in MUSIC.
  static void leaveThirtyOlderTracks(const fs::path& folder) {
    fs::create_directory(folder / "MUSIC");
    for (std::size_t k = 1; k <= 30; ++k) {
      // The temporary stream closes at the end of the statement, so each file is complete before
      // the next one is made.
      std::ofstream(folder / "MUSIC" / trackName(k), std::ios::binary) << "older " << k;
    }
  }

  // What music01.wav on hold after `leaveThirtyOlderTracks` and a run of the sample archive,
  // followed by `more`.
  static std::vector<std::string> newThenOlderTracks(const std::vector<std::string>& more = {}) {
    std::vector<std::string> tracks = expectedTracks(sampleArchive());
    // The run replaces the first eight, so the older contents expected to survive start at track
    // 9, "older 9", and go on to "older 30".
    for (std::size_t k = tracks.size() + 1; k <= 30; ++k) {
      tracks.push_back("older " + std::to_string(k));
    }
    tracks.insert(tracks.end(), more.begin(), more.end());
    return tracks;
  }

 protected:
  void TearDown() override {
    std::error_code ignored;
    for (const fs::path& folder : {folder_, folder_ / "MUSIC", folder_ / "vexmor"}) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
#ifdef _WIN32
    // Names the system's path rules would change, which only a path as it is reaches.
    fs::remove_all(asItIs(folder_), ignored);
#endif
    EndToEndTest::TearDown();
  }

  // `text` with the paths of this run in place of what stands for them (see `SurpriseCase`).
  std::string expand(std::string text, const SurpriseCase& c) const {
#ifdef _WIN32
    const std::string game = fs::absolute(folder_).make_preferred().string();
    const std::string own =
        std::string(std::getenv("USERPROFILE")) + "\\" + folder_.filename().string() + "-music";
    const std::string separator = "\\";
    // Wine's path of the exe is none the test can tell, so the tool is always found on PATH.
    const std::string tool = "chordsiphonator";
    (void)c;
#else
    const std::string game = fs::canonical(folder_).string();
    const std::string own = "~/" + folder_.filename().string() + "-music";
    const std::string separator = "/";
    const std::string tool =
        c.toolOnPath
            ? "chordsiphonator"
            : "'" + fs::absolute(CHORDSIPHONATOR_TOOL_FILE).lexically_normal().string() + "'";
#endif
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{game}", game},
                                      {"{own}", own},
                                      {"{/}", separator},
                                      {"{tool}", tool}}) {
      for (std::size_t at = text.find(name); at != std::string::npos;
           at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
      }
    }
    return text;
  }

  // Runs the tool as `c` asks; none when no unprivileged user can run it, and then why.
  std::optional<testing::ProcessResult> runAs(const SurpriseCase& c, std::string& whyNot) {
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(expand(argument, c));
    const fs::path where = c.runIn != nullptr ? folder_ / c.runIn : folder_;
    if (c.runIn != nullptr) fs::create_directory(where);
#ifdef _WIN32
    if (c.fromCmd) {
      std::string line = "/c chordsiphonator";
      for (const std::string& argument : arguments) line += " " + argument;
      return testing::runCommandLine(commandPrompt(), where, line);
    }
#endif
    return runProgram(c, CHORDSIPHONATOR_TOOL, where, arguments, whyNot);
  }

#ifdef _WIN32
  static fs::path commandPrompt() {
    const char* comspec = std::getenv("ComSpec");
    return comspec != nullptr ? fs::path(comspec) : fs::path("C:\\windows\\system32\\cmd.exe");
  }
#endif

  // Runs `program` with `arguments` in `where`, as the user `c` asks for; none when no
  // unprivileged user can run it, and then why.
  std::optional<testing::ProcessResult> runProgram(const SurpriseCase& c,
                                                   const std::string& program,
                                                   const fs::path& where,
                                                   const std::vector<std::string>& arguments,
                                                   std::string& whyNot) {
    if (!c.unprivileged) return testing::runProcess(program, where, arguments, c.locale);
#ifdef _WIN32
    whyNot = c.windowsCannotBecause;  // the test skips before it arranges such a case
    return std::nullopt;
#else
    const testing::Launcher unprivileged = testing::unprivilegedLauncher();
    if (unprivileged.command.empty()) {
      whyNot = unprivileged.whyNot;
      return std::nullopt;
    }
    std::vector<std::string> launcher = unprivileged.command;
    launcher.back() = program;
    std::vector<std::string> launched(launcher.begin() + 1, launcher.end());
    launched.insert(launched.end(), arguments.begin(), arguments.end());
    return testing::runProcess(launcher[0], where, launched, c.locale);
#endif
  }

  // Runs the commands the last line of `errors` gives (after its last ": ") as the player
  // types them, as often as `c` asks, with the folder "home" in the game's as the player's home;
  // each run extracts.
  void runSuggestedCommands(const SurpriseCase& c, const std::string& errors) {
#ifdef CHORDSIPHONATOR_UNDER_EMULATOR
    GTEST_SKIP() << "the commands start the tool by its own path, which this machine runs only "
                    "through the emulator";
#endif
    const std::size_t lastLine = errors.rfind('\n', errors.size() - 2);
    std::string line = errors.substr(lastLine + 1, errors.size() - lastLine - 2);
    if (line.ends_with('\r')) line.pop_back();
    // Where each shell has its form, the commands start at the first label.
    const std::size_t labelled = line.find(": in cmd: ");
    const std::string commands =
        line.substr(labelled != std::string::npos ? labelled + 2 : line.rfind(": ") + 2);
    for (int run = 1; run <= c.suggestedRuns; ++run) {
      std::string whyNot;
      const std::optional<testing::ProcessResult> result =
          runInShell(c, (folder_ / "home").string(), commands, whyNot);
      if (!result) GTEST_SKIP() << whyNot;
      EXPECT_EQ(result->status, 0) << "run " << run << " of " << commands << ": " << result->errors;
      EXPECT_EQ(result->output,
                std::string(c.locale) == "C" ? successOutput() : underUtf8Locale(successOutput()))
          << "run " << run << " of " << commands;
      EXPECT_TRUE(tracksIn(inHome(expand(c.suggestedTracks, c))) == expectedTracks(sampleArchive()))
          << "run " << run << " of " << commands;
    }
  }

  // `path` from the game's folder, with the home folder of `runSuggestedCommands` for "~/".
  static std::string inHome(const std::string& path) {
    return path.starts_with("~/") ? "home/" + path.substr(2) : path;
  }

  // Runs `commands` in the player's shell, in the folder `home` as their home.
  std::optional<testing::ProcessResult> runInShell(const SurpriseCase& c, const std::string& home,
                                                   const std::string& commands,
                                                   std::string& whyNot) {
#ifdef _WIN32
    (void)c;
    (void)home;
    (void)whyNot;
    // cmd's form, its commands one after another.
    std::string typed = commands;
    if (typed.starts_with("in cmd: ")) typed = typed.substr(8, typed.find("; in PowerShell: ") - 8);
    for (std::size_t at = typed.find(", then "); at != std::string::npos;
         at = typed.find(", then ", at)) {
      typed.replace(at, 7, " & ");
    }
    return testing::runCommandLine(commandPrompt(), folder_, "/c " + typed);
#else
    return runProgram(c, "/bin/sh", folder_,
                      {"-c", "HOME=\"$0\" && export HOME && " + commands, home}, whyNot);
#endif
  }
};

// Standard output and the status are as they always were; standard error says, a line each,
// what the run did that the player would not expect, and a plain run leaves it empty.
TEST_P(SurpriseTest, TellsOnStandardErrorWhatItDid) {
  const SurpriseCase& c = GetParam();
#ifdef _WIN32
  if (c.windowsCannotBecause != nullptr) GTEST_SKIP() << c.windowsCannotBecause;
  const bool toolOnPath = true;
#else
  if (c.posixCannotBecause != nullptr) GTEST_SKIP() << c.posixCannotBecause;
  if (c.otherOwner && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to leave a folder that belongs to another user";
  }
  const bool toolOnPath = c.toolOnPath;
#endif
  write("music.res", sampleArchive());
#ifndef _WIN32
  if (c.unprivileged) testing::letEveryoneIn(folder_);
#endif
  if (c.suggestedRuns > 0) {
    // The home folder of the suggested commands, made before the game's may be closed.
    fs::create_directory(folder_ / "home");
    fs::permissions(folder_ / "home", fs::perms::all);
  }
  c.arrange(folder_);
  if (IsSkipped()) return;
  const testing::ScopedPathPrefix path(
      toolOnPath ? fs::path(CHORDSIPHONATOR_TOOL_FILE).parent_path() : fs::path());
  std::string whyNot;
  const std::optional<testing::ProcessResult> result = runAs(c, whyNot);
  if (!result) GTEST_SKIP() << whyNot;
  EXPECT_EQ(result->status, c.status);
  EXPECT_EQ(result->output, c.output);
  EXPECT_EQ(result->errors, expand(c.errors, c));
  EXPECT_EQ(tracksIn(c.trackFolder), c.tracks);
  if (c.suggestedRuns > 0 && result->errors == expand(c.errors, c)) {
    runSuggestedCommands(c, result->errors);
  }
}

#ifdef _WIN32
// Windows refuses to replace a read-only file; POSIX replaces any in a folder the
// user may write in.
const SurpriseCase kReadOnlyTrack{
    .what = "a_read_only_track",
    .arrange = [](const fs::path& folder) { leaveReadOnlyTrack(folder); },
    .status = 1,
    .output = failureOutput("Destination file can not be created."),
    .errors =
        errorLines({"MUSIC\\music01.wav: " + kDenied,
                    "MUSIC\\music01.wav: is read-only, so it was not "
                    "replaced; to replace it, clear its read-only mark: " +
                        inEitherShell({{"attrib -r", {"{game}\\MUSIC\\music01.wav"}}}, false)}),
    .trackFolder = "MUSIC",
    .tracks = {"older"}};
#else
const SurpriseCase kReadOnlyTrack{
    .what = "a_read_only_track",
    .arrange = [](const fs::path& folder) { leaveReadOnlyTrack(folder); },
    .status = 0,
    .output = successOutput(),
    .errors = "",
    .trackFolder = "MUSIC",
    .tracks = expectedTracks(sampleArchive())};
#endif

// Takes the writes away from `folder` for everyone.
void closeToWrites(const fs::path& folder) {
  fs::permissions(folder, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                             fs::perms::others_write));
}

const char* const kNoFolderClosedToWrites =
    "needs a folder the user may not write in, which Windows tests cannot make (a read-only "
    "attribute binds no folder, and Wine keeps no access lists)";

// The way to extract the archive of the folder "vexmor" in the game's, not writable.
const std::string kVexmorOwnFolderWay =
    "to extract {game}/vexmor/music.res into a folder of your own, ~/vexmor-music: mkdir -p "
    "~/vexmor-music && cd ~/vexmor-music && ln -sf '{game}/vexmor/music.res' . && {tool}";

// Why a folder named in an argument gets no command: a character of its name shows as '?'.
const std::string kShownOtherwise =
    ", go to its folder and run chordsiphonator there: a character in its name is shown as ? "
    "and cannot be typed as shown";

// A case of a named folder whose name `name` (bytes) holds a character shown as '?', under
// `locale`; `shown` is the name as the line shows it.
SurpriseCase shownOtherwiseCase(const char* what, const char* name, const std::string& shown,
                                const char* locale, const char* windowsCannotBecause = nullptr) {
  const std::string folder = name;
  return {
      .what = what,
      .arrange =
          [folder](const fs::path& game) {
            moveArchiveInto(game, fs::path(std::u8string(folder.begin(), folder.end())),
                            "music.res");
          },
      .status = 1,
      .output = std::string(locale) == "C" ? noArchiveOutput() : underUtf8Locale(noArchiveOutput()),
      .errors = kNoArchiveLine + errorLines({"../" + shown + kNotUsed + "; to extract {game}{/}" +
                                             shown + "{/}music.res" + kShownOtherwise}),
      .windowsCannotBecause = windowsCannotBecause,
      .arguments = {"../" + folder},
      .runIn = "away",
      .locale = locale};
}

// Moves the game's archive into the folders `names`, each in the one before, made with their
// names as they are (Windows only: POSIX names need nothing more).
void moveArchiveIntoAsItIs(const fs::path& folder, const std::vector<std::string>& names) {
#ifdef _WIN32
  fs::path path = asItIs(folder);
  for (const std::string& name : names) fs::create_directory(path /= name);
  fs::rename(asItIs(folder / "music.res"), path / "music.res");
#else
  (void)folder;
  (void)names;
#endif
}

const char* const kWindowsPathRules = "needs the path rules of Windows and its shells";

// A case run in the folder "away" of a folder in the game's, `named`, that holds the archive,
// whose folder `gameFolder` (from the game's) gets no command: for `why`.
SurpriseCase windowsNoCommandCase(const char* what, std::vector<std::string> names,
                                  const std::string& argument, const std::string& why) {
  std::string archive = "{game}";
  for (const std::string& name : names) archive += "\\" + name;
  return {.what = what,
          .arrange = [names](const fs::path& game) { moveArchiveIntoAsItIs(game, names); },
          .status = 1,
          .output = noArchiveOutput(),
          .errors = kNoArchiveLine + errorLines({argument + kNotUsed + "; to extract " + archive +
                                                 "\\music.res, go to its folder and run "
                                                 "chordsiphonator there: " +
                                                 why}),
          .arguments = {argument},
          .runIn = "away",
          .posixCannotBecause = kWindowsPathRules};
}

// A quote in a folder's name, as the commands that extract there spell it.
#ifdef _WIN32
const std::string kQuotedFolderCommands = commandsIn("jo's game");
#else
const std::string kQuotedFolderCommands = commandsIn("jo'\\''s game");
#endif

INSTANTIATE_TEST_SUITE_P(
    Cases, SurpriseTest,
    ::testing::Values(
        SurpriseCase{"plain_run", [](const fs::path&) {}, 0, successOutput(), "", "MUSIC",
                     expectedTracks(sampleArchive())},
        // Run twice, the commands of the last line extract twice: they make their link anew.
        SurpriseCase{.what = "game_folder_not_writable",
                     .arrange = [](const fs::path& folder) { closeToWrites(folder); },
                     .status = 1,
                     .output = failureOutput("Destination file can not be created."),
                     .errors = errorLines({"MUSIC: cannot be made or entered: " + kDenied,
                                           "music01.wav: " + kDenied, kOwnFolderLine}),
                     .trackFolder = "",
                     .tracks = {},
                     .unprivileged = true,
                     .windowsCannotBecause = kNoFolderClosedToWrites,
                     .suggestedRuns = 2,
                     .suggestedTracks = "{own}/MUSIC"},
        // Fails where a named game's folder the player may not write in gets the cd line.
        SurpriseCase{.what = "archive_named_in_a_folder_not_writable",
                     .arrange =
                         [](const fs::path& folder) {
                           moveArchiveInto(folder, "vexmor", "music.res");
                           closeToWrites(folder / "vexmor");
                         },
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine + errorLines({"../vexmor" + kNotUsed + "; " +
                                                            kVexmorOwnFolderWay}),
                     .unprivileged = true,
                     .windowsCannotBecause = kNoFolderClosedToWrites,
                     .arguments = {"../vexmor"},
                     .runIn = "away",
                     .suggestedRuns = 2,
                     .suggestedTracks = "~/vexmor-music/MUSIC"},
        // Fails where the line of this run's own game does not say which archive it is for.
        SurpriseCase{.what = "archive_named_and_game_folder_both_not_writable",
                     .arrange =
                         [](const fs::path& folder) {
                           fs::create_directory(folder / "vexmor");
                           fs::copy_file(folder / "music.res", folder / "vexmor" / "music.res");
                           closeToWrites(folder / "vexmor");
                           closeToWrites(folder);
                         },
                     .status = 1,
                     .output = failureOutput("Destination file can not be created."),
                     .errors = errorLines({"MUSIC: cannot be made or entered: " + kDenied,
                                           "music01.wav: " + kDenied,
                                           "to extract {game}/music.res into a folder of your "
                                           "own, {own}: mkdir -p {own} && cd {own} && ln -sf "
                                           "'{game}/music.res' . && {tool}",
                                           "vexmor" + kNotUsed + "; " + kVexmorOwnFolderWay}),
                     .trackFolder = "",
                     .tracks = {},
                     .unprivileged = true,
                     .windowsCannotBecause = kNoFolderClosedToWrites,
                     .arguments = {"vexmor"},
                     .suggestedRuns = 1,
                     .suggestedTracks = "~/vexmor-music/MUSIC"},
        SurpriseCase{.what = "music_left_by_root",
                     .arrange = [](const fs::path& folder) { fs::create_directory(folder / "MUSIC"); },
                     .status = 1,
                     .output = failureOutput("Destination file can not be created."),
                     .errors = errorLines({"MUSIC/music01.wav: " + kDenied,
                                           "MUSIC: belongs to root; to make it yours again: sudo "
                                           "chown -R \"$USER\" '{game}/MUSIC'",
                                           kOwnFolderLine}),
                     .trackFolder = "MUSIC",
                     .tracks = {},
                     .unprivileged = true,
                     .windowsCannotBecause = "needs a folder of another owner, which Wine has not",
                     .otherOwner = true},
        SurpriseCase{.what = "archive_named_from_another_folder",
                     .arrange = [](const fs::path&) {},
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({"../music.res" + kNotUsed +
                                           "; to extract {game}{/}music.res: " + commandsIn()}),
                     .arguments = {"../music.res"},
                     .runIn = "away"},
        SurpriseCase{.what = "archive_folder_named_from_another_folder",
                     .arrange = [](const fs::path&) {},
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({"{game}" + kNotUsed +
                                           "; to extract {game}{/}music.res: " + commandsIn()}),
                     .arguments = {"{game}"},
                     .runIn = "away"},
        SurpriseCase{.what = "archive_named_by_a_tool_on_path",
                     .arrange = [](const fs::path&) {},
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({".." + kNotUsed +
                                           "; to extract {game}{/}music.res: " + commandsIn()}),
                     .arguments = {".."},
                     .runIn = "away",
                     .toolOnPath = true},
        SurpriseCase{.what = "neither_archive_nor_folder_named",
                     .arrange = [](const fs::path&) {},
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine + errorLines({"notes.txt" + kNotUsed}),
                     .arguments = {"notes.txt"},
                     .runIn = "away"},
        SurpriseCase{.what = "this_runs_own_archive_named",
                     .arrange = [](const fs::path&) {},
                     .status = 0,
                     .output = successOutput(),
                     .errors = errorLines({"music.res" + kNotUsed + "; this run read that one"}),
                     .trackFolder = "MUSIC",
                     .tracks = expectedTracks(sampleArchive()),
                     .arguments = {"music.res"}},
        SurpriseCase{
            .what = "a_quote_in_the_named_folder",
            .arrange = [](const fs::path& folder) { moveArchiveInto(folder, "jo's game", "music.res"); },
            .status = 1,
            .output = noArchiveOutput(),
            .errors = kNoArchiveLine + errorLines({"../jo's game" + kNotUsed +
                                                   "; to extract {game}{/}jo's game{/}music.res: " +
                                                   kQuotedFolderCommands}),
            .arguments = {"../jo's game"},
            .runIn = "away",
            .suggestedRuns = 1,
            .suggestedTracks = "jo's game/MUSIC"},
        SurpriseCase{.what = "letters_beyond_ascii_in_the_named_folder",
                     .arrange =
                         [](const fs::path& folder) {
                           moveArchiveInto(folder, fs::path(u8"Spiele") / fs::path(u8"j\u00fcrgen"),
                                           "MUSIC.RES");
                         },
                     .status = 1,
                     .output = underUtf8Locale(noArchiveOutput()),
                     .errors = kNoArchiveLine +
                               errorLines({"../Spiele/j\xc3\xbcrgen" + kNotUsed +
                                           "; to extract {game}{/}Spiele{/}j\xc3\xbcrgen{/}MUSIC.RES: " +
                                           commandsIn("Spiele{/}j\xc3\xbcrgen")}),
                     .arguments = {"../Spiele/j\xc3\xbcrgen"},
                     .runIn = "away",
                     // Where the frame is drawn in UTF-8, a path is not made over.
                     .locale = "C.UTF-8"},
        // Fails where a C1 control (CSI, which a terminal takes for a command) is shown.
        shownOtherwiseCase("a_c1_control_in_the_named_folder", "x\xc2\x9b" "2Jy", "x?2Jy",
                           "C.UTF-8"),
        // Fails where a bidirectional override, which reorders the line, is shown.
        shownOtherwiseCase("a_bidi_override_in_the_named_folder", "x\xe2\x80\xaeyz", "x?yz",
                           "C.UTF-8"),
        shownOtherwiseCase("a_bidi_isolate_in_the_named_folder", "x\xe2\x81\xa9yz", "x?yz",
                           "C.UTF-8"),
        // Fails where a byte of no UTF-8 character reaches a UTF-8 terminal.
        shownOtherwiseCase("invalid_utf8_in_the_named_folder", "x\xff\xc3y", "x??y", "C.UTF-8",
                           "needs a name of bytes that are no UTF-16, which Windows names are"),
        // Fails where a byte 0x80 to 0x9F, a C1 control outside UTF-8, is shown under C.
        shownOtherwiseCase("a_c1_byte_in_the_named_folder_under_c", "x\x9b" "2Jy", "x?2Jy", "C",
                           "needs a name of bytes that are no UTF-16, which Windows names are"),
        SurpriseCase{.what = "letters_beyond_ascii_in_the_named_folder_under_c",
                     .arrange =
                         [](const fs::path& folder) {
                           moveArchiveInto(folder, "j\xc3\xbcrgen", "music.res");
                         },
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({"../j\xc3\xbcrgen" + kNotUsed +
                                           "; to extract {game}{/}j\xc3\xbcrgen{/}music.res: " +
                                           commandsIn("j\xc3\xbcrgen")}),
                     .windowsCannotBecause = "needs a name of bytes, which Windows names are not",
                     .arguments = {"../j\xc3\xbcrgen"},
                     .runIn = "away",
                     .suggestedRuns = 1,
                     .suggestedTracks = "j\xc3\xbcrgen/MUSIC"},
        // Fails where an option of the tool's after another argument is said to be none.
        SurpriseCase{.what = "its_options_after_another_argument",
                     .arrange = [](const fs::path&) {},
                     .status = 0,
                     .output = successOutput(),
                     .errors = errorLines({"notes.txt, -h and --version were not used, as "
                                           "chordsiphonator takes its options -h and --version "
                                           "only as the first argument and reads the music.res of "
                                           "the folder it runs in"}),
                     .trackFolder = "MUSIC",
                     .tracks = expectedTracks(sampleArchive()),
                     .arguments = {"notes.txt", "-h", "--version"}},
        SurpriseCase{.what = "help_after_an_unknown_option",
                     .arrange = [](const fs::path&) {},
                     .status = 0,
                     .output = successOutput(),
                     .errors = errorLines({"--hlep and --help were not used, as chordsiphonator "
                                           "has no option --hlep ({tool} --help lists its options) "
                                           "and takes its option --help only as the first "
                                           "argument"}),
                     .trackFolder = "MUSIC",
                     .tracks = expectedTracks(sampleArchive()),
                     .arguments = {"--hlep", "--help"}},
        // Fails where "--" is an option the tool has not, or an empty argument names its archive.
        SurpriseCase{.what = "an_end_of_options_and_an_empty_argument",
                     .arrange = [](const fs::path&) {},
                     .status = 0,
                     .output = successOutput(),
                     .errors = errorLines({"-- and an empty argument were not used, as "
                                           "chordsiphonator has no options for -- to end and reads "
                                           "the music.res of the folder it runs in"}),
                     .trackFolder = "MUSIC",
                     .tracks = expectedTracks(sampleArchive()),
                     .arguments = {"--", ""}},
        // Fails where cmd, the tool's parent, gets PowerShell's form too, or the & unquoted.
        SurpriseCase{.what = "an_ampersand_in_the_named_folder_from_cmd",
                     .arrange =
                         [](const fs::path& folder) {
                           moveArchiveInto(folder, "R&D", "music.res");
                           fs::create_directory(folder / "R&D" / "away");
                         },
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({".." + kNotUsed +
                                           "; to extract {game}\\R&D\\music.res: pushd "
                                           "\"{game}\\R&D\", then {tool}"}),
                     .arguments = {".."},
                     .runIn = "R&D/away",
                     .fromCmd = true,
                     .posixCannotBecause = kWindowsPathRules,
                     .suggestedRuns = 1,
                     .suggestedTracks = "R&D/MUSIC"},
        // Fails where cmd gets a path whose %PATH% it would replace.
        SurpriseCase{.what = "a_variable_in_the_named_folder_from_cmd",
                     .arrange =
                         [](const fs::path& folder) {
                           moveArchiveInto(folder, "x%PATH%y", "music.res");
                           fs::create_directory(folder / "x%PATH%y" / "away");
                         },
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({".." + kNotUsed +
                                           "; to extract {game}\\x%PATH%y\\music.res, go to its "
                                           "folder and run chordsiphonator there: cmd reads %PATH% "
                                           "in its path as a variable's value"}),
                     .arguments = {".."},
                     .runIn = "x%PATH%y/away",
                     .fromCmd = true,
                     .posixCannotBecause = kWindowsPathRules},
        // Started by another program, cmd's reason and PowerShell's form, each labelled.
        SurpriseCase{.what = "a_variable_in_the_named_folder",
                     .arrange =
                         [](const fs::path& folder) {
                           moveArchiveInto(folder, "x%PATH%y", "music.res");
                         },
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({"../x%PATH%y" + kNotUsed +
                                           "; to extract {game}\\x%PATH%y\\music.res: in cmd: "
                                           "none, as cmd reads %PATH% in its path as a variable's "
                                           "value; in PowerShell: pushd -LiteralPath "
                                           "'{game}\\x%PATH%y', then {tool}"}),
                     .arguments = {"../x%PATH%y"},
                     .runIn = "away",
                     .posixCannotBecause = kWindowsPathRules},
        windowsNoCommandCase("a_device_name_in_the_named_folder", {"CON"}, "../CON/music.res",
                             "a name in its path, CON, is a device's to the shell's commands"),
        windowsNoCommandCase("a_named_folder_longer_than_pushd_takes",
                             {std::string(100, 'a'), std::string(100, 'b'), std::string(60, 'c')},
                             "../" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" +
                                 std::string(60, 'c') + "/music.res",
                             "its path is longer than the 258 characters the shell's pushd takes"),
        SurpriseCase{.what = "an_option_in_the_game_folder",
                     .arrange = [](const fs::path&) {},
                     .status = 0,
                     .output = successOutput(),
                     .errors = errorLines({"--hlep was not used, as chordsiphonator has no option "
                                           "--hlep ({tool} --help lists its options)"}),
                     .trackFolder = "MUSIC",
                     .tracks = expectedTracks(sampleArchive()),
                     .arguments = {"--hlep"}},
        SurpriseCase{.what = "options_and_an_archive_from_another_folder",
                     .arrange = [](const fs::path&) {},
                     .status = 1,
                     .output = noArchiveOutput(),
                     .errors = kNoArchiveLine +
                               errorLines({"-v, --hlep and ../music.res were not used, as "
                                           "chordsiphonator has no options -v and --hlep ({tool} "
                                           "--help lists its options) and reads the music.res of "
                                           "the folder it runs in; to extract {game}{/}music.res: " +
                                           commandsIn()}),
                     .arguments = {"-v", "--hlep", "../music.res"},
                     .runIn = "away"},
        kReadOnlyTrack,
        SurpriseCase{"music_folder_not_enterable",
                     [](const fs::path& folder) {
                       fs::create_directory(folder / "MUSIC");
                       fs::permissions(folder / "MUSIC", fs::perms::none);
                     },
                     0, successOutput(),
                     errorLines({"MUSIC: cannot be made or entered, so the tracks are written "
                                 "beside music.res: " +
                                 kDenied}),
                     "", expectedTracks(sampleArchive()), true,
                     "needs a folder that can be seen but not entered, which Windows has not"},
        SurpriseCase{"no_riff_in_the_archive",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "music.res", std::ios::binary)
                           << "RIF RIFX RIF-F no tag here";
                     },
                     0,
                     successOutput(),
                     errorLines({"music.res: holds no RIFF tag, so no track was written"}),
                     "MUSIC",
                     {}},
        SurpriseCase{
            "empty_archive",
            [](const fs::path& folder) { std::ofstream(folder / "music.res", std::ios::binary); },
            0,
            successOutput(),
            errorLines({"music.res: holds no RIFF tag, so no track was written"}),
            "MUSIC",
            {}},
        SurpriseCase{"music_a_plain_file",
                     [](const fs::path& folder) {
                       std::ofstream(folder / "MUSIC", std::ios::binary) << "not a folder";
                     },
                     0, successOutput(),
                     errorLines({"MUSIC: is a file, so the tracks are written beside music.res"}),
                     "", expectedTracks(sampleArchive())},
        SurpriseCase{"music_holding_more_tracks_of_another_archive",
                     SurpriseTest::leaveThirtyOlderTracks, 0, successOutput(),
                     errorLines({"MUSIC: still holds 22 tracks after this run's last one, "
                                 "music09.wav to music30.wav, which this run did not write"}),
                     "MUSIC", SurpriseTest::newThenOlderTracks()},
        // Only names the tool gives a track count, in the letter case the system tells apart.
        SurpriseCase{"music_holding_other_names_too",
                     [](const fs::path& folder) {
                       SurpriseTest::leaveThirtyOlderTracks(folder);
                       for (const char* name :
                            {"MUSIC31.WAV", "music031.wav", "music7.wav", "music40.wav.part",
                             ".chordsiphonator-12-music40.wav", "notes40.wav"}) {
                         std::ofstream(folder / "MUSIC" / name) << name;
                       }
                     },
                     0, successOutput(), kOtherNamesLine, "MUSIC",
                     SurpriseTest::newThenOlderTracks(kCapitalsNameTracks
                                                          ? std::vector<std::string>{"MUSIC31.WAV"}
                                                          : std::vector<std::string>{})}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EndToEndTest, FindsTheArchiveAndTheFolderInAnotherLetterCase) {
  struct Names {
    std::string archive, folder;
  };
  // The folder is spelled in another letter case than the tool's own MUSIC, so the tool has to
  // find the existing one instead of making a second beside it.
  for (const Names& names : {Names{"MUSIC.RES", "music"}, Names{"Music.Res", "Music"}}) {
    // Clears what the previous pair left, since the checks below compare the complete list of
    // entries.
    clear();
    fs::create_directories(folder_ / names.folder);
    write(names.archive, "..RIFFone");
    const auto result = run();
    EXPECT_EQ(result.status, 0) << names.archive;
    EXPECT_EQ(result.output, successOutput()) << names.archive;
    std::vector<std::string> entries = {names.archive, names.folder};
    // Sorted to match list(): "Music" comes before "Music.Res", the reverse of the order they are
    // put in above.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(list(), entries);
    EXPECT_EQ(list(names.folder), std::vector<std::string>{"music01.wav"}) << names.folder;
    EXPECT_EQ(read(fs::path(names.folder) / "music01.wav"), "RIFFone") << names.folder;
  }
}

TEST_F(EndToEndTest, FindsArchiveAndFolderInAnyLetterCase) {
#ifdef _WIN32
  GTEST_SKIP() << "needs two archives whose names differ only in letter case, which Windows "
                  "names, compared without regard to case, do not allow";
#endif
  write("Music.res", "RIFFsecond in byte order");
  // Written second but first in byte order, because 'U' (0x55) is below 'u' (0x75). The test thus
  // shows that the choice goes by name and not by age.
  write("MUSIC.RES", "RIFFfirst in byte order");
  fs::create_directory(folder_ / "music");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  EXPECT_EQ(tracksIn("music"), std::vector<std::string>{"RIFFfirst in byte order"});
  // The existing folder must be used as it is spelled, with no MUSIC made next to it.
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC"));
}

// Fails where a folder on a file system that keeps no owners of its own gets a chown line.
TEST_F(EndToEndTest, GivesNoOwnershipCommandWhereTheFileSystemKeepsNoOwners) {
#ifndef CHORDSIPHONATOR_HALF_WRITES_FS
  GTEST_SKIP() << "needs a FUSE file system of the tests' own (libfuse3, Debian: libfuse3-dev); "
                  "FAT and exFAT need root, their mkfs and the kernel's vfat or exfat";
#else
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to mount a FUSE file system for every user and leave a folder "
                    "in it to root";
  }
  const testing::Launcher unprivileged = testing::unprivilegedLauncher();
  if (unprivileged.command.empty()) GTEST_SKIP() << unprivileged.whyNot;
  testing::letEveryoneIn(folder_);
  const fs::path backing = folder_ / "backing", game = folder_ / "game";
  fs::create_directories(backing / "MUSIC");
  fs::create_directory(game);
  fs::permissions(game, fs::perms::all);
  write("backing/music.res", sampleArchive());
  // The kernel checks the permissions the file system's program gives, for every user.
  const testing::ProcessResult mounting = testing::runProcess(
      CHORDSIPHONATOR_HALF_WRITES_FS, folder_,
      {backing.string(), game.string(), "-s", "-o", "allow_other,default_permissions"}, "C");
  struct statfs system {};
  if (mounting.status != 0 || ::statfs(game.c_str(), &system) != 0 || system.f_type != 0x65735546) {
    GTEST_SKIP() << "cannot mount a FUSE file system here: " << mounting.errors;
  }
  const std::vector<std::string>& launcher = unprivileged.command;
  const testing::ProcessResult result = testing::runProcess(
      launcher[0], game, std::vector<std::string>(launcher.begin() + 1, launcher.end()), "C");
  (void)testing::runProcess("/usr/bin/fusermount3", folder_, {"-u", game.string()}, "C");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failureOutput("Destination file can not be created."));
  const std::string tool =
      "'" + fs::absolute(CHORDSIPHONATOR_TOOL_FILE).lexically_normal().string() + "'";
  const std::string archive = "'" + fs::canonical(folder_).string() + "/game/music.res'";
  EXPECT_EQ(result.errors,
            errorLines({"MUSIC/music01.wav: " + kDenied,
                        "to extract into a folder of your own, ~/game-music: mkdir -p "
                        "~/game-music && cd ~/game-music && ln -sf " +
                            archive + " . && " + tool}));
#endif
}

// Fails where --help or --version, out of memory from the start, speak of a destination file.
TEST_F(EndToEndTest, AnswersHelpAndVersionWithoutMemoryOnStandardErrorAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no address-space limit a test can set";
#else
  if (!fs::exists("/bin/sh")) GTEST_SKIP() << "needs /bin/sh to limit the tool's address space";
  const std::string tool = CHORDSIPHONATOR_TOOL;
  auto within = [&](std::uint64_t kib, const std::string& argument) {
    return testing::runProcess(
        "/bin/sh", folder_,
        {"-c", "ulimit -v " + std::to_string(kib) + " && exec " + tool + " " + argument}, "C");
  };
  // The lowest limit at which --version is answered in full, to 4 KiB.
  std::uint64_t fails = 1024, answers = 64 << 10;
  if (within(answers, "--version").status != 0) {
    GTEST_SKIP() << "the tool does not answer --version within " << answers
                 << " KiB of address space (as under sanitizers or an emulator)";
  }
  while (answers - fails > 4) {
    const std::uint64_t middle = (fails + answers) / 2;
    (within(middle, "--version").status == 0 ? answers : fails) = middle;
  }
  // Below it, where the tool loads (the loader's own failure is 127) but holds no reserve.
  const struct {
    const char* argument;
    const char* line;
  } requests[] = {{"--version", "chordsiphonator: not enough memory to show the version\n"},
                  {"--help", "chordsiphonator: not enough memory to show the usage text\n"},
                  {"-h", "chordsiphonator: not enough memory to show the usage text\n"}};
  int answered = 0;
  for (std::uint64_t kib = answers > 1024 + 1024 ? answers - 1024 : 1024; kib < answers;
       kib += 32) {
    for (const auto& request : requests) {
      const testing::ProcessResult result = within(kib, request.argument);
      if (result.status == 127 || result.status == 0 || result.signal != 0) continue;
      ++answered;
      EXPECT_EQ(result.status, 1) << kib << " KiB, " << request.argument;
      EXPECT_EQ(result.output, "") << kib << " KiB, " << request.argument;
      EXPECT_EQ(result.errors, request.line) << kib << " KiB, " << request.argument;
    }
  }
  if (answered == 0) GTEST_SKIP() << "no limit found at which the tool loads but has no memory";
  EXPECT_TRUE(list().empty()) << "something was created";
#endif
}

TEST_F(EndToEndTest, DrawsTheFrameInUtf8UnderAUtf8Locale) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows programs take no locale from the environment; the frame is drawn "
                  "with Unicode only on a real console, which a pipe is not";
#endif
  write("music.res", "");
  const auto result = run({}, "C.UTF-8");
  std::string expected;
  // The whole expected output is converted, not only the frame, because plain ASCII text comes out
  // of the conversion unchanged.
  appendCp437AsUtf8(successOutput(), expected);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, expected);
  // The expected text comes from the project's own conversion, so this checks the corner and two
  // lines against characters written out here.
  EXPECT_NE(result.output.find("\u250C\u2500\u2500"), std::string::npos);
}

// One set of locale variables and whether the frame must then be UTF-8. Variables are given one by
// one, where the other tests pass a single locale name.
struct LocaleCase {
  const char* what;
  std::vector<std::string> variables;  // the locale variables set, as "NAME=value"
  bool utf8;                           // whether the frame must be UTF-8
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.what; }

class LocaleTest : public EndToEndTest, public ::testing::WithParamInterface<LocaleCase> {};

// The character type comes from the first non-empty of LC_ALL, LC_CTYPE and LANG, as the C
// library takes it; its name alone decides, so a locale that is not installed counts too.
TEST_P(LocaleTest, DrawsTheFrameInUtf8ExactlyWhenTheLocaleNamesUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows programs take no locale from the environment";
#else
  const LocaleCase& c = GetParam();
  write("music.res", "");
  testing::ProcessOptions options;
  options.localeVariables = c.variables;
  const auto result = testing::runProcess(CHORDSIPHONATOR_TOOL, folder_, {}, options);
  std::string expected = successOutput();
  if (c.utf8) {
    // The conversion appends to its target, so the code page 437 text has to go first.
    expected.clear();
    appendCp437AsUtf8(successOutput(), expected);
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, expected);
#endif
}

// For "LC_ALL=" with "LANG=de_AT.UTF-8", the empty value is passed over and LANG decides, giving
// UTF-8. With "LC_ALL=C" in front of the same LANG, the first value already decides, giving code
// page 437 bytes. The code set is what counts: "sr_RS.UTF-8@latin" names UTF-8, while in
// "de_AT@utf8" the word is only a modifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleTest,
    ::testing::Values(
        LocaleCase{"lc_all_not_installed", {"LC_ALL=qq_QQ.UTF-8"}, true},
        LocaleCase{"lang_alone", {"LANG=de_AT.UTF-8"}, true},
        LocaleCase{"lc_ctype_before_lang", {"LC_CTYPE=C.utf8", "LANG=C"}, true},
        LocaleCase{"lc_all_before_lc_ctype", {"LC_ALL=de_AT.UTF-8", "LC_CTYPE=C"}, true},
        LocaleCase{"an_empty_lc_all_passed_over", {"LC_ALL=", "LANG=de_AT.UTF-8"}, true},
        LocaleCase{"a_modifier_after_the_code_set", {"LANG=sr_RS.UTF-8@latin"}, true},
        LocaleCase{"a_code_set_without_a_language", {"LC_CTYPE=UTF-8"}, true},
        LocaleCase{"a_bare_code_set_over_a_c_lang", {"LC_CTYPE=utf8", "LANG=C"}, true},
        LocaleCase{"a_language_without_a_code_set", {"LANG=de_AT"}, false},
        LocaleCase{"lc_all_c_over_a_utf8_lang", {"LC_ALL=C", "LANG=de_AT.UTF-8"}, false},
        LocaleCase{
            "lc_ctype_posix_over_a_utf8_lang", {"LC_CTYPE=POSIX", "LANG=de_AT.UTF-8"}, false},
        LocaleCase{"another_code_set", {"LANG=de_AT.ISO-8859-1"}, false},
        LocaleCase{"utf8_only_as_a_modifier", {"LANG=de_AT@utf8"}, false},
        LocaleCase{"no_locale_set", {}, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A suite name of its own lets a test filter pick or leave out the test with the large file.
class LargeArchiveTest : public EndToEndTest {};

// 4.5 GiB of archive, nearly all of it a hole the file system need not store, then two sound
// files: 32-bit offsets or counts anywhere on the way would stop short of them or mangle them.
TEST_F(LargeArchiveTest, ReadsAnArchiveBeyondFourGibibytesToItsEnd) {
  // 9 * 2^29 is 4,831,838,208, beyond the 4,294,967,296 that 32 bits can count. The operand is
  // widened before the shift, as the result would not fit an int.
  constexpr std::uintmax_t kHoleBytes = std::uintmax_t{9} << 29;
  const auto first = synthetic::chordWav(3000, 1), second = synthetic::chordWav(2000, 2);
  const std::string firstTrack(first.begin(), first.end()),
      secondTrack(second.begin(), second.end());
  write("music.res", "");
  // Growing the file fills it with zeros, which hold no tag, so the first track starts right after
  // the hole.
  fs::resize_file(folder_ / "music.res", kHoleBytes);
  // Opened to append, since a plain output stream would empty the file and lose the hole. The
  // temporary closes at the end of the statement, so the size checked next includes both tracks.
  std::ofstream(folder_ / "music.res", std::ios::binary | std::ios::app)
      << firstTrack << secondTrack;
  ASSERT_EQ(fs::file_size(folder_ / "music.res"),
            kHoleBytes + firstTrack.size() + secondTrack.size());
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, successOutput());
  // As in every archive, the first track carries the tag of the next one at its end, and the last
  // track does not.
  EXPECT_EQ(tracksIn("MUSIC"), (std::vector<std::string>{firstTrack + "RIFF", secondTrack}));
}

// One fault that stops a run, with what the tool must report and how many tracks must have been
// finished before it.
struct FaultCase {
  const char* what;
  // Runs once the sample archive and an empty MUSIC folder are in place, so it can put an obstacle
  // into either.
  std::function<void(const fs::path& folder)> arrange;
  std::string message;
  std::string file;                        // the file standard error names
  std::string reason;                      // and why it failed
  std::size_t completeTracks;              // leading tracks that must be on disk, whole
  const char* posixOnlyBecause = nullptr;  // why Windows cannot arrange the fault, if it cannot
  const char* needs = nullptr;             // a system file the fault needs, skipped without it
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.what; }

// A track's path as the tool names it.
std::string trackPath(const std::string& name) { return platform::displayPath("MUSIC", name); }

class FaultTest : public EndToEndTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReportsTheFaultAndKeepsEarlierTracks) {
  const FaultCase& c = GetParam();
#ifdef _WIN32
  if (c.posixOnlyBecause != nullptr) GTEST_SKIP() << c.posixOnlyBecause;
#endif
  if (c.needs != nullptr && !fs::exists(c.needs)) {
    GTEST_SKIP() << "needs " << c.needs << ", which this system lacks (" << c.what << ")";
  }
  // The archive and the folder must exist before `arrange`, which links to the one and creates
  // entries in the other.
  write("music.res", sampleArchive());
  fs::create_directory(folder_ / "MUSIC");
  c.arrange(folder_);
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, failureOutput(c.message));
  EXPECT_EQ(result.errors, failureReason(c.file, c.reason));
  const auto expected = expectedTracks(sampleArchive());
  // Only the tracks before the fault are compared; nothing is claimed here about the one it
  // struck.
  for (std::size_t k = 0; k < c.completeTracks; ++k) {
    EXPECT_EQ(read(fs::path("MUSIC") / trackName(static_cast<int>(k + 1))), expected[k])
        << "track " << k + 1;
  }
  // The fault strikes track completeTracks + 1, so the one after it must not exist: with two
  // complete tracks, music03.wav fails and music04.wav is looked for. With seven, that is
  // music09.wav, which an archive of eight tracks does not reach.
  const int afterTheFault = static_cast<int>(c.completeTracks) + 2;
  EXPECT_FALSE(fs::exists(folder_ / "MUSIC" / trackName(afterTheFault)))
      << "the run went on past the fault";
  // symlink_status looks at the link and not at its target, so the case that replaces music.res
  // with a link is left out of the comparison.
  if (fs::is_regular_file(fs::symlink_status(folder_ / "music.res"))) {
    // Matters most for the cases where a track's name leads to the archive: writing through it
    // would overwrite the very data being read.
    EXPECT_EQ(read("music.res"),
              std::string(sampleArchive().bytes.begin(), sampleArchive().bytes.end()))
        << "the archive changed";
  }
}

// A folder in a track's place makes creating that file fail at a chosen track, here a middle one,
// the first and the last. The other cases make a track's name lead to the archive or make reading
// fail. The reason for a refusal differs by system, so it goes through systemReason.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTest,
    ::testing::Values(
        FaultCase{
            "create_fails",
            [](const fs::path& folder) { fs::create_directory(folder / "MUSIC/music03.wav"); },
            "Destination file can not be created.", trackPath("music03.wav"),
            systemReason(EISDIR, testing::kWindowsAccessDenied), 2},
        FaultCase{
            "create_fails_for_the_first_track",
            [](const fs::path& folder) { fs::create_directory(folder / "MUSIC/music01.wav"); },
            "Destination file can not be created.", trackPath("music01.wav"),
            systemReason(EISDIR, testing::kWindowsAccessDenied), 0},
        FaultCase{
            "create_fails_for_the_last_track",
            [](const fs::path& folder) { fs::create_directory(folder / "MUSIC/music08.wav"); },
            "Destination file can not be created.", trackPath("music08.wav"),
            systemReason(EISDIR, testing::kWindowsAccessDenied), 7},
        FaultCase{"a_track_linked_to_the_archive",
                  [](const fs::path& folder) {
                    // The target of a relative link is resolved from the folder that holds the
                    // link, hence the "../" to get from MUSIC back to the archive.
                    fs::create_symlink("../music.res", folder / "MUSIC/music01.wav");
                  },
                  "Destination file can not be created.", trackPath("music01.wav"),
                  "leads to the archive itself", 0, kNoSymlinks},
        FaultCase{"a_track_that_is_a_second_name_of_the_archive",
                  [](const fs::path& folder) {
                    // A hard link has no target to follow and looks like any regular file, so the
                    // tool has to recognise the archive by the file's identity and not by its
                    // path.
                    fs::create_hard_link(folder / "music.res", folder / "MUSIC/music03.wav");
                  },
                  "Destination file can not be created.", trackPath("music03.wav"),
                  "leads to the archive itself", 2},
        FaultCase{"read_error",
                  [](const fs::path& folder) {
                    fs::remove(folder / "music.res");
                    // The link resolves in the process that opens it, so the tool gets its own
                    // memory file. The open succeeds and the read fails, which tests the read
                    // error and not a missing archive.
                    fs::create_symlink("/proc/self/mem", folder / "music.res");
                  },
                  "MUSIC.RES can not be read.", "music.res", systemReason(EIO, 0), 0,
                  "needs /proc/self/mem, a Linux file whose reads fail", "/proc/self/mem"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
