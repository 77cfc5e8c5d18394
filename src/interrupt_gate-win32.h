#ifndef CHORDSIPHONATOR_INTERRUPT_GATE_WIN32_H_
#define CHORDSIPHONATOR_INTERRUPT_GATE_WIN32_H_

// The gate between the interrupt's ending and the steps of track files that a process ended
// there would leave behind as strays (made but not yet marked; unmarked but not yet renamed).

namespace chordsiphonator::platform {

/// Keeps the interrupt's ending waiting while it lives: held around such steps, by any number
/// of threads at once.
class StrayMakingSteps {
 public:
  StrayMakingSteps();
  StrayMakingSteps(const StrayMakingSteps&) = delete;
  StrayMakingSteps& operator=(const StrayMakingSteps&) = delete;
  ~StrayMakingSteps();
};

/// Ends the process as Ctrl+C on its console does, with STATUS_CONTROL_C_EXIT, once no track's
/// file is between steps that would leave it behind as a stray.
[[noreturn]] void endAsInterrupted();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_INTERRUPT_GATE_WIN32_H_
