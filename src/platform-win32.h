#ifndef CHORDSIPHONATOR_PLATFORM_WIN32_H_
#define CHORDSIPHONATOR_PLATFORM_WIN32_H_

// What only the Windows platform layer shows: the steps by which a track's file comes to its
// name, and the interrupt's ending, for the tests that end a process at each of them.

namespace chordsiphonator::platform {

/// A step of a track's file on its way to its name, as the file functions take it.
enum class FileStep {
  kCreated,  ///< the file exists under a temporary name
  kMarked,   ///< it is marked to be deleted when it closes
  kCleared,  ///< the mark is taken away: the file is whole
  kRenamed,  ///< it has the track's name, and is still open
};

/// From now on calls `observer` (none: nullptr) at each step, in the thread that takes it.
void observeFileSteps(void (*observer)(FileStep));

/// Ends the process as Ctrl+C on its console does, with STATUS_CONTROL_C_EXIT, once no track's
/// file is between steps that would leave it behind as a stray.
[[noreturn]] void endAsInterrupted();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_PLATFORM_WIN32_H_
