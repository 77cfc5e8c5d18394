#ifndef CHORDSIPHONATOR_PATH_TEXT_H_
#define CHORDSIPHONATOR_PATH_TEXT_H_

#include <string>
#include <string_view>

namespace chordsiphonator {

/// The path of the entry `name` in `folder` with `separator` between them, as every system
/// joins one; `name` alone when `folder` is empty (the current folder). Only the joining is
/// shared: POSIX splits a path at '/' only, Windows at '/' and '\\'.
inline std::string pathIn(std::string_view folder, std::string_view name, char separator) {
  std::string path(folder);
  if (!path.empty()) path += separator;
  path.append(name);
  return path;
}

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_PATH_TEXT_H_
