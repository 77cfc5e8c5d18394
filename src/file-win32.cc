// The system's open files on Windows: handles.

#include "file.h"
#include "system_calls-win32.h"
#include "system_error.h"

namespace chordsiphonator::platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::CloseHandle(handleOf(*this));
    native_ = other.release();
  }
  return *this;
}

File::~File() {
  if (isOpen()) ::CloseHandle(handleOf(*this));
}

Outcome File::close() noexcept {
  return ::CloseHandle(reinterpret_cast<HANDLE>(release()))
             ? Outcome::kOk
             : failure(Outcome::kCannotWrite, static_cast<int>(::GetLastError()));
}

}  // namespace chordsiphonator::platform
