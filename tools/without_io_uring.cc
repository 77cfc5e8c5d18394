// Runs a program with io_uring refused, as an old kernel, `kernel.io_uring_disabled` or a
// container's seccomp profile refuses it: io_uring_setup fails with ENOSYS. With --submissions,
// as some profiles do, the ring is set up but io_uring_enter fails with EPERM.
//
//   without_io_uring [--submissions] PROGRAM [ARGUMENT...]

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "without_io_uring knows the system call numbers of x86-64 and AArch64 only"
#endif

int main(int argc, char** argv) {
  const bool submissions = argc > 1 && std::strcmp(argv[1], "--submissions") == 0;
  if (submissions) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_io_uring [--submissions] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const unsigned refused = submissions ? __NR_io_uring_enter : __NR_io_uring_setup;
  const unsigned error = submissions ? EPERM : ENOSYS;
  sock_filter filter[] = {
      // Another architecture's calls are not this filter's business.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refused, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("without_io_uring: seccomp");
    return 126;
  }
  ::execv(argv[1], argv + 1);
  std::perror("without_io_uring: exec");
  return 127;
}
