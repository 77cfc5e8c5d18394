// The process on POSIX systems: its standard streams, processors and signals.

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cp437.h"
#include "system_calls-posix.h"
#include "this_process.h"

namespace chordsiphonator::platform {
namespace {

Outcome writeFully(int fd, ByteView bytes) {
  std::size_t done = 0;
  return writeInCalls(bytes, done, [fd](const std::uint8_t* data, std::size_t size, std::size_t) {
    return ::write(fd, data, size);
  });
}

// The locale name the C library takes the character type from: the first non-empty of
// LC_ALL, LC_CTYPE and LANG; empty for the default "C" locale.
std::string_view characterTypeLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Whether the locale's name gives UTF-8 as its code set ("de_AT.UTF-8", "C.utf8", or a code
// set alone, "UTF-8", as macOS sets LC_CTYPE), compared as the C library normalises code sets:
// letters and digits only, ignoring case. The name alone decides, so a UTF-8 locale that is
// not installed still gets a UTF-8 frame.
bool localeIsUtf8() {
  std::string_view name = characterTypeLocale();
  const std::size_t dot = name.find('.');
  const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
  name = name.substr(start, name.find('@', start) - start);
  std::string codeSet;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) codeSet += asciiLower(c);
  }
  return codeSet == "utf8";
}

// Standard output or error. Code page 437 text (standard output's) has its frame characters
// in UTF-8 when the user's locale is UTF-8; the system's own (standard error's) goes out as it
// is. Each text goes out as it is written.
class StandardStream final : public Console {
 public:
  StandardStream(int fd, bool cp437) : fd_(fd), utf8_(cp437 && localeIsUtf8()) {}

  void write(std::string_view text) override {
    std::string utf8;
    if (utf8_) {
      appendCp437AsUtf8(text, utf8);
      text = utf8;
    }
    (void)writeFully(fd_,
                     ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

 private:
  int fd_;
  bool utf8_;
};

}  // namespace

CommandLine commandLineOf(int argc, char** argv) {
  CommandLine line{argc > 0 && argv[0] != nullptr ? argv[0] : "chordsiphonator", {}};
  for (int k = 1; k < argc; ++k) line.arguments.emplace_back(argv[k]);
  return line;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

void writeWithoutMemory(std::string_view text, bool toErrors) noexcept {
  (void)writeFully(toErrors ? STDERR_FILENO : STDOUT_FILENO,
                   ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint64_t randomBits() noexcept {
  std::uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) == 0) return bits;
  const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(clock) ^
         (reinterpret_cast<std::uintptr_t>(&bits) * 0x9e3779b97f4a7c15u) ^ processId();
}

unsigned usableProcessors() {
#ifdef __linux__
  cpu_set_t processors;
  if (::sched_getaffinity(0, sizeof processors, &processors) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&processors), 1));
  }
#endif
  return static_cast<unsigned>(std::max<long>(::sysconf(_SC_NPROCESSORS_ONLN), 1));
}

std::unique_ptr<Console> makeStandardOutput() {
  return std::make_unique<StandardStream>(STDOUT_FILENO, true);
}

std::unique_ptr<Console> makeStandardError() {
  return std::make_unique<StandardStream>(STDERR_FILENO, false);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void keepRunningWhenWritesAreRefused() {
  // Ignored, a closed pipe or the file-size limit makes the write fail with EPIPE or EFBIG,
  // which the tool reports (or, on the console, passes over), instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// SIGINT's default action already ends the process with that signal. One the caller ignores
// (a shell's background job) stays ignored, as that caller wants.
void endAsInterruptedOnCtrlC() {}

// A terminal, and the shell in it, outlive the programs they run.
bool namesAreUtf8() { return localeIsUtf8(); }

bool windowIsItsOwn() { return false; }

// A terminal outlives the programs it runs: nothing closes under the player.
void pauseBeforeOwnConsoleCloses() {}

}  // namespace chordsiphonator::platform
