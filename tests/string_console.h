#ifndef CHORDSIPHONATOR_TESTS_STRING_CONSOLE_H_
#define CHORDSIPHONATOR_TESTS_STRING_CONSOLE_H_

#include <string>

#include "console.h"

namespace chordsiphonator::testing {

/// A console that keeps what it is given.
class StringConsole final : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_STRING_CONSOLE_H_
