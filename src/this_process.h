#ifndef CHORDSIPHONATOR_THIS_PROCESS_H_
#define CHORDSIPHONATOR_THIS_PROCESS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

namespace chordsiphonator::platform {

/// The command line as the system gives it, in the system's own text (UTF-8 on Windows, from
/// its UTF-16 command line, so that a path in any letters arrives whole).
struct CommandLine {
  std::string program;                 ///< the path the tool was started by
  std::vector<std::string> arguments;  ///< those after it
};

/// The command line of this process, whose `main` got `argc` and `argv`.
CommandLine commandLineOf(int argc, char** argv);

/// This process's number, as the system gives it.
unsigned long processId();

/// 64 bits from the system's random source; where it gives none, bits of the clock and of the
/// process's addresses, which still differ from run to run.
std::uint64_t randomBits() noexcept;

/// How many processors this process may run on (at least 1).
unsigned usableProcessors();

/// Writes `text` (ASCII) to standard output, or to standard error where `toErrors`, as it
/// is and allocating nothing: for a process that has no memory left.
void writeWithoutMemory(std::string_view text, bool toErrors) noexcept;

/// The process's standard output as a console.
std::unique_ptr<Console> makeStandardOutput();

/// The process's standard error as a console.
std::unique_ptr<Console> makeStandardError();

/// Whether standard error is a terminal (on Windows, a console) that someone may be watching.
bool standardErrorIsTerminal();

/// Makes a write to a closed pipe or beyond the file-size limit fail, as an error the tool
/// handles, instead of ending the process by a signal. Called once, first thing in `main`.
void keepRunningWhenWritesAreRefused();

/// Makes Ctrl+C end the process with the status the system gives a program it stopped, not one
/// of the tool's own: on POSIX SIGINT's default action does so already and is left as it is
/// (ignored, where the caller ignores it); on Windows STATUS_CONTROL_C_EXIT, for Ctrl+Break too
/// and under Wine, once no track's file is between two steps that would leave it behind as a
/// stray. Tracks closed before it are complete. Called once, first thing in `main`.
void endAsInterruptedOnCtrlC();

/// Whether the names the tool shows reach the player as UTF-8: on POSIX where the locale's
/// code set is UTF-8, on Windows always (its names come from UTF-16).
bool namesAreUtf8();

/// Whether the tool runs in a console window of its own, as Explorer starts it by a
/// double-click or with a file dropped onto it: the player has no shell to type a command in.
bool windowIsItsOwn();

/// When the tool's console window is its own (opened for it alone, as after a double-click) and
/// standard input and output are that console, asks for Enter and waits for it, so that the
/// window does not close unread; in every other case, and on systems without such windows,
/// returns at once.
void pauseBeforeOwnConsoleCloses();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_THIS_PROCESS_H_
