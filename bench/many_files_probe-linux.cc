// What this machine takes to create, write and name many files with nothing else to do: the
// archive mapped and populated up front, cut into FILES equal pieces, each piece written by one
// of THREADS threads into an anonymous file (O_TMPFILE) in FOLDER that is linked under its name
// when whole and closed; in any order, without a scan. Where the folder's file system has no
// anonymous files, each file is created under its name instead.
//
//   many_files_probe ARCHIVE FOLDER FILES THREADS
//   e.g. many_files_probe music.res probe 10000 4

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMostPerWrite = std::size_t{1} << 20;

struct Job {
  const std::uint8_t* archive;
  std::size_t size;
  std::size_t files;
  int folder;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
};

bool fail(Job& job, const char* what, const std::string& name) {
  std::fprintf(stderr, "many_files_probe: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  job.failed = true;
  return false;
}

// Writes all of `bytes` into `fd` from its start.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t count =
        ::pwrite(fd, bytes + done, std::min(size - done, kMostPerWrite), static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Creates, writes and names the file `index`, its share of the archive.
bool makeFile(Job& job, std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "file%05zu.wav", index + 1);
  const std::size_t begin = job.size * index / job.files, end = job.size * (index + 1) / job.files;
  int fd = ::openat(job.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  const bool anonymous = fd >= 0;
  if (!anonymous && (errno == EOPNOTSUPP || errno == EISDIR)) {
    fd = ::openat(job.folder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  }
  if (fd < 0) return fail(job, "cannot create", name);
  bool made = writeAll(fd, job.archive + begin, end - begin) || fail(job, "cannot write", name);
  if (made && anonymous) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    made = ::linkat(AT_FDCWD, path.c_str(), job.folder, name, AT_SYMLINK_FOLLOW) == 0 ||
           fail(job, "cannot link", name);
  }
  return (::close(fd) == 0 || fail(job, "cannot close", name)) && made;
}

void work(Job& job) {
  for (std::size_t index = job.next++; index < job.files && !job.failed; index = job.next++) {
    makeFile(job, index);
  }
}

int usage() {
  std::fprintf(stderr, "usage: many_files_probe ARCHIVE FOLDER FILES THREADS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return usage();
  const long files = std::strtol(argv[3], nullptr, 10), threads = std::strtol(argv[4], nullptr, 10);
  if (files < 1 || threads < 1) return usage();
  const int archive = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (archive < 0 || ::fstat(archive, &status) != 0 || status.st_size == 0) {
    std::perror("many_files_probe: archive");
    return 1;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, archive, 0);
  if (mapped == MAP_FAILED || (::mkdir(argv[2], 0755) != 0 && errno != EEXIST)) {
    std::perror("many_files_probe");
    return 1;
  }
  Job job{static_cast<const std::uint8_t*>(mapped), size, static_cast<std::size_t>(files),
          ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (job.folder < 0) {
    std::perror("many_files_probe: folder");
    return 1;
  }
  std::vector<std::thread> workers;
  for (long k = 0; k < threads; ++k) workers.emplace_back(work, std::ref(job));
  for (std::thread& worker : workers) worker.join();
  return job.failed ? 1 : 0;
}
