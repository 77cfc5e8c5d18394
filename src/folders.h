#ifndef CHORDSIPHONATOR_FOLDERS_H_
#define CHORDSIPHONATOR_FOLDERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "output_folder.h"

namespace chordsiphonator::platform {

/// The path of `name` in `folder` (empty: the current folder) as the user sees it.
std::string displayPath(std::string_view folder, std::string_view name);

/// Makes sure a folder `name` exists in the current folder, using one whose name differs only
/// in ASCII case if there is one: its path, or, when it cannot be made or entered, an empty
/// path (the current folder) and why.
OutputFolder prepareOutputFolder(std::string_view name);

/// The names of the entries in `folder` (empty: the current folder), in no order; none when it
/// cannot be read.
std::vector<std::string> namesIn(std::string_view folder);

/// Whether the system takes names that differ only in ASCII letter case for one name.
bool namesIgnoreCase();

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_FOLDERS_H_
