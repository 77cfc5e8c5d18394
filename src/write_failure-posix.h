#ifndef CHORDSIPHONATOR_WRITE_FAILURE_POSIX_H_
#define CHORDSIPHONATOR_WRITE_FAILURE_POSIX_H_

#include "outcome.h"
#include "platform.h"

namespace chordsiphonator {

/// What the error number of a failed write into a track means for the run.
inline Outcome writeFailure(int error) { return platform::failure(Outcome::kCannotWrite, error); }

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_FAILURE_POSIX_H_
