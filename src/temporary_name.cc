#include "temporary_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace chordsiphonator {
namespace {

constexpr std::string_view kPrefix = ".chordsiphonator-";

}  // namespace

std::size_t formatTemporaryName(std::string_view name, unsigned long process,
                                std::span<char> into) noexcept {
  std::array<char, 24> digits;
  char* digitsEnd = std::to_chars(digits.data(), digits.data() + digits.size(), process).ptr;
  const auto digitCount = static_cast<std::size_t>(digitsEnd - digits.data());
  const std::size_t length = kPrefix.size() + digitCount + 1 + name.size();
  if (length >= into.size()) return 0;
  char* out = std::copy(kPrefix.begin(), kPrefix.end(), into.data());
  out = std::copy(digits.data(), digitsEnd, out);
  *out++ = '-';
  out = std::copy(name.begin(), name.end(), out);
  *out = '\0';
  return length;
}

std::string temporaryName(std::string_view name, unsigned long process) {
  std::string temporary(kPrefix.size() + 24 + name.size(), '\0');
  temporary.resize(formatTemporaryName(name, process, temporary));
  return temporary;
}

bool isTemporaryName(std::string_view entry) {
  if (!entry.starts_with(kPrefix)) return false;
  entry.remove_prefix(kPrefix.size());
  const auto digits = std::find_if_not(entry.begin(), entry.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  return digits != entry.begin() && digits != entry.end() && *digits == '-' &&
         digits + 1 != entry.end();
}

}  // namespace chordsiphonator
