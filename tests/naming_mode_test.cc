#include "naming_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chordsiphonator {
namespace {

using Naming = NamingMode::Naming;

// What a run meets, in turn.
enum class Event {
  kAnonymousMade,     // an anonymous file was made
  kAnonymousRefused,  // its creation failed
  kNoAnonymous,       // the folder has no anonymous files
  kNothingNamed,      // the tracks so far gave no name yet
  kNamed,             // a track was named
  kNamedByCopy,       // a track was named by a copy into a temporary file
};

struct ModeCase {
  const char* what;
  std::vector<Event> events;
  Naming naming;    // after them
  bool lastAnswer;  // to an attempt: whether the track takes it; to namings: whether it changed
};

// Feeds `event` to `mode`: what it answered.
bool feed(NamingMode& mode, Event event) {
  switch (event) {
    case Event::kAnonymousMade:
      return mode.takesAnonymous(Outcome::kOk);
    case Event::kAnonymousRefused:
      return mode.takesAnonymous(Outcome::kCannotCreate);
    case Event::kNoAnonymous:
      return mode.takesAnonymous(std::nullopt);
    case Event::kNothingNamed:
      return mode.followNamings(false, Fallback::kNone) != NamingMode::Change::kNone;
    case Event::kNamed:
      return mode.followNamings(true, Fallback::kNone) != NamingMode::Change::kNone;
    case Event::kNamedByCopy:
      return mode.followNamings(true, Fallback::kNamedByCopy) != NamingMode::Change::kNone;
  }
  return false;
}

using E = Event;

std::vector<ModeCase> modeCases() {
  return {
      {"first_made", {E::kAnonymousMade}, Naming::kFirstWhole, true},
      {"first_not_named_yet", {E::kAnonymousMade, E::kNothingNamed}, Naming::kFirstWhole, false},
      {"first_named", {E::kAnonymousMade, E::kNamed}, Naming::kWhenWhole, true},
      // The first track's attempt decides: a refusal leaves temporary names to try.
      {"first_refused", {E::kAnonymousRefused}, Naming::kTemporaryNames, false},
      {"first_without_any", {E::kNoAnonymous}, Naming::kTemporaryNames, false},
      // A later track's refused creation is that track's failure.
      {"later_refused",
       {E::kAnonymousMade, E::kNamed, E::kAnonymousRefused},
       Naming::kWhenWhole,
       true},
      {"refused_before_the_first_is_named",
       {E::kAnonymousMade, E::kAnonymousRefused},
       Naming::kFirstWhole,
       true},
      {"later_without_any",
       {E::kAnonymousMade, E::kNamed, E::kNoAnonymous},
       Naming::kTemporaryNames,
       false},
      {"first_named_by_copy", {E::kAnonymousMade, E::kNamedByCopy}, Naming::kTemporaryNames, true},
      {"later_named_by_copy",
       {E::kAnonymousMade, E::kNamed, E::kNamedByCopy},
       Naming::kTemporaryNames,
       true},
      // Temporary names stay.
      {"temporary_names_stay",
       {E::kNoAnonymous, E::kNamed, E::kNamedByCopy},
       Naming::kTemporaryNames,
       false},
  };
}

class NamingModeTest : public ::testing::TestWithParam<ModeCase> {};

// Anonymous files until a track is refused one at the start, the folder has none, or a naming
// shows they are not named; tracks wait for every earlier one until the first is named.
TEST_P(NamingModeTest, GoesWhereTheRunsAttemptsLead) {
  const ModeCase& c = GetParam();
  NamingMode mode;
  EXPECT_EQ(mode.naming(), Naming::kUntried);
  bool answer = false;
  for (const Event event : c.events) answer = feed(mode, event);
  EXPECT_EQ(mode.naming(), c.naming);
  EXPECT_EQ(answer, c.lastAnswer);
  EXPECT_EQ(mode.triesAnonymous(), c.naming != Naming::kTemporaryNames);
  EXPECT_EQ(mode.nextWaitsForAll(), c.naming != Naming::kWhenWhole);
  EXPECT_EQ(mode.makesFilesAhead(), c.naming == Naming::kWhenWhole);
}

INSTANTIATE_TEST_SUITE_P(Attempts, NamingModeTest, ::testing::ValuesIn(modeCases()),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
