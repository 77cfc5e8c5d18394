#ifndef CHORDSIPHONATOR_TAG_SCAN_H_
#define CHORDSIPHONATOR_TAG_SCAN_H_

#include <array>
#include <cstdint>

namespace chordsiphonator {

/// The tag that opens every RIFF sound file, and so every track.
inline constexpr std::array<std::uint8_t, 4> kTag = {'R', 'I', 'F', 'F'};

/// The ways of scanning for a tag; each finds the same positions, the first being fastest.
enum class TagScan { kAvx2, kSse2, kPortable };

/// Whether this processor can run `scan`.
bool canRun(TagScan scan);

/// The first position in [begin, end) where a "RIFF" tag may start: the start of a whole tag,
/// or an 'R' less than four bytes before `end`; `end` when there is none. Uses the fastest
/// scan this processor runs.
const std::uint8_t* findTagStart(const std::uint8_t* begin, const std::uint8_t* end);

/// `findTagStart` by the way `scan`, which this processor must be able to run.
const std::uint8_t* findTagStartBy(TagScan scan, const std::uint8_t* begin,
                                   const std::uint8_t* end);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_TAG_SCAN_H_
