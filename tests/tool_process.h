#ifndef CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_
#define CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chordsiphonator::testing {

/// How a program run ended: its exit status (-1 when it did not exit), standard output and
/// standard error.
struct ProcessResult {
  int status = -1;
  std::string output;
  std::string errors;     ///< standard error, when the run captured it
  int signal = 0;         ///< the signal that ended the program, if one did
  bool timedOut = false;  ///< the program outran its time limit and was killed
};

/// The line end of a program's console text.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

/// `text` as a program's standard output carries it: each "\n" as the system's line end.
inline std::string onConsole(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += kLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

/// Runs `program` with `arguments` (UTF-8 on Windows) in `folder`, its locale set to `locale`,
/// and waits for it.
ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const std::string& locale);

#ifdef _WIN32
/// Runs `program` in `folder` with the command line `arguments` (UTF-8) after its name, as it
/// is: as a shell passes it on, for a program such as cmd.exe that reads it itself.
ProcessResult runCommandLine(const std::filesystem::path& program,
                             const std::filesystem::path& folder, const std::string& arguments);
#endif

/// While it lives, `folder` leads the PATH of the programs this process starts, as the folder a
/// program is installed in does; an empty `folder` leaves PATH as it is.
class ScopedPathPrefix {
 public:
  explicit ScopedPathPrefix(const std::filesystem::path& folder);
  ~ScopedPathPrefix();
  ScopedPathPrefix(const ScopedPathPrefix&) = delete;
  ScopedPathPrefix& operator=(const ScopedPathPrefix&) = delete;

 private:
  std::optional<std::string> before_;  // PATH before, where it was set
  bool changed_ = false;
};

#ifndef _WIN32
/// How a POSIX run is set up beyond the program, its folder and its arguments.
struct ProcessOptions {
  /// The locale variables the program gets, as "NAME=value"; the caller's own are left out.
  std::vector<std::string> localeVariables = {"LC_ALL=C"};
  /// How long the program may run before it is killed; zero waits as long as it takes.
  std::chrono::milliseconds timeLimit{0};
  /// The bytes of standard output read before the pipe is closed on the program (0: closed
  /// before it starts); without a value, all of it is read.
  std::optional<std::size_t> outputReadLimit;
  /// Standard output starts as a full pipe, so that the program's first write to it waits
  /// until `whileRunning` has returned; what the run filled in is not part of the output.
  bool startWithFullOutput = false;
  /// Called with the program's process id once it has started, before its output is read.
  std::function<void(int)> whileRunning;
  /// The program's file-size limit (RLIMIT_FSIZE) in bytes; without a value, the caller's.
  std::optional<std::uint64_t> fileSizeLimit;
  /// Standard error is captured into the result instead of going to the caller's.
  bool captureErrors = true;
};

/// Runs `program` with `arguments` in `folder` as `options` say, and waits for it. SIGPIPE and
/// SIGXFSZ are at their default, ending the program, unless it handles them itself.
ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const ProcessOptions& options);
#endif

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_
