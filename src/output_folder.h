#ifndef CHORDSIPHONATOR_OUTPUT_FOLDER_H_
#define CHORDSIPHONATOR_OUTPUT_FOLDER_H_

#include <string>

namespace chordsiphonator {

/// Where a run's tracks go: into the output folder, or, when it cannot be used, beside the
/// archive, and then why.
struct OutputFolder {
  std::string path;     ///< the folder's path; empty: the current folder, beside the archive
  bool isFile = false;  ///< a file that is no folder has the folder's name
  int error = 0;        ///< else the system's reason it could not be made or entered; 0: none
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_OUTPUT_FOLDER_H_
