#include "temporary_name.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace chordsiphonator {
namespace {

constexpr std::string_view kPrefix = ".chordsiphonator-";
constexpr std::size_t kRandomDigits = 16;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// Takes from the front of `text` the longest run of characters that `belongs` accepts: how
// many it took.
template <typename Belongs>
std::size_t takeRun(std::string_view& text, Belongs belongs) {
  const std::size_t run =
      static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), belongs) - text.begin());
  text.remove_prefix(run);
  return run;
}

// Whether `text` starts with at least one digit followed by `-`; takes both off.
bool takeNumberAndDash(std::string_view& text) {
  if (takeRun(text, isDigit) == 0 || !text.starts_with('-')) return false;
  text.remove_prefix(1);
  return true;
}

// Whether `suffix` names what a run writes under a temporary name: a track
// ("music<digits>.wav"), or a numbered file ("<digits>").
bool isOwnSuffix(std::string_view suffix) {
  if (suffix.starts_with("music")) {
    suffix.remove_prefix(5);
    return takeRun(suffix, isDigit) > 0 && suffix == ".wav";
  }
  return takeRun(suffix, isDigit) > 0 && suffix.empty();
}

}  // namespace

std::size_t formatTemporaryName(std::string_view name, unsigned long process, std::uint64_t random,
                                std::span<char> into) noexcept {
  std::array<char, 24> digits;
  char* digitsEnd = std::to_chars(digits.data(), digits.data() + digits.size(), process).ptr;
  const auto digitCount = static_cast<std::size_t>(digitsEnd - digits.data());
  const std::size_t length = kPrefix.size() + digitCount + 1 + kRandomDigits + 1 + name.size();
  if (length >= into.size()) return 0;
  char* out = std::copy(kPrefix.begin(), kPrefix.end(), into.data());
  out = std::copy(digits.data(), digitsEnd, out);
  *out++ = '-';
  for (std::size_t k = kRandomDigits; k-- > 0;) {
    *out++ = "0123456789abcdef"[(random >> (4 * k)) & 0xf];
  }
  *out++ = '-';
  out = std::copy(name.begin(), name.end(), out);
  *out = '\0';
  return length;
}

std::string temporaryName(std::string_view name, unsigned long process, std::uint64_t random) {
  std::string temporary(kPrefix.size() + 24 + kRandomDigits + 2 + name.size(), '\0');
  temporary.resize(formatTemporaryName(name, process, random, temporary));
  return temporary;
}

bool isTemporaryName(std::string_view entry) {
  if (!entry.starts_with(kPrefix)) return false;
  entry.remove_prefix(kPrefix.size());
  if (!takeNumberAndDash(entry)) return false;
  // Today's names, with their random part.
  std::string_view rest = entry;
  if (takeRun(rest, isLowerHexDigit) == kRandomDigits && rest.starts_with('-')) {
    rest.remove_prefix(1);
    if (isOwnSuffix(rest)) return true;
  }
  // Earlier versions' names, without one. Windows runs made the numbered ones; a folder that
  // both systems use (a shared drive) may hold them anywhere.
  return isOwnSuffix(entry);
}

}  // namespace chordsiphonator
