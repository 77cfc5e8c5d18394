// A FUSE file system over a folder of the host that takes only half of every write (at least
// one byte), as some FUSE file systems do: a writer must go on with the rest, however many
// short writes it meets. It has no anonymous files and no links; its syncs succeed. With
// --delay-us=N each write takes N microseconds more, as on a slow disk. With --eio-at=N every
// read of a file that takes in its byte N fails with EIO, as on a damaged disk. With
// --lock-delay-ms=N the lock (flock) of a file just created takes N milliseconds, as a lock
// that comes late. With --unlinked-keep-a-link a file unlinked while another holds it open
// keeps a link count of 1, as ntfs-3g's do (libfuse counts 0). A process whose environment
// holds HALF_WRITES_FS_CLOSE_ERROR=N[:MS] meets an error at close, as on a file system that
// uploads there: the Nth close of each file it creates (a close of any of its descriptors,
// counted from 1) reports EIO, after MS milliseconds.
//
//   half_writes_fs BACKING_FOLDER MOUNT_POINT [--delay-us=N] [--eio-at=N] [--lock-delay-ms=N]
//                  [--unlinked-keep-a-link] [FUSE OPTIONS...]   (e.g. -f -s)

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string backing;                     // the folder the file system shows
std::chrono::microseconds delay{0};      // how much longer each write takes
std::chrono::milliseconds lockDelay{0};  // how much longer the lock of a new file takes
bool unlinkedKeepALink = false;          // a file unlinked while open still counts one link
long long failingByte = -1;              // the byte no read may take in; -1: none

// What the file system holds of a file it created, by its backing descriptor.
struct Created {
  int failingClose = 0;  // which close reports EIO; 0: none
  std::chrono::milliseconds closeDelay{0};
  int closes = 0;
};
std::mutex createdMutex;
std::map<std::uint64_t, Created> created;  // under createdMutex

std::string pathOf(const char* path) { return backing + path; }

int failure() { return -errno; }

// The close error the calling process asks for in its environment, if any.
Created closeErrorOfCaller() {
  constexpr std::string_view kVariable = "HALF_WRITES_FS_CLOSE_ERROR=";
  std::ifstream in("/proc/" + std::to_string(fuse_get_context()->pid) + "/environ");
  const std::string environment{std::istreambuf_iterator<char>(in), {}};
  Created file;
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry = std::string_view(environment).substr(start, end - start);
    if (entry.starts_with(kVariable)) {
      const std::string value(entry.substr(kVariable.size()));
      file.failingClose = std::atoi(value.c_str());
      if (const std::size_t colon = value.find(':'); colon != std::string::npos) {
        file.closeDelay = std::chrono::milliseconds(std::atol(value.c_str() + colon + 1));
      }
    }
    start = end + 1;
  }
  return file;
}

// By the open file where it has no path (see `init`). libfuse counts one link fewer for a file
// unlinked while open, which it keeps under a hidden name: one more makes up for it.
int getattr(const char* path, struct stat* status, fuse_file_info* file) {
  if (path == nullptr) return ::fstat(static_cast<int>(file->fh), status) == 0 ? 0 : failure();
  if (::lstat(pathOf(path).c_str(), status) != 0) return failure();
  if (unlinkedKeepALink && std::string_view(path).starts_with("/.fuse_hidden")) ++status->st_nlink;
  return 0;
}

// With late locks, the calls on an open file go without its path, so that libfuse holds no
// lock of the path while a lock waits, and an unlink of the file meanwhile goes on.
void* init(fuse_conn_info*, fuse_config* config) {
  config->nullpath_ok = lockDelay.count() > 0 ? 1 : 0;
  return nullptr;
}

// A folder opened keeps its path, which a listing without one (see `init`) lists.
int openFolder(const char* path, fuse_file_info* file) {
  file->fh = reinterpret_cast<std::uint64_t>(new std::string(pathOf(path)));
  return 0;
}

int releaseFolder(const char*, fuse_file_info* file) {
  delete reinterpret_cast<std::string*>(file->fh);
  return 0;
}

int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file,
            fuse_readdir_flags) {
  DIR* folder = ::opendir(reinterpret_cast<const std::string*>(file->fh)->c_str());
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
  const Created made = closeErrorOfCaller();
  const std::lock_guard held(createdMutex);
  created[file->fh] = made;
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

int sync(const char*, int dataOnly, fuse_file_info* file) {
  const int fd = static_cast<int>(file->fh);
  return (dataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : failure();
}

// Each close of a descriptor of the file: the one the creating process asked to fail does.
int flush(const char*, fuse_file_info* file) {
  Created failing;
  {
    const std::lock_guard held(createdMutex);
    const auto found = created.find(file->fh);
    if (found == created.end() || ++found->second.closes != found->second.failingClose) return 0;
    failing = found->second;
  }
  std::this_thread::sleep_for(failing.closeDelay);
  return -EIO;
}

// A lock of the backing file; that of a file just created comes late.
int lockLate(const char*, fuse_file_info* file, int operation) {
  bool isNew = false;
  {
    const std::lock_guard held(createdMutex);
    const auto found = created.find(file->fh);
    isNew = found != created.end() && found->second.closes == 0;
  }
  if (isNew && (operation & LOCK_UN) == 0) std::this_thread::sleep_for(lockDelay);
  return ::flock(static_cast<int>(file->fh), operation) == 0 ? 0 : failure();
}

int release(const char*, fuse_file_info* file) {
  {
    const std::lock_guard held(createdMutex);
    created.erase(file->fh);
  }
  ::close(static_cast<int>(file->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: half_writes_fs BACKING_FOLDER MOUNT_POINT [--delay-us=N] "
                 "[--eio-at=N] [--lock-delay-ms=N] [--unlinked-keep-a-link] [FUSE OPTIONS...]\n");
    return 2;
  }
  backing = argv[1];
  fuse_operations operations{};
  operations.init = init;
  operations.getattr = getattr;
  operations.opendir = openFolder;
  operations.readdir = readdir;
  operations.releasedir = releaseFolder;
  operations.mkdir = makeFolder;
  operations.unlink = removeName;
  operations.rename = renameName;
  operations.create = create;
  operations.open = open;
  operations.read = read;
  operations.write = write;
  operations.truncate = truncate;
  operations.fsync = sync;
  operations.flush = flush;
  operations.release = release;
  // FUSE's own arguments: the program's name, the mount point and the options after it.
  std::vector<char*> arguments = {argv[0]};
  for (int i = 2; i < argc; ++i) {
    constexpr std::string_view kDelay = "--delay-us=";
    constexpr std::string_view kFailing = "--eio-at=";
    constexpr std::string_view kLockDelay = "--lock-delay-ms=";
    constexpr std::string_view kLinkKept = "--unlinked-keep-a-link";
    if (std::string_view(argv[i]).starts_with(kDelay)) {
      delay = std::chrono::microseconds(std::atol(argv[i] + kDelay.size()));
    } else if (std::string_view(argv[i]).starts_with(kFailing)) {
      failingByte = std::atoll(argv[i] + kFailing.size());
    } else if (std::string_view(argv[i]).starts_with(kLockDelay)) {
      lockDelay = std::chrono::milliseconds(std::atol(argv[i] + kLockDelay.size()));
      // Locks of its own: the kernel's would not wait.
      operations.flock = lockLate;
    } else if (argv[i] == kLinkKept) {
      unlinkedKeepALink = true;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
