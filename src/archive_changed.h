#ifndef CHORDSIPHONATOR_ARCHIVE_CHANGED_H_
#define CHORDSIPHONATOR_ARCHIVE_CHANGED_H_

#include <functional>

namespace chordsiphonator {

/// Whether the archive has changed since the run opened it, asked before each track is named.
/// Any thread.
using ArchiveChanged = std::function<bool()>;

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_ARCHIVE_CHANGED_H_
