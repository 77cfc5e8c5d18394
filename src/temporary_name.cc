#include "temporary_name.h"

#include <algorithm>
#include <cctype>

namespace chordsiphonator {
namespace {

constexpr std::string_view kPrefix = ".chordsiphonator-";

}  // namespace

std::string temporaryName(std::string_view name, unsigned long process) {
  std::string temporary(kPrefix);
  temporary += std::to_string(process);
  temporary += '-';
  temporary += name;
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
