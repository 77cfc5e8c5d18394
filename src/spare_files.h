#ifndef CHORDSIPHONATOR_SPARE_FILES_H_
#define CHORDSIPHONATOR_SPARE_FILES_H_

#include <condition_variable>
#include <vector>

#include "mutex.h"
#include "track_file.h"
#include "track_files.h"

namespace chordsiphonator {

/// Anonymous files made ahead for the next tracks: with tracks of a few kilobytes, making a file
/// costs as much as writing it, and idle writers make them while the scan goes on. Those left
/// when it goes vanish. Safe from several threads.
class SpareFiles {
 public:
  /// Spares made in `files`; none until `makeAhead` asks for some.
  explicit SpareFiles(TrackFiles& files);
  ~SpareFiles();
  SpareFiles(const SpareFiles&) = delete;
  SpareFiles& operator=(const SpareFiles&) = delete;

  /// How many spares to have made ahead from now on; 0 discards those made (and waits for
  /// those being made).
  void makeAhead(unsigned count) EXCLUDES(mutex_);

  /// Makes one more spare where fewer than asked are made: false when none was wanted or its
  /// creation failed (which ends the making ahead: the tracks' own creations report it).
  bool makeOne() EXCLUDES(mutex_);

  /// Hands a spare over into `file`: false when none is made.
  bool take(TrackFile& file) EXCLUDES(mutex_);

 private:
  TrackFiles& files_;
  Mutex mutex_;
  std::condition_variable made_;  // a spare being made is done
  std::vector<TrackFile> ready_ GUARDED_BY(mutex_);
  unsigned wanted_ GUARDED_BY(mutex_) = 0;
  unsigned beingMade_ GUARDED_BY(mutex_) = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_SPARE_FILES_H_
