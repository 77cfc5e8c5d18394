#ifndef CHORDSIPHONATOR_SYSTEM_ERROR_H_
#define CHORDSIPHONATOR_SYSTEM_ERROR_H_

#include <string>

#include "outcome.h"

namespace chordsiphonator::platform {

/// The failure `kind` for the system's error `error` (an errno value on POSIX, GetLastError()'s
/// code on Windows): the one place where a system's error becomes an outcome.
Outcome failure(Outcome::Kind kind, int error) noexcept;

/// The system's error number for memory that could not be had (ENOMEM, on Windows
/// ERROR_NOT_ENOUGH_MEMORY).
int outOfMemoryError();

/// Whether the system's error `error` says that this user may not change a folder: its
/// permissions, or a disk that takes no writes.
bool isRefusal(int error);

/// The system's own words for its error `error`, as its tools show them ("No space left on
/// device"), as console text.
std::string describeError(int error);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_SYSTEM_ERROR_H_
