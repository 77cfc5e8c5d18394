#ifndef CHORDSIPHONATOR_CONSOLE_H_
#define CHORDSIPHONATOR_CONSOLE_H_

#include <string_view>

namespace chordsiphonator {

/// The text console the tool reports to. Text is code page 437; "\n" ends a line.
class Console {
 public:
  virtual ~Console() = default;

  /// Shows `text` at once.
  virtual void write(std::string_view text) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_CONSOLE_H_
