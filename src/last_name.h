#ifndef CHORDSIPHONATOR_LAST_NAME_H_
#define CHORDSIPHONATOR_LAST_NAME_H_

#include <string_view>

namespace chordsiphonator::platform {

/// The last name in `path`: what follows its last folder separator ('/', on Windows '\' too),
/// or all of it where it has none. A view into `path`; allocates nothing.
std::string_view lastNameIn(std::string_view path) noexcept;

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_LAST_NAME_H_
