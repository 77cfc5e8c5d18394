// A FUSE file system over a folder of the host that takes only half of every write (at least
// one byte), as some FUSE file systems do: a writer must go on with the rest, however many
// short writes it meets. It has no anonymous files and no links. With --delay-us=N each write
// takes N microseconds more, as on a slow disk; with --eio-at=N every read of a file that takes
// in its byte N fails with EIO, as on a damaged disk.
//
//   half_writes_fs BACKING_FOLDER MOUNT_POINT [--delay-us=N] [--eio-at=N] [FUSE OPTIONS...]

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string backing;                 // the folder the file system shows
std::chrono::microseconds delay{0};  // how much longer each write takes
long long failingByte = -1;          // the byte no read may take in; -1: none

std::string pathOf(const char* path) { return backing + path; }

int failure() { return -errno; }

int getattr(const char* path, struct stat* status, fuse_file_info*) {
  return ::lstat(pathOf(path).c_str(), status) == 0 ? 0 : failure();
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* folder = ::opendir(pathOf(path).c_str());
  if (folder == nullptr) return failure();
  while (const dirent* entry = ::readdir(folder)) {
    fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  ::closedir(folder);
  return 0;
}

int makeFolder(const char* path, mode_t mode) {
  return ::mkdir(pathOf(path).c_str(), mode) == 0 ? 0 : failure();
}

int removeName(const char* path) { return ::unlink(pathOf(path).c_str()) == 0 ? 0 : failure(); }

// A rename that replaces the name in one step, as the backing file system's does.
int renameName(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  return ::rename(pathOf(from).c_str(), pathOf(to).c_str()) == 0 ? 0 : failure();
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
  const int fd = ::open(pathOf(path).c_str(), file->flags, mode);
  if (fd < 0) return failure();
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  const int fd = ::open(pathOf(path).c_str(), file->flags);
  if (fd < 0) return failure();
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  if (failingByte >= offset && failingByte - offset < static_cast<long long>(size)) return -EIO;
  const ssize_t count = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  return count < 0 ? failure() : static_cast<int>(count);
}

// Half of what it is given, at least a byte.
int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  const size_t taken = size > 1 ? size / 2 : size;
  const ssize_t count = ::pwrite(static_cast<int>(file->fh), buffer, taken, offset);
  return count < 0 ? failure() : static_cast<int>(count);
}

int truncate(const char* path, off_t size, fuse_file_info* file) {
  const int result = file != nullptr ? ::ftruncate(static_cast<int>(file->fh), size)
                                     : ::truncate(pathOf(path).c_str(), size);
  return result == 0 ? 0 : failure();
}

int release(const char*, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: half_writes_fs BACKING_FOLDER MOUNT_POINT [--delay-us=N] "
                 "[--eio-at=N] [FUSE OPTIONS...]\n");
    return 2;
  }
  backing = argv[1];
  fuse_operations operations{};
  operations.getattr = getattr;
  operations.readdir = readdir;
  operations.mkdir = makeFolder;
  operations.unlink = removeName;
  operations.rename = renameName;
  operations.create = create;
  operations.open = open;
  operations.read = read;
  operations.write = write;
  operations.truncate = truncate;
  operations.release = release;
  // FUSE's own arguments: the program's name, the mount point and the options after it.
  std::vector<char*> arguments = {argv[0]};
  for (int i = 2; i < argc; ++i) {
    constexpr std::string_view kDelay = "--delay-us=", kFailing = "--eio-at=";
    if (std::string_view(argv[i]).starts_with(kDelay)) {
      delay = std::chrono::microseconds(std::atol(argv[i] + kDelay.size()));
    } else if (std::string_view(argv[i]).starts_with(kFailing)) {
      failingByte = std::atoll(argv[i] + kFailing.size());
    } else {
      arguments.push_back(argv[i]);
    }
  }
  return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
