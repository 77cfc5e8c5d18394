#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool_process.h"

extern char** environ;

namespace chordsiphonator::testing {

ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const std::string& locale) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (!variable.starts_with("LC_") && !variable.starts_with("LANG=")) {
      environment.emplace_back(variable);
    }
  }
  environment.push_back("LC_ALL=" + locale);

  std::vector<std::string> argumentStrings = {program.string()};
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (auto& argument : argumentStrings) argv.push_back(argument.data());
  for (auto& variable : environment) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return {};
  }
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0 || ::dup2(pipeEnds[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ProcessResult result;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(pipeEnds[0], chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace chordsiphonator::testing
