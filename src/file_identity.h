#ifndef CHORDSIPHONATOR_FILE_IDENTITY_H_
#define CHORDSIPHONATOR_FILE_IDENTITY_H_

#include <cstdint>

namespace chordsiphonator {

/// What tells files apart on the system: two names of one file have equal identities.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;  ///< false when the system could not tell

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_FILE_IDENTITY_H_
