#ifndef CHORDSIPHONATOR_MESSAGE_LINE_H_
#define CHORDSIPHONATOR_MESSAGE_LINE_H_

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

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_MESSAGE_LINE_H_
