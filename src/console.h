#ifndef CHORDSIPHONATOR_CONSOLE_H_
#define CHORDSIPHONATOR_CONSOLE_H_

#include <string_view>

namespace chordsiphonator {

/// A text console the tool reports to; "\n" ends a line. Standard output's text is code page
/// 437, as the banner is drawn; standard error's is the system's own (paths as it spells them:
/// their bytes on POSIX, UTF-8 on Windows).
class Console {
 public:
  virtual ~Console() = default;

  /// Shows `text` at once.
  virtual void write(std::string_view text) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_CONSOLE_H_
