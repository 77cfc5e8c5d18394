#ifndef CHORDSIPHONATOR_NAMING_MODE_H_
#define CHORDSIPHONATOR_NAMING_MODE_H_

#include <optional>

#include "outcome.h"
#include "track_files.h"

namespace chordsiphonator {

/// How a run's tracks get their names, as its first attempts decide: anonymous files named once
/// whole, where the folder has them and the system names them, or else temporary names from then
/// on. It only tells; the writer does what each change asks.
class NamingMode {
 public:
  /// The modes, in the order a run may go through them.
  enum class Naming {
    kUntried,         ///< no track created yet
    kFirstWhole,      ///< the first track is anonymous; whether it can be named is not known yet
    kWhenWhole,       ///< tracks are anonymous until they are whole
    kTemporaryNames,  ///< tracks are made under temporary names, one at a time
  };

  /// What the tracks named so far changed.
  enum class Change {
    kNone,
    kWhenWhole,       ///< the first anonymous track was named: files may be made ahead
    kTemporaryNames,  ///< a naming showed that anonymous files are not to be named
  };

  Naming naming() const { return naming_; }

  /// Whether the next track's file is first tried anonymous.
  bool triesAnonymous() const { return naming_ != Naming::kTemporaryNames; }

  /// Whether the next track is made only once every earlier one has its name: until one has
  /// been named the run does not know how names are given, and under temporary names tracks
  /// go one at a time.
  bool nextWaitsForAll() const { return naming_ != Naming::kWhenWhole; }

  /// Whether files are made ahead for the next tracks.
  bool makesFilesAhead() const { return naming_ == Naming::kWhenWhole; }

  /// Follows what the namings so far showed: whether one gave a name (`anyNamed`), and
  /// whether one asked for another way (`fallback`).
  Change followNamings(bool anyNamed, Fallback fallback);

  /// Follows an attempt at an anonymous file (none: the folder has no such files): true where
  /// the track takes its outcome, false where it is to go under a temporary name instead. The
  /// first track's attempt decides: anonymous files refused for any reason (a sandbox's
  /// filter, say) leave temporary names to try before the run gives up.
  bool takesAnonymous(std::optional<Outcome> created);

  /// From now on tracks go under temporary names.
  void useTemporaryNames() { naming_ = Naming::kTemporaryNames; }

 private:
  Naming naming_ = Naming::kUntried;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_NAMING_MODE_H_
