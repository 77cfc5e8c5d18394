/*
 * Holds one Win32 handle as its sole owner and closes it on destruction, unless release() has
 * given it up first.
 */
#ifndef CHORDSIPHONATOR_TESTS_OWNED_HANDLE_WIN32_H_
#define CHORDSIPHONATOR_TESTS_OWNED_HANDLE_WIN32_H_

#include <windows.h>

#include <utility>

namespace chordsiphonator::testing {

/// Closes a Windows handle when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  // CreateFile reports failure with INVALID_HANDLE_VALUE and CreateEvent with null, so both count
  // as nothing to close.
  bool isOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (isOpen()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_OWNED_HANDLE_WIN32_H_
