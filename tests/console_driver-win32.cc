// console_driver: looks at and types into the console of a running program, as a player in
// front of its window would. Used by windows-console-check.sh on a console that Wine opened for
// the tool alone, which no terminal multiplexer can see.
//
//   console_driver screen PROGRAM.exe   prints the console's text up to the cursor, UTF-8
//   console_driver enter PROGRAM.exe    presses Enter in the console
//
// Exits 0 on success, 2 when no such program runs, 1 when its console cannot be reached.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <tlhelp32.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kNoSuchProgram = 2;

/// The id of a running process whose program file is named `name` (any letter case); 0 if none.
DWORD findProcess(const char* name) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = ::Process32First(snapshot, &entry); more && found == 0;
       more = ::Process32Next(snapshot, &entry)) {
    if (::_stricmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  ::CloseHandle(snapshot);
  return found;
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
  if (command != "screen" && command != "enter") {
    std::fputs("usage: console_driver screen|enter PROGRAM.exe\n", stderr);
    return 1;
  }
  const DWORD process = findProcess(argv[2]);
  if (process == 0) return kNoSuchProgram;
  (void)::FreeConsole();  // a program attaches to one console at most
  if (!::AttachConsole(process)) return 1;
  const bool ok = command == "screen" ? printScreen() : pressEnter();
  return ok ? 0 : 1;
}
