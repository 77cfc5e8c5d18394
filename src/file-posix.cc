// The system's open files on POSIX systems: descriptors.

#include <unistd.h>

#include "file.h"
#include "system_calls-posix.h"

namespace chordsiphonator::platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::close(descriptor(*this));
    native_ = other.release();
  }
  return *this;
}

File::~File() {
  if (isOpen()) ::close(descriptor(*this));
}

Outcome File::close() noexcept {
  return ::close(static_cast<int>(release())) == 0 ? Outcome::kOk
                                                   : failure(Outcome::kCannotWrite, errno);
}

}  // namespace chordsiphonator::platform
