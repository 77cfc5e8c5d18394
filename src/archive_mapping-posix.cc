// The archive mapped whole, and the guard of its pages: a SIGBUS on a page the file lost under
// the mapping gets zeros in its place and becomes a reported loss; a page the system cannot
// read ends the block before it, with the system's reason.

#include "archive_mapping-posix.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <new>

#include "archive_reader.h"
#include "system_calls-posix.h"

namespace chordsiphonator::platform {
namespace {

// The one mapped archive whose vanished pages a SIGBUS may stand for. A signal handler reaches
// nothing but globals; `ArchiveMapping` sets it up and takes it down, one at a time.
struct FaultGuard {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};  // rounded up to whole pages
  std::atomic<std::uintptr_t> pageSize{0};
  std::atomic<bool> faulted{false};
  struct sigaction previous {};
};
FaultGuard faultGuard;

void onBusError(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t end = faultGuard.end.load();
  if (address >= faultGuard.begin.load() && address < end) {
    // The archive shrank under its mapping. Zeros stand in for the rest of it so that the
    // access can complete; the reader reports the loss at its next read.
    const std::uintptr_t page = address & ~(faultGuard.pageSize.load() - 1);
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      faultGuard.faulted.store(true);
      return;
    }
  }
  // Not the archive's: with the handling as it was before, returning repeats the access and
  // the fault takes its usual course (a crash, or the sanitizer's report).
  ::sigaction(SIGBUS, &faultGuard.previous, nullptr);
}

// Pages this far behind the block being read are done with: letting them go keeps the
// process's memory flat. They stay in the page cache and come back if touched again, so that
// a write still in flight reads them either way.
constexpr std::uint64_t kKeptBehind = ArchiveReader::kResidentBehind;
constexpr std::uint64_t kDropAtOnce = std::uint64_t{4} << 20;

}  // namespace

ArchiveMapping::~ArchiveMapping() { unmap(); }

bool ArchiveMapping::map(const File& file, std::uint64_t size) {
  if (size == 0 || size > std::numeric_limits<std::size_t>::max()) return false;
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  page_.reset(new (std::nothrow) std::uint8_t[pageSize]);
  if (page_ == nullptr) return false;
  if (faultGuard.taken.exchange(true)) return false;  // another archive holds the guard
  const auto length = static_cast<std::size_t>(size);
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor(file), 0);
  if (data == MAP_FAILED) {
    faultGuard.taken.store(false);
    return false;
  }
  data_ = static_cast<const std::uint8_t*>(data);
  length_ = length;
  descriptor_ = descriptor(file);
  pageSize_ = pageSize;
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);
  faultGuard.pageSize.store(pageSize);
  faultGuard.begin.store(begin);
  faultGuard.end.store((begin + length + pageSize - 1) & ~(pageSize - 1));
  faultGuard.faulted.store(false);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &faultGuard.previous);
  return true;
}

bool ArchiveMapping::lostPages() const { return data_ != nullptr && faultGuard.faulted.load(); }

ByteView ArchiveMapping::block(std::uint64_t offset, std::size_t length) {
  const std::uint8_t* start = data_ + offset;
  const std::size_t readable = readableLength(start, length);
  if (readable < length) {
    readError_ = errorOfPage(start + readable);
    // A page the file no longer holds is a loss, which the reader reports as such.
    if (readError_ == 0) return {};
    // The zeros in place of the unread pages are never handed out: no page was lost.
    faultGuard.faulted.store(false);
  }
  dropBefore(offset);
  return {start, readable};
}

// How many of the `length` bytes from `start` could be read in: all, or those before the first
// page that could not.
std::size_t ArchiveMapping::readableLength(const std::uint8_t* start, std::size_t length) {
#ifdef MADV_POPULATE_READ
  // All the block's pages in one call rather than a fault for each; the call fails instead of
  // faulting where a page cannot be read. Kernels before 5.14 do not know it.
  if (populate_) {
    if (::madvise(const_cast<std::uint8_t*>(start), length, MADV_POPULATE_READ) == 0) {
      return length;
    }
    if (errno == EFAULT) return populatedLength(start, length);
    populate_ = errno != EINVAL;
  }
#endif
  return touchedLength(start, length);
}

// The first page of the block that cannot be populated, found one page at a time.
std::size_t ArchiveMapping::populatedLength(const std::uint8_t* start, std::size_t length) const {
#ifdef MADV_POPULATE_READ
  for (std::size_t done = 0; done < length; done += pageSize_) {
    if (::madvise(const_cast<std::uint8_t*>(start + done), std::min(pageSize_, length - done),
                  MADV_POPULATE_READ) != 0) {
      return done;
    }
  }
#endif
  return length;
}

// The first page of the block whose first byte faults, touched one page at a time; the guard
// puts zeros in its place, so that the touch completes.
std::size_t ArchiveMapping::touchedLength(const std::uint8_t* start, std::size_t length) const {
  for (std::size_t done = 0; done < length; done += pageSize_) {
    (void)*static_cast<const volatile std::uint8_t*>(start + done);
    if (faultGuard.faulted.load()) return done;
  }
  return length;
}

// Why the page at `page` cannot be read, as a plain read of it tells; 0 where it can, or the
// file ends before it.
int ArchiveMapping::errorOfPage(const std::uint8_t* page) {
  const ssize_t count = untilNotInterrupted([&] {
    return ::pread(descriptor_, page_.get(), pageSize_, static_cast<off_t>(page - data_));
  });
  return count < 0 ? errno : 0;
}

void ArchiveMapping::dropBefore(std::uint64_t offset) {
#ifdef MADV_DONTNEED
  if (offset < dropped_ + kKeptBehind + kDropAtOnce) return;
  const std::uint64_t until = offset - kKeptBehind;
  (void)::madvise(const_cast<std::uint8_t*>(data_ + dropped_),
                  static_cast<std::size_t>(until - dropped_), MADV_DONTNEED);
  dropped_ = until;
#else
  (void)offset;
#endif
}

void ArchiveMapping::unmap() {
  if (data_ == nullptr) return;
  ::sigaction(SIGBUS, &faultGuard.previous, nullptr);
  faultGuard.begin.store(0);
  faultGuard.end.store(0);
  ::munmap(const_cast<std::uint8_t*>(data_), length_);
  data_ = nullptr;
  faultGuard.taken.store(false);
}

}  // namespace chordsiphonator::platform
