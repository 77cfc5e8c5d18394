// Chordsiphonator: run in a game's folder, it cuts music.res into MUSIC/music01.wav, ...

#include "platform.h"
#include "run.h"
#include "system_environment.h"

int main() {
  chordsiphonator::platform::keepRunningWhenWritesAreRefused();
  chordsiphonator::SystemEnvironment environment;
  const chordsiphonator::Outcome outcome = chordsiphonator::runExtraction(environment);
  const int status = chordsiphonator::reportOutcome(outcome, environment.console());
  chordsiphonator::platform::pauseBeforeOwnConsoleCloses();
  return status;
}
