// A library preloaded into the tool that logs the calls by which it puts tracks on the disk and
// names them, a line each, in the order they return, to the file CHORDSIPHONATOR_CALL_LOG names:
// "fdatasync", "fsync", "write" and "wait" (sync_file_range starting a write-back, or waiting
// for one), "rename" (rename, renameat2) and "linkat"; "!" after a call that failed.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Appends `call` to the log, the caller's errno kept.
void logCall(const char* call, int result) {
  const int saved = errno;
  if (const char* path = std::getenv("CHORDSIPHONATOR_CALL_LOG")) {
    const std::string line = std::string(call) + (result != 0 ? "!\n" : "\n");
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      (void)::close(fd);
    }
  }
  errno = saved;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  const int result = real(fd);
  logCall("fdatasync", result);
  return result;
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  const int result = real(fd);
  logCall("fsync", result);
  return result;
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  static const auto real = next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  const int result = real(fd, offset, count, flags);
  logCall((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 ? "wait" : "write", result);
  return result;
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  const int result = real(from, to);
  logCall("rename", result);
  return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  static const auto real =
      next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const int result = real(fromFolder, from, toFolder, to, flags);
  logCall("rename", result);
  return result;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  const int result = real(fromFolder, from, toFolder, to, flags);
  logCall("linkat", result);
  return result;
}

}  // extern "C"
