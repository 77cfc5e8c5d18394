// Runs a program on Windows, its standard output and error read through pipes.

#include <windows.h>

#include <cstdlib>

#include "owned_handle-win32.h"
#include "tool_process.h"

namespace chordsiphonator::testing {
namespace {

/// `argument` quoted so that the C runtime's command-line parser gives it back unchanged.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

// Sets PATH in the environment block that child processes inherit, and in getenv's copy of it.
void setPath(const std::string& value) {
  ::SetEnvironmentVariableA("PATH", value.c_str());
  ::_putenv_s("PATH", value.c_str());
}

}  // namespace

ScopedPathPrefix::ScopedPathPrefix(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  if (const char* path = std::getenv("PATH")) before_ = path;
  setPath(std::filesystem::absolute(folder).make_preferred().string() + ";" + before_.value_or(""));
  changed_ = true;
}

ScopedPathPrefix::~ScopedPathPrefix() {
  if (!changed_) return;
  if (before_) {
    setPath(*before_);
  } else {
    ::SetEnvironmentVariableA("PATH", nullptr);
    ::_putenv_s("PATH", "");
  }
}

// Windows programs do not take their locale from the environment, and the tool's output does
// not depend on one there, so `locale` is not passed on.
ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const std::string& /*locale*/) {
  std::string line;
  for (const std::string& argument : arguments) {
    // Arguments are UTF-8, as the tool's own text is.
    const std::wstring wide =
        quoted(std::filesystem::path(std::u8string(argument.begin(), argument.end())).wstring());
    const std::u8string utf8 = std::filesystem::path(wide).u8string();
    line += (line.empty() ? "" : " ") + std::string(utf8.begin(), utf8.end());
  }
  return runCommandLine(program, folder, line);
}

ProcessResult runCommandLine(const std::filesystem::path& program,
                             const std::filesystem::path& folder, const std::string& arguments) {
  // A full path, so that starting in `folder` does not change which program runs.
  const std::wstring application = std::filesystem::absolute(program).wstring();
  std::wstring commandLine = quoted(application);
  if (!arguments.empty()) {
    commandLine +=
        L" " + std::filesystem::path(std::u8string(arguments.begin(), arguments.end())).wstring();
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle readEnd, writeEnd, errorsReadEnd, errorsWriteEnd;
  if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0) ||
      !::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0) ||
      !::CreatePipe(errorsReadEnd.out(), errorsWriteEnd.out(), &inheritable, 0) ||
      !::SetHandleInformation(errorsReadEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    return {};
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = errorsWriteEnd.get();
  PROCESS_INFORMATION started{};
  const std::wstring workingFolder = std::filesystem::absolute(folder).wstring();
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingFolder.c_str(), &startup, &started)) {
    return {};
  }
  OwnedHandle process(started.hProcess), thread(started.hThread);
  writeEnd.reset();  // the pipes end when the child's copies close
  errorsWriteEnd.reset();

  // Standard error, read after standard output, carries at most a line: it cannot fill its
  // pipe and stall the program meanwhile.
  ProcessResult result;
  char chunk[4096];
  DWORD count = 0;
  while (::ReadFile(readEnd.get(), chunk, sizeof chunk, &count, nullptr) && count > 0) {
    result.output.append(chunk, count);
  }
  while (::ReadFile(errorsReadEnd.get(), chunk, sizeof chunk, &count, nullptr) && count > 0) {
    result.errors.append(chunk, count);
  }
  DWORD exitCode = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(process.get(), &exitCode)) {
    result.status = static_cast<int>(exitCode);
  }
  return result;
}

}  // namespace chordsiphonator::testing
