#include "interrupt_gate-win32.h"

#include <windows.h>

namespace chordsiphonator::platform {
namespace {

// Held shared by the steps, and whole by the interrupt's ending, which so waits until no file
// is there.
SRWLOCK strayMakingSteps = SRWLOCK_INIT;

}  // namespace

StrayMakingSteps::StrayMakingSteps() { ::AcquireSRWLockShared(&strayMakingSteps); }

StrayMakingSteps::~StrayMakingSteps() { ::ReleaseSRWLockShared(&strayMakingSteps); }

void endAsInterrupted() {
  // Never let go: the process ends holding it, so no file starts such steps meanwhile.
  ::AcquireSRWLockExclusive(&strayMakingSteps);
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace chordsiphonator::platform
