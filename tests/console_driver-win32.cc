// console_driver: looks at and types into the console of a running program, as a player in
// front of its window would. Used by windows-console-check.sh on a console that Wine opened for
// the tool alone, which no terminal multiplexer can see.
//
//   console_driver running PROGRAM.exe  only looks whether the program runs
//   console_driver screen PROGRAM.exe   prints the console's text up to the cursor, UTF-8
//   console_driver enter PROGRAM.exe    presses Enter in the console
//
// While attached to the console, the driver counts among its processes: attached before the
// program has ended its work, it would make the console look shared to it.
//
// Exits 0 on success, 2 when no such program runs, 1 when no console of one can be reached.

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kNoSuchProgram = 2;

/// The ids of the running processes whose program file is named `name` (any letter case).
std::vector<DWORD> findProcesses(const char* name) {
  std::vector<DWORD> found;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    if (::_stricmp(entry.szExeFile, name) == 0) found.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return found;
}

/// Attaches to the console of the first of `processes` that still has one.
bool attachToConsoleOf(const std::vector<DWORD>& processes) {
  (void)::FreeConsole();  // a program attaches to one console at most
  for (const DWORD process : processes) {
    if (::AttachConsole(process)) return true;
  }
  return false;
}

/// Opens the console device `name` (CONIN$ or CONOUT$) of the console this process is attached to.
HANDLE openConsole(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

/// `text` in UTF-8.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

/// Writes the console's lines from the top of its buffer to the cursor's line, trailing blanks
/// cut, to standard output.
bool printScreen() {
  const HANDLE screen = openConsole(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info)) return false;
  std::string text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD count = 0;
    if (!::ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                       COORD{0, row}, &count)) {
      return false;
    }
    line.resize(count);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += utf8(line) + '\n';
  }
  ::CloseHandle(screen);
  (void)::_setmode(::_fileno(stdout), _O_BINARY);  // "\n" as it is, not CR LF
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

/// Puts the key presses of Enter, down and up, into the console's input.
bool pressEnter() {
  const HANDLE keyboard = openConsole(L"CONIN$");
  if (keyboard == INVALID_HANDLE_VALUE) return false;
  INPUT_RECORD presses[2]{};
  for (int k = 0; k < 2; ++k) {
    presses[k].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = presses[k].Event.KeyEvent;
    key.bKeyDown = k == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = VK_RETURN;
    key.wVirtualScanCode = static_cast<WORD>(::MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
    key.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  const bool ok = ::WriteConsoleInputW(keyboard, presses, 2, &written) && written == 2;
  ::CloseHandle(keyboard);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc == 3 ? argv[1] : "";
  if (command != "running" && command != "screen" && command != "enter") {
    std::fputs("usage: console_driver running|screen|enter PROGRAM.exe\n", stderr);
    return 1;
  }
  const std::vector<DWORD> processes = findProcesses(argv[2]);
  if (processes.empty()) return kNoSuchProgram;
  if (command == "running") return 0;
  if (!attachToConsoleOf(processes)) return 1;
  const bool ok = command == "screen" ? printScreen() : pressEnter();
  return ok ? 0 : 1;
}
