#ifndef CHORDSIPHONATOR_FILE_STEPS_WIN32_H_
#define CHORDSIPHONATOR_FILE_STEPS_WIN32_H_

// What only the Windows track files show: the steps by which a track's file comes to its name,
// for the tests that end a process at each of them.

namespace chordsiphonator::platform {

/// A step of a track's file on its way to its name, as the track files take it.
enum class FileStep {
  kCreated,  ///< the file exists under a temporary name
  kMarked,   ///< it is marked to be deleted when it closes
  kFlushed,  ///< its bytes are on the disk, before it replaces a file that has its name
  kCleared,  ///< the mark is taken away: the file is whole
  kRenamed,  ///< it has the track's name, and is still open
};

/// From now on calls `observer` (none: nullptr) at each step, in the thread that takes it.
void observeFileSteps(void (*observer)(FileStep));

/// Tells the observer, if any, that the calling thread's file has come to `step`.
void reachedFileStep(FileStep step);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_FILE_STEPS_WIN32_H_
