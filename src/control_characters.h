#ifndef CHORDSIPHONATOR_CONTROL_CHARACTERS_H_
#define CHORDSIPHONATOR_CONTROL_CHARACTERS_H_

#include <algorithm>
#include <string_view>

namespace chordsiphonator {

/// Whether `c` is an ASCII control character (below 0x20, or DEL): a terminal takes it for a
/// command rather than show it, and no one types it as it is shown.
constexpr bool isControlCharacter(char c) noexcept {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

/// Whether `text` holds a control character.
constexpr bool hasControlCharacter(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), isControlCharacter);
}

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_CONTROL_CHARACTERS_H_
