#ifndef CHORDSIPHONATOR_STRAY_SWEEP_H_
#define CHORDSIPHONATOR_STRAY_SWEEP_H_

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "file_identity.h"

namespace chordsiphonator {

/// The folder as the sweep of strays sees it: its names, and the steps by which the sweep takes
/// one entry at a time in hand and removes it. Each system has its own (`platform::sweptFolder`),
/// the tests a double.
class SweptFolder {
 public:
  /// What an entry is, as opened by itself.
  enum class Kind : unsigned char {
    kRegularFile,
    kLink,   ///< a link itself, where the system opens one rather than what it leads to
    kOther,  ///< a folder, a FIFO, a device
  };

  /// What the entry in hand is.
  struct Opened {
    Kind kind = Kind::kOther;
    FileIdentity identity;
  };

  virtual ~SweptFolder() = default;

  /// Calls `visit` with the name of each entry that `wanted` takes, in no order.
  virtual void visitNames(bool (*wanted)(std::string_view),
                          const std::function<void(std::string_view)>& visit) = 0;

  /// Opens the entry `name` itself, never what a link leads to, as the entry in hand in place
  /// of any other: what it is, or none when it cannot be opened (gone; a link, where links are
  /// not opened; a live run's file, where the open tells).
  virtual std::optional<Opened> open(std::string_view name) = 0;

  /// Takes the entry in hand from the live runs: false when one holds it, or when the folder
  /// cannot tell.
  virtual bool takeFromLiveRuns() = 0;

  /// Whether the entry in hand still has its name, itself and not through a link.
  virtual bool isStillTheEntry() = 0;

  /// Removes the entry in hand from the folder.
  virtual void remove() = 0;

  /// Closes the entry in hand, if any.
  virtual void letGo() = 0;
};

/// Removes from `folder` the files that runs left under temporary names (`isTemporaryName`)
/// and that no live run holds: regular files only, each the entry itself (never what a link
/// leads to, never one that another file took the name of meanwhile), never the file `archive`.
void sweepStrays(SweptFolder& folder, const FileIdentity& archive);

namespace platform {

/// The real folder `folder` (empty: the current folder) as the sweep sees it.
std::unique_ptr<SweptFolder> sweptFolder(std::string_view folder);

}  // namespace platform
}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_STRAY_SWEEP_H_
