// Chordsiphonator: run in a game's folder, it cuts music.res into MUSIC/music01.wav, ...

#include <span>

#include "run.h"
#include "system_environment.h"
#include "this_process.h"

int main(int argc, char** argv) {
  chordsiphonator::platform::keepRunningWhenWritesAreRefused();
  chordsiphonator::platform::endWithFailureWhenInterrupted();
  const std::span<const char* const> arguments(argc > 0 ? argv + 1 : argv, argv + argc);
  // The environment holds only the console until an extraction opens the archive.
  chordsiphonator::SystemEnvironment environment;
  const int status = chordsiphonator::answer(chordsiphonator::requestOf(arguments), environment);
  chordsiphonator::platform::pauseBeforeOwnConsoleCloses();
  return status;
}
