#ifndef CHORDSIPHONATOR_TAG_SCAN_H_
#define CHORDSIPHONATOR_TAG_SCAN_H_

#include <array>
#include <cstdint>

namespace chordsiphonator {

/// The tag that opens every RIFF sound file, and so every track.
inline constexpr std::array<std::uint8_t, 4> kTag = {'R', 'I', 'F', 'F'};

/// The first position in [begin, end) where a "RIFF" tag may start: the start of a whole tag,
/// or an 'R' less than four bytes before `end`; `end` when there is none.
const std::uint8_t* findTagStart(const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TAG_SCAN_H_
