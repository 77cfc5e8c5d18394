// The system's errors on POSIX systems: errno values.

#include <cerrno>
#include <cstring>

#include "system_error.h"

namespace chordsiphonator::platform {

Outcome failure(Outcome::Kind kind, int error) noexcept {
  // A write whose bytes the kernel could not read: they lie in a mapping of an archive that
  // shrank since, as nothing else the tool writes can fault.
  if (kind == Outcome::kCannotWrite && error == EFAULT) kind = Outcome::kCannotRead;
  return {kind, error};
}

int outOfMemoryError() { return ENOMEM; }

// A permission, or a file system mounted read-only.
bool isRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The C library's words; the tool never sets a locale, so they are its "C" locale's, in ASCII.
std::string describeError(int error) { return std::strerror(error); }

}  // namespace chordsiphonator::platform
