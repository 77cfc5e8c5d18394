// Chordsiphonator: run in a game's folder, it cuts music.res into MUSIC/music01.wav, ...

#include <cstdlib>
#include <new>
#include <span>

#include "run.h"
#include "system_environment.h"
#include "this_process.h"

namespace {

// Whether the process can still allocate about what a run needs besides its tracks' bytes:
// where it cannot, an allocation would fail before the run could even report it.
bool hasMemoryToStart() {
  constexpr std::size_t kMemoryToStart = std::size_t{512} << 10;
  void* probe = std::malloc(kMemoryToStart);
  std::free(probe);
  return probe != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  chordsiphonator::platform::keepRunningWhenWritesAreRefused();
  chordsiphonator::platform::endWithFailureWhenInterrupted();
  namespace platform = chordsiphonator::platform;
  const std::span<const char* const> arguments(argc > 0 ? argv + 1 : argv, argv + argc);
  // Where memory is this short, even the exception of a failed allocation cannot be had.
  if (!hasMemoryToStart()) {
    return chordsiphonator::answerWithoutMemory(platform::writeWithoutMemory);
  }
  int status = 0;
  try {
    // The environment holds only the console until an extraction opens the archive.
    chordsiphonator::SystemEnvironment environment;
    status = chordsiphonator::answer(chordsiphonator::requestOf(arguments), environment);
  } catch (const std::bad_alloc&) {
    status = chordsiphonator::answerWithoutMemory(platform::writeWithoutMemory);
  }
  platform::pauseBeforeOwnConsoleCloses();
  return status;
}
