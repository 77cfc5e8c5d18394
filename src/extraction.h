#ifndef CHORDSIPHONATOR_EXTRACTION_H_
#define CHORDSIPHONATOR_EXTRACTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_identity.h"
#include "outcome.h"
#include "output_folder.h"

namespace chordsiphonator {

/// How an extraction ended: its outcome and, after a failure, the file it concerns; what it
/// did that a player may not expect.
struct Extraction {
  Outcome outcome;
  std::string file{};             ///< the path the user knows it by: the archive's, or a track's
  std::uint64_t archiveLost = 0;  ///< for a read failure, how many bytes the archive lost
  bool archiveChanged = false;    ///< for a read failure, whether the archive changed meanwhile
  /// For a failure, the failing track's path where its bytes were dropped because another file
  /// had its name; empty otherwise.
  std::string leftToAnother{};
  /// For a failure, the failing track's path where it keeps its name though the system reported
  /// an error when it was closed; empty otherwise.
  std::string mayNotBeWhole{};
  std::string archive{};                 ///< the archive's name as found, once it was opened
  FileIdentity archiveIdentity{};        ///< which file that is
  std::optional<OutputFolder> folder{};  ///< where the tracks went, once the pass began
  std::uint64_t tracks = 0;              ///< how many tracks the run started
  /// After a success, the tracks in the folder numbered beyond this run's last, in order.
  std::vector<std::string> olderTracks{};
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_EXTRACTION_H_
