#ifndef CHORDSIPHONATOR_FOLDERS_POSIX_H_
#define CHORDSIPHONATOR_FOLDERS_POSIX_H_

// What the POSIX folders show the other POSIX platform files beside folders.h: names looked up
// in any letter case, where the system tells case apart.

#include <string>
#include <string_view>
#include <vector>

namespace chordsiphonator::platform {

/// Whether `a` and `b` are equal when ASCII letter case is ignored.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

/// The entries of the folder `in` (empty: the current folder) other than `name` that equal it
/// ignoring ASCII case, in byte order: where the archive and the output folder are looked for.
std::vector<std::string> otherCaseVariants(std::string_view name, std::string_view in = {});

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_FOLDERS_POSIX_H_
