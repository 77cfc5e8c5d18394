#ifndef CHORDSIPHONATOR_TESTS_EXPECTED_CONSOLE_H_
#define CHORDSIPHONATOR_TESTS_EXPECTED_CONSOLE_H_

#include <string>
#include <string_view>

#include "banner.h"
#include "folders.h"
#include "string_console.h"
#include "system_error.h"
#include "tool_process.h"

namespace chordsiphonator::testing {

/// The banner as the core writes it, with "\n" line ends.
inline std::string bannerText() {
  StringConsole console;
  printBanner(console);
  return console.text();
}

/// What the tool writes between the banner and the line that closes a pass over the archive.
inline const std::string kPassLines = "           \nExtracting in progress... ";

/// The tool's standard output for a run that passed over the archive and closed with `closing`
/// ("Done!\n", or a failure's line).
inline std::string passOutput(std::string_view closing) {
  return onConsole(bannerText() + kPassLines + std::string(closing));
}

/// The line standard error gets after a failure that concerns `file`, for `reason`.
inline std::string failureReason(std::string_view file, std::string_view reason) {
  return onConsole("chordsiphonator: " + std::string(file) + ": " + std::string(reason) + "\n");
}

/// The system's words for the error a fault meets: `posixError` (errno) on POSIX systems,
/// `windowsError` (GetLastError()) on Windows.
inline std::string systemReason(int posixError, int windowsError) {
#ifdef _WIN32
  (void)posixError;
  return platform::describeError(windowsError);
#else
  (void)windowsError;
  return platform::describeError(posixError);
#endif
}

/// Windows' error codes the tests expect, as numbers (windows.h is for Windows builds only).
inline constexpr int kWindowsFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
inline constexpr int kWindowsAccessDenied = 5;  // ERROR_ACCESS_DENIED

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_EXPECTED_CONSOLE_H_
