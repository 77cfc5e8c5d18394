#ifndef CHORDSIPHONATOR_STRAY_SWEEP_H_
#define CHORDSIPHONATOR_STRAY_SWEEP_H_

#include <functional>
#include <memory>
#include <string_view>

#include "file_identity.h"

namespace chordsiphonator {

/// One entry of a swept folder, opened as itself (never what a link leads to) and closed when
/// it goes: what it is, and the steps by which the sweep removes it.
class SweptEntry {
 public:
  /// What an entry is, as opened by itself.
  enum class Kind : unsigned char {
    kRegularFile,
    kLink,   ///< a link itself, where the system opens one rather than what it leads to
    kOther,  ///< a folder, a FIFO, a device
  };

  /// An entry that the open found to be `kind`, the file `identity`.
  SweptEntry(Kind kind, const FileIdentity& identity) : kind_(kind), identity_(identity) {}
  SweptEntry(const SweptEntry&) = delete;
  SweptEntry& operator=(const SweptEntry&) = delete;
  virtual ~SweptEntry() = default;

  /// What the entry was when opened.
  Kind kind() const { return kind_; }

  /// The file the entry was when opened.
  const FileIdentity& identity() const { return identity_; }

  /// Takes the entry from the live runs: false when one holds it, or when the system cannot
  /// tell.
  virtual bool takeFromLiveRuns() = 0;

  /// Whether the entry still has its name, itself and not through a link.
  virtual bool isStillTheEntry() = 0;

  /// Removes the entry from the folder.
  virtual void remove() = 0;

 private:
  Kind kind_;
  FileIdentity identity_;
};

/// The folder as the sweep of strays sees it: its names, and each entry opened by name. Each
/// system has its own (`platform::sweptFolder`), the tests a double.
class SweptFolder {
 public:
  virtual ~SweptFolder() = default;

  /// Calls `visit` with the name of each entry that `wanted` takes, in no order.
  virtual void visitNames(bool (*wanted)(std::string_view),
                          const std::function<void(std::string_view)>& visit) = 0;

  /// Opens the entry `name` itself, never what a link leads to: none when it cannot be opened
  /// (gone; a link, where links are not opened; a live run's file, where the open tells).
  virtual std::unique_ptr<SweptEntry> open(std::string_view name) = 0;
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
