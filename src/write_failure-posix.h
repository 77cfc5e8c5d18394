#ifndef CHORDSIPHONATOR_WRITE_FAILURE_POSIX_H_
#define CHORDSIPHONATOR_WRITE_FAILURE_POSIX_H_

#include <cerrno>

#include "outcome.h"

namespace chordsiphonator {

/// What the error number of a failed write into a track means for the run.
inline Outcome writeFailure(int error) {
  // The kernel could not read the bytes themselves: they lie in a mapping of an archive that
  // shrank since, as nothing else the tool writes can fault.
  return error == EFAULT ? Outcome::kCannotRead : Outcome::kCannotWrite;
}

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_WRITE_FAILURE_POSIX_H_
