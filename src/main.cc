// Chordsiphonator: run in a game's folder, it cuts music.res into MUSIC/music01.wav, ...

#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "run.h"
#include "system_environment.h"
#include "this_process.h"

namespace {

// Memory held back from the start, and let go at the first allocation that fails: the run can
// then still allocate what it needs to fail as it should, the exception that reports it
// included, which the runtime cannot make once memory is gone.
void* reserve = nullptr;

void releaseReserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);  // the next failure throws
}

// Holds back the reserve: false where not even that much can be had.
bool holdReserve() {
  constexpr std::size_t kReserve = std::size_t{512} << 10;
  reserve = std::malloc(kReserve);
  if (reserve == nullptr) return false;
  std::set_new_handler(releaseReserve);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  chordsiphonator::platform::keepRunningWhenWritesAreRefused();
  chordsiphonator::platform::endAsInterruptedOnCtrlC();
  namespace platform = chordsiphonator::platform;
  // The first argument as the system gave it, read without allocating: it may ask for no run.
  const std::string_view first = argc > 1 && argv[1] != nullptr ? argv[1] : "";
  // Where memory is this short, even the exception of a failed allocation cannot be had.
  if (!holdReserve()) {
    return chordsiphonator::answerWithoutMemory(platform::writeWithoutMemory, first);
  }
  int status = 0;
  try {
    platform::CommandLine line = platform::commandLineOf(argc, argv);
    // The environment holds only the console until an extraction opens the archive.
    chordsiphonator::SystemEnvironment environment(std::move(line.program));
    status = chordsiphonator::answer(line.arguments, environment);
  } catch (const std::bad_alloc&) {
    status = chordsiphonator::answerWithoutMemory(platform::writeWithoutMemory, first);
  }
  releaseReserve();
  platform::pauseBeforeOwnConsoleCloses();
  return status;
}
