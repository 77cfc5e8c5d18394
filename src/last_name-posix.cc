// The last name in a path on POSIX systems, where only '/' separates folders.

#include "last_name.h"

namespace chordsiphonator::platform {

std::string_view lastNameIn(std::string_view path) noexcept {
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace chordsiphonator::platform
