#ifndef CHORDSIPHONATOR_ARCHIVE_FILE_H_
#define CHORDSIPHONATOR_ARCHIVE_FILE_H_

#include <string_view>

#include "archive_reader.h"

namespace chordsiphonator::platform {

/// How an archive is read: mapped into memory where the system allows it, or always with plain
/// reads (which give the same bytes; mapping is only faster).
enum class ReadMethod { kMapWherePossible, kPlainReads };

/// Opens the regular file `name` in the current folder as the archive: the exact name first,
/// then (where names differ in letter case) those equal to it ignoring ASCII case, in byte
/// order, until one opens. A pipe, socket or device is passed over without waiting. Without a
/// reader when none opens: `kNoArchive`, with the reason of the first name tried that exists,
/// or of `name` itself.
OpenedArchive openArchive(std::string_view name, ReadMethod method = ReadMethod::kMapWherePossible);

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_ARCHIVE_FILE_H_
