#ifndef CHORDSIPHONATOR_MESSAGE_LINE_H_
#define CHORDSIPHONATOR_MESSAGE_LINE_H_

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace chordsiphonator {

/// What begins every line the tool writes on standard error: its name, as the system's own tools
/// begin theirs.
inline constexpr std::string_view kMessagePrefix = "chordsiphonator: ";

/// A line for standard error: `text` after the tool's name ("chordsiphonator: text\n").
inline std::string messageLine(std::string_view text) {
  return std::string(kMessagePrefix) + std::string(text) + "\n";
}

/// A line for standard error about `subject`, a file or a folder ("chordsiphonator: MUSIC: is a
/// file\n").
inline std::string messageLineAbout(std::string_view subject, std::string_view text) {
  return messageLine(std::string(subject) + ": " + std::string(text));
}

namespace detail {
template <const std::string_view&... Parts>
inline constexpr auto kJoinedCharacters = [] {
  std::array<char, (Parts.size() + ...)> joined{};
  auto out = joined.begin();
  ((out = std::copy(Parts.begin(), Parts.end(), out)), ...);
  return joined;
}();
}  // namespace detail

/// The strings `Parts` as one, joined at compile time: a line for a process that has no memory
/// to join it.
template <const std::string_view&... Parts>
inline constexpr std::string_view kJoined(detail::kJoinedCharacters<Parts...>.data(),
                                          detail::kJoinedCharacters<Parts...>.size());

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_MESSAGE_LINE_H_
