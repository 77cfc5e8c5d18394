// The process on Windows: its standard streams as consoles, processors, Ctrl+C and the window
// of its own.

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "cp437.h"
#include "interrupt_gate-win32.h"
#include "system_calls-win32.h"
#include "this_process.h"

namespace chordsiphonator::platform {
namespace {

bool writeFully(HANDLE handle, const std::uint8_t* data, std::size_t size) {
  return writeInCalls(data, size, [handle](const std::uint8_t* from, DWORD count, DWORD* written) {
    return ::WriteFile(handle, from, count, written, nullptr) != 0;
  });
}

bool writeConsoleFully(HANDLE console, const std::wstring& text) {
  return writeInCalls(text.data(), text.size(),
                      [console](const wchar_t* from, DWORD count, DWORD* written) {
                        return ::WriteConsoleW(console, from, count, written, nullptr) != 0;
                      });
}

// Standard output or error, its text code page 437 (standard output's) or UTF-8 (standard
// error's). Every "\n" leaves as CR LF. A console gets the text as UTF-16, so the frame and
// every letter of a path show whatever its code page; a file or a pipe gets the bytes
// unchanged. Each text goes out as it is written.
class StandardStream final : public Console {
 public:
  StandardStream(DWORD which, bool cp437) : handle_(::GetStdHandle(which)), cp437_(cp437) {
    DWORD mode = 0;
    isConsole_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                 ::GetConsoleMode(handle_, &mode) != 0;
  }

  void write(std::string_view text) override {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || text.empty()) return;
    std::string bytes;
    for (const char c : text) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    if (!isConsole_) {
      (void)writeFully(handle_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } else if (cp437_) {
      std::wstring wide;
      for (const char c : bytes) {
        wide += static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(c)));
      }
      (void)writeConsoleFully(handle_, wide);
    } else {
      (void)writeConsoleFully(handle_, widen(bytes));
    }
  }

 private:
  HANDLE handle_;
  bool cp437_;
  bool isConsole_ = false;
};

// Whether `input` and `output` are a console that no other process shares. Windows gives a
// console program started from Explorer a console of its own, closed with its last process;
// inside cmd or PowerShell the shell shares it, and a redirected or piped end is no console.
bool isConsoleOfItsOwn(HANDLE input, HANDLE output) {
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode) || !::GetConsoleMode(output, &mode)) return false;
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;  // 0 on failure, the total when it is more
}

// Ends the process on Ctrl+C and Ctrl+Break as Windows' own handler does, with
// STATUS_CONTROL_C_EXIT; Wine's ends it with 0, which a script would take for a finished run.
BOOL WINAPI endAsWindowsDoes(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  endAsInterrupted();
}

}  // namespace

// The command line that `main` was given in the ANSI code page, where letters beyond it are
// lost, read again from the system's UTF-16 one.
CommandLine commandLineOf(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) {
    CommandLine line{argc > 0 && argv[0] != nullptr ? argv[0] : "chordsiphonator", {}};
    for (int k = 1; k < argc; ++k) line.arguments.emplace_back(argv[k]);
    return line;
  }
  CommandLine line{count > 0 ? narrow(words[0]) : "chordsiphonator", {}};
  for (int k = 1; k < count; ++k) line.arguments.push_back(narrow(words[k]));
  ::LocalFree(words);
  return line;
}

unsigned long processId() { return ::GetCurrentProcessId(); }

void writeWithoutMemory(std::string_view text, bool toErrors) noexcept {
  // Line ends as every other line of the tool's: CR LF.
  const HANDLE handle = ::GetStdHandle(toErrors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    (void)writeFully(handle, reinterpret_cast<const std::uint8_t*>(text.data()) + start,
                     end - start);
    if (end < text.size())
      (void)writeFully(handle, reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
    start = end + 1;
  }
}

std::uint64_t randomBits() noexcept {
  std::uint64_t bits = 0;
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return bits;
  }
  const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(clock) ^
         (reinterpret_cast<std::uintptr_t>(&bits) * 0x9e3779b97f4a7c15u) ^ processId();
}

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return std::max(count, 1u);
}

std::unique_ptr<Console> makeStandardOutput() {
  return std::make_unique<StandardStream>(STD_OUTPUT_HANDLE, true);
}

std::unique_ptr<Console> makeStandardError() {
  return std::make_unique<StandardStream>(STD_ERROR_HANDLE, false);
}

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  return errors != nullptr && errors != INVALID_HANDLE_VALUE && ::GetConsoleMode(errors, &mode);
}

// Windows has no signal for a closed pipe or a file-size limit: such writes just fail.
void keepRunningWhenWritesAreRefused() {}

// The handler waits at the interrupt gate (interrupt_gate-win32.h) before it ends the process.
void endAsInterruptedOnCtrlC() { (void)::SetConsoleCtrlHandler(endAsWindowsDoes, TRUE); }

bool namesAreUtf8() { return true; }

bool windowIsItsOwn() {
  return isConsoleOfItsOwn(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE));
}

void pauseBeforeOwnConsoleCloses() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsoleOfItsOwn(input, output)) return;
  (void)writeConsoleFully(output, L"\r\nPress Enter to close this window.");
  (void)::FlushConsoleInputBuffer(input);  // keys pressed during the run do not close it
  // In the console's line mode a read returns when Enter ends the line; ends at once if the
  // console goes.
  wchar_t typed[64];
  DWORD count = 0;
  while (::ReadConsoleW(input, typed, std::size(typed), &count, nullptr) && count > 0) {
    if (std::wstring_view(typed, count).find_first_of(L"\r\n") != std::wstring_view::npos) break;
  }
}

}  // namespace chordsiphonator::platform
