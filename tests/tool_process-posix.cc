#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "tool_process.h"

extern char** environ;

namespace chordsiphonator::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes, or earlier by `close`.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  int get() const { return fd_; }
  int* out() { return &fd_; }
  bool isOpen() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A pipe, both ends close-on-exec.
struct Pipe {
  Descriptor read, write;

  bool open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    *read.out() = ends[0];
    *write.out() = ends[1];
    return true;
  }
};

// Writes into `fd` until the pipe takes no more; how many bytes that was.
std::size_t fillPipe(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, '#');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t count = ::write(fd, chunk.data(), chunk.size());
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  // The flag belongs to the pipe end the program shares, whose writes must wait.
  ::fcntl(fd, F_SETFL, flags);
  return filled;
}

// The caller's environment without its locale variables, then `locale`.
std::vector<std::string> environmentWith(const std::vector<std::string>& locale) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (!variable.starts_with("LC_") && !variable.starts_with("LANG=")) {
      environment.emplace_back(variable);
    }
  }
  environment.insert(environment.end(), locale.begin(), locale.end());
  return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& string : strings) pointers.push_back(string.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const std::filesystem::path& folder, int output, int errors,
                             const ProcessOptions& options, char* const* argv, char* const* envp) {
  ::setpgid(0, 0);  // a group of its own, killed as a whole when it runs out of time
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  if (::chdir(folder.c_str()) != 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(127);
  if (errors >= 0 && ::dup2(errors, STDERR_FILENO) < 0) ::_exit(127);
  if (options.fileSizeLimit) {
    const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// The milliseconds left until `deadline`, as poll takes them: -1 for no deadline.
int millisecondsLeft(Clock::time_point deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ScopedPathPrefix::ScopedPathPrefix(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  if (const char* path = std::getenv("PATH")) before_ = path;
  ::setenv("PATH",
           (std::filesystem::absolute(folder).string() + ":" + before_.value_or("")).c_str(), 1);
  changed_ = true;
}

ScopedPathPrefix::~ScopedPathPrefix() {
  if (!changed_) return;
  if (before_) {
    ::setenv("PATH", before_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const std::string& locale) {
  ProcessOptions options;
  options.localeVariables = {"LC_ALL=" + locale};
  return runProcess(program, folder, arguments, options);
}

ProcessResult runProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const ProcessOptions& options) {
  std::vector<std::string> environment = environmentWith(options.localeVariables);
  std::vector<std::string> argumentStrings = {program.string()};
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = pointersTo(argumentStrings), envp = pointersTo(environment);

  Pipe output, errors;
  if (!output.open() || (options.captureErrors && !errors.open())) return {};
  const std::size_t filled = options.startWithFullOutput ? fillPipe(output.write.get()) : 0;
  if (options.outputReadLimit == 0) output.read.close();
  const Clock::time_point deadline =
      options.timeLimit.count() > 0 ? Clock::now() + options.timeLimit : kNoDeadline;

  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    startChild(folder, output.write.get(), errors.write.isOpen() ? errors.write.get() : -1, options,
               argv.data(), envp.data());
  }
  output.write.close();
  errors.write.close();
  if (options.whileRunning) options.whileRunning(child);

  ProcessResult result;
  const auto killOnDeadline = [&] {
    if (result.timedOut || Clock::now() < deadline) return;
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    result.timedOut = true;
  };
  while (output.read.isOpen() || errors.read.isOpen()) {
    pollfd ends[2] = {{output.read.get(), POLLIN, 0}, {errors.read.get(), POLLIN, 0}};
    const int ready = ::poll(ends, 2, result.timedOut ? -1 : millisecondsLeft(deadline));
    if (ready < 0 && errno != EINTR) break;
    killOnDeadline();
    const std::pair<Descriptor*, std::string*> streams[2] = {{&output.read, &result.output},
                                                             {&errors.read, &result.errors}};
    for (std::size_t i = 0; i < 2; ++i) {
      if (ready <= 0 || ends[i].revents == 0) continue;
      char chunk[4096];
      std::size_t wanted = sizeof chunk;
      if (i == 0 && options.outputReadLimit) {
        wanted = std::min(wanted, *options.outputReadLimit - result.output.size());
      }
      const ssize_t count = ::read(ends[i].fd, chunk, wanted);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        streams[i].first->close();
        continue;
      }
      streams[i].second->append(chunk, static_cast<std::size_t>(count));
      if (i == 0 && options.outputReadLimit && result.output.size() >= *options.outputReadLimit) {
        output.read.close();
      }
    }
  }

  int status = 0;
  for (;;) {
    const bool bounded = deadline != kNoDeadline && !result.timedOut;
    const pid_t ended = ::waitpid(child, &status, bounded ? WNOHANG : 0);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) return result;
    killOnDeadline();
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.output.erase(0, std::min(filled, result.output.size()));
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace chordsiphonator::testing
