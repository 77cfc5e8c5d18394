#ifndef CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_
#define CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace chordsiphonator::testing {

/// How a program run ended: its exit status (-1 when it did not exit) and standard output.
struct ProcessResult {
  int status = -1;
  std::string output;
};

/// Runs `program` with `arguments` in `folder`, its locale set to `locale`, and waits for it.
ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const std::string& locale);

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_TOOL_PROCESS_H_
