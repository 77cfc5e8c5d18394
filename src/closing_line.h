#ifndef CHORDSIPHONATOR_CLOSING_LINE_H_
#define CHORDSIPHONATOR_CLOSING_LINE_H_

#include <string_view>

#include "outcome.h"

namespace chordsiphonator {

/// The exit statuses of a run.
enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1 };

/// How a run that ended with an outcome closes: its last line, the status it exits with, and
/// the reason standard error gives where the system gave none.
struct Ending {
  std::string_view line;
  ExitStatus status;
  std::string_view unexplained;
};

/// The one place that decides how a run that ended with `outcome` closes.
constexpr Ending endingOf(Outcome outcome) {
  switch (outcome.kind()) {
    case Outcome::kOk:
      return {"Done!", kExitSuccess, ""};
    case Outcome::kNoArchive:
      return {"No MUSIC.RES found. Terminating...", kExitFailure, "not a regular file"};
    case Outcome::kCannotCreate:
      return {"Destination file can not be created. Terminating...", kExitFailure,
              "leads to the archive itself"};
    case Outcome::kCannotWrite:
      return {"Destination file can not be written. Terminating...", kExitFailure,
              "the system took none of the bytes"};
    case Outcome::kCannotRead:
      return {"MUSIC.RES can not be read. Terminating...", kExitFailure, "unexpected end of file"};
  }
  return {"", kExitFailure, ""};
}

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_CLOSING_LINE_H_
