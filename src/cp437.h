#ifndef CHORDSIPHONATOR_CP437_H_
#define CHORDSIPHONATOR_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace chordsiphonator {

/// The Unicode character that code page 437 shows for `byte` (ASCII maps to itself).
char16_t cp437ToUnicode(std::uint8_t byte);

/// Appends code page 437 `text` to `out` as UTF-8.
void appendCp437AsUtf8(std::string_view text, std::string& out);

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_CP437_H_
