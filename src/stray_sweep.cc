#include "stray_sweep.h"

#include "temporary_name.h"

namespace chordsiphonator {
namespace {

// Whether the opened `entry` is a stray to remove: a regular file, not the archive under a
// second name, that no live run holds, and still the entry once taken.
bool isStray(SweptEntry& entry, const FileIdentity& archive) {
  return entry.kind() == SweptEntry::Kind::kRegularFile &&
         !(archive.known && entry.identity() == archive) && entry.takeFromLiveRuns() &&
         entry.isStillTheEntry();
}

}  // namespace

void sweepStrays(SweptFolder& folder, const FileIdentity& archive) {
  // Each entry closes before the next name is opened.
  folder.visitNames(isTemporaryName, [&folder, &archive](std::string_view name) {
    if (const std::unique_ptr<SweptEntry> entry = folder.open(name);
        entry && isStray(*entry, archive)) {
      entry->remove();
    }
  });
}

}  // namespace chordsiphonator
