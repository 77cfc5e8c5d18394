#include "stray_sweep.h"

#include "temporary_name.h"

namespace chordsiphonator {
namespace {

// Whether the entry in hand, opened as `opened`, is a stray to remove: a regular file, not the
// archive under a second name, that no live run holds, and still the entry once taken.
bool isStray(SweptFolder& folder, const SweptFolder::Opened& opened, const FileIdentity& archive) {
  return opened.kind == SweptFolder::Kind::kRegularFile &&
         !(archive.known && opened.identity == archive) && folder.takeFromLiveRuns() &&
         folder.isStillTheEntry();
}

}  // namespace

void sweepStrays(SweptFolder& folder, const FileIdentity& archive) {
  folder.visitNames(isTemporaryName, [&folder, &archive](std::string_view name) {
    if (const std::optional<SweptFolder::Opened> opened = folder.open(name);
        opened && isStray(folder, *opened, archive)) {
      folder.remove();
    }
    folder.letGo();
  });
}

}  // namespace chordsiphonator
