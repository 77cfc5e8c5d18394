#include "naming_mode.h"

namespace chordsiphonator {

NamingMode::Change NamingMode::followNamings(bool anyNamed, Fallback fallback) {
  if (naming_ == Naming::kTemporaryNames) return Change::kNone;
  if (fallback != Fallback::kNone) {
    naming_ = Naming::kTemporaryNames;
    return Change::kTemporaryNames;
  }
  if (naming_ == Naming::kFirstWhole && anyNamed) {
    naming_ = Naming::kWhenWhole;
    return Change::kWhenWhole;
  }
  return Change::kNone;
}

bool NamingMode::takesAnonymous(std::optional<Outcome> created) {
  if (!created || (*created != Outcome::kOk && naming_ == Naming::kUntried)) {
    naming_ = Naming::kTemporaryNames;
    return false;
  }
  if (naming_ == Naming::kUntried) naming_ = Naming::kFirstWhole;
  return true;
}

}  // namespace chordsiphonator
