#ifndef CHORDSIPHONATOR_CONTROL_CHARACTERS_H_
#define CHORDSIPHONATOR_CONTROL_CHARACTERS_H_

#include <algorithm>
#include <cstddef>
#include <string>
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

namespace shown_text {

// The length of the UTF-8 character `text` starts with; 0 where it starts with none (a byte
// out of place, an overlong form, a surrogate, or beyond U+10FFFF).
constexpr std::size_t utf8Length(std::string_view text) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
  }
  // The second byte's range that leaves out overlong forms, surrogates and too large a value.
  const unsigned char second = byte(1);
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
      (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) {
    return 0;
  }
  return length;
}

// Whether the UTF-8 character `c` is a C1 control (U+0080 to U+009F) or one that reorders the
// text shown around it (U+202A to U+202E, U+2066 to U+2069).
constexpr bool isHiddenCommand(std::string_view c) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(c[k]); };
  if (c.size() == 2) return byte(0) == 0xc2 && byte(1) <= 0x9f;
  if (c.size() != 3 || byte(0) != 0xe2) return false;
  return (byte(1) == 0x80 && byte(2) >= 0xaa && byte(2) <= 0xae) ||
         (byte(1) == 0x81 && byte(2) >= 0xa6 && byte(2) <= 0xa9);
}

}  // namespace shown_text

/// `text` as a terminal shows it without taking any of it for a command: each control
/// character as '?'; in UTF-8 text (`utf8`) also each C1 or bidirectional control and each
/// byte of no character, in other text each byte 0x80 to 0x9F (the C1 controls of the ISO 8859
/// code sets). Every other byte stays as it is, so that the name still types as the same name.
inline std::string shownSafely(std::string_view text, bool utf8) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    bool hidden = isControlCharacter(text[at]);
    if (utf8 && lead >= 0x80) {
      length = shown_text::utf8Length(text.substr(at));
      hidden = length == 0 || shown_text::isHiddenCommand(text.substr(at, length));
      length = std::max<std::size_t>(length, 1);
    } else if (!utf8) {
      hidden = hidden || (lead >= 0x80 && lead <= 0x9f);
    }
    if (hidden) {
      shown += '?';
    } else {
      shown += text.substr(at, length);
    }
    at += length;
  }
  return shown;
}

/// Whether `text` shows as it is (see `shownSafely`), and so can be typed as shown.
inline bool showsAsItIs(std::string_view text, bool utf8) {
  return shownSafely(text, utf8) == text;
}

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_CONTROL_CHARACTERS_H_
