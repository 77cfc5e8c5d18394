#ifndef CHORDSIPHONATOR_TESTS_EXPECTED_CONSOLE_H_
#define CHORDSIPHONATOR_TESTS_EXPECTED_CONSOLE_H_

#include <string>
#include <string_view>

#include "banner.h"
#include "string_console.h"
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

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_EXPECTED_CONSOLE_H_
