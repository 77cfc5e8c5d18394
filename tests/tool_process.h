#ifndef CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_
#define CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace chordsiphonator::testing {

/// How a program run ended: its exit status (-1 when it did not exit) and standard output.
struct ProcessResult {
  int status = -1;
  std::string output;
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

/// Runs `program` with `arguments` in `folder`, its locale set to `locale`, and waits for it.
ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const std::string& locale);

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_
