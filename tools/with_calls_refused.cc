// Runs a program with some system calls refused, as a container's seccomp profile, an old
// kernel or a file system may refuse them: each REFUSAL is CALL:ERROR, the call answered with
// that error number and not made. CALL is one of clone3 (new threads), linkat (giving a file a
// further name), tmpfile (an open with O_TMPFILE, as a file system without anonymous files),
// pwrite64 (a write at an offset), fdatasync (waiting for a file's bytes to reach the disk),
// populate (madvise's MADV_POPULATE_READ, as a kernel before it), inotify_init1 (a kernel
// without inotify), sync_file_range (starting or waiting for a file's write-back) or syncfs
// (flushing a whole file system).
//
//   with_calls_refused REFUSAL... -- PROGRAM [ARGUMENT...]
//   e.g. with_calls_refused clone3:EAGAIN linkat:EPERM -- ./chordsiphonator

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "with_calls_refused knows the system call numbers of x86-64 and AArch64 only"
#endif

namespace {

#ifdef MADV_POPULATE_READ
constexpr unsigned kPopulateRead = MADV_POPULATE_READ;
#else
constexpr unsigned kPopulateRead = 22;  // as Linux numbers it, where the headers are older
#endif

struct Call {
  std::string_view name;
  unsigned number;
  // Refused only when its third argument, masked, is `value`; a mask of 0 refuses every call.
  unsigned mask;
  unsigned value;
};

constexpr Call kCalls[] = {
    {"clone3", __NR_clone3, 0, 0},
    {"linkat", __NR_linkat, 0, 0},
    {"tmpfile", __NR_openat, O_TMPFILE, O_TMPFILE},
    {"pwrite64", __NR_pwrite64, 0, 0},
    {"fdatasync", __NR_fdatasync, 0, 0},
    {"populate", __NR_madvise, ~0u, kPopulateRead},
    {"inotify_init1", __NR_inotify_init1, 0, 0},
    {"sync_file_range", __NR_sync_file_range, 0, 0},
    {"syncfs", __NR_syncfs, 0, 0},
};

struct Error {
  std::string_view name;
  unsigned number;
};

constexpr Error kErrors[] = {{"EPERM", EPERM},   {"EAGAIN", EAGAIN}, {"ENOSYS", ENOSYS},
                             {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"EOPNOTSUPP", EOPNOTSUPP},
                             {"EINVAL", EINVAL}, {"EISDIR", EISDIR}, {"EACCES", EACCES},
                             {"EIO", EIO}};

int usage() {
  std::fprintf(stderr, "usage: with_calls_refused CALL:ERROR... -- PROGRAM [ARGUMENT...]\n");
  return 2;
}

// Appends to `filter` the test of one refusal: the call `call` answered with `error`.
void refuse(std::vector<sock_filter>& filter, const Call& call, unsigned error) {
  const sock_filter answer =
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  if (call.mask == 0) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 1));
    filter.push_back(answer);
    return;
  }
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 4));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
  filter.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, call.mask));
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.value, 0, 1));
  filter.push_back(answer);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sock_filter> filter = {
      // Another architecture's calls are not this filter's business: allowed below.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  int argument = 1;
  for (; argument < argc && std::strcmp(argv[argument], "--") != 0; ++argument) {
    const std::string_view refusal = argv[argument];
    const std::size_t colon = refusal.find(':');
    const Call* call = nullptr;
    const Error* error = nullptr;
    for (const Call& known : kCalls) {
      if (known.name == refusal.substr(0, colon)) call = &known;
    }
    for (const Error& known : kErrors) {
      if (colon != std::string_view::npos && known.name == refusal.substr(colon + 1)) {
        error = &known;
      }
    }
    if (call == nullptr || error == nullptr) return usage();
    refuse(filter, *call, error->number);
  }
  if (argument + 1 >= argc) return usage();
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("with_calls_refused: seccomp");
    return 126;
  }
  ::execv(argv[argument + 1], argv + argument + 1);
  std::perror("with_calls_refused: exec");
  return 127;
}
