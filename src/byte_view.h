#ifndef CHORDSIPHONATOR_BYTE_VIEW_H_
#define CHORDSIPHONATOR_BYTE_VIEW_H_

#include <cstdint>
#include <span>

namespace chordsiphonator {

/// A read-only run of archive bytes.
using ByteView = std::span<const std::uint8_t>;

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_BYTE_VIEW_H_
