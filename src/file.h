#ifndef CHORDSIPHONATOR_FILE_H_
#define CHORDSIPHONATOR_FILE_H_

#include <cstdint>

#include "outcome.h"

namespace chordsiphonator::platform {

/// An open file of the system, closed when the object goes.
class File {
 public:
  /// A POSIX descriptor or a Windows handle, as an integer.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  File() = default;
  explicit File(Native native) : native_(native) {}
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept;
  ~File();

  bool isOpen() const { return native_ != kNone; }
  Native native() const { return native_; }

  /// Closes the file: `kCannotWrite` when the system reports that its data did not all arrive.
  [[nodiscard]] Outcome close() noexcept;

  /// Gives the file up without closing it.
  Native release() noexcept {
    Native native = native_;
    native_ = kNone;
    return native;
  }

 private:
  Native native_ = kNone;
};

}  // namespace chordsiphonator::platform

#endif  // CHORDSIPHONATOR_FILE_H_
