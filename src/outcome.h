#ifndef CHORDSIPHONATOR_OUTCOME_H_
#define CHORDSIPHONATOR_OUTCOME_H_

namespace chordsiphonator {

/// How a run, or one step of it, ended; every value but `kOk` stops the run with its message.
enum class Outcome {
  kOk,            ///< the step succeeded; for the run: every track reached the system
  kNoArchive,     ///< the archive cannot be opened; nothing was created
  kCannotCreate,  ///< an output file cannot be created
  kCannotWrite,   ///< an output file cannot be written or closed
  kCannotRead,    ///< the archive could not be read to the end it had when it was opened
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_OUTCOME_H_
