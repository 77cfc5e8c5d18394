// The archive on POSIX systems: mapped whole where the system allows it, with a guard that
// turns pages the file lost under the mapping into a reported loss; otherwise read block by
// block.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "archive_file.h"
#include "folders-posix.h"
#include "system_calls-posix.h"

namespace chordsiphonator::platform {
namespace {

// Makes reads and writes of `file` wait again, once its open has not.
bool clearNonBlocking(const File& file) {
  const int flags = ::fcntl(descriptor(file), F_GETFL);
  return flags >= 0 && ::fcntl(descriptor(file), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens `path` for reading when it is a regular file; otherwise sets `error` to why not (0 for
// a pipe, socket or device, which have no error of their own). O_NONBLOCK keeps the open of a
// FIFO without a writer (or of a device) from waiting; it is cleared before any read.
File openRegularForReading(const std::string& path, int& error) {
  File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.isOpen()) {
    error = errno;
    return file;
  }
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0 || !clearNonBlocking(file)) {
    error = errno;
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : 0;
    return {};
  }
  return file;
}

// The name of `name`'s letter-case variants that opens as a regular file, and the file: the
// exact name first, then the others in byte order. When none opens, the file is closed and the
// failure is the first that a name which exists met, or else the exact name's.
std::pair<File, OpenedArchive> openFirstRegularVariant(std::string_view name) {
  int error = 0;
  File file = openRegularForReading(std::string(name), error);
  OpenedArchive refused{nullptr, failure(Outcome::kNoArchive, error), std::string(name)};
  if (file.isOpen()) {
    return {std::move(file), OpenedArchive{nullptr, Outcome::kOk, std::string(name)}};
  }
  for (const std::string& variant : otherCaseVariants(name)) {
    file = openRegularForReading(variant, error);
    if (file.isOpen()) return {std::move(file), OpenedArchive{nullptr, Outcome::kOk, variant}};
    if (refused.failure.systemError() == ENOENT) {
      refused = {nullptr, failure(Outcome::kNoArchive, error), variant};
    }
  }
  return {File(), std::move(refused)};
}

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

// The whole archive mapped read-only, with a guard that turns its vanished pages into a
// reported loss rather than a crash.
class ArchiveMapping {
 public:
  ArchiveMapping() = default;
  ArchiveMapping(const ArchiveMapping&) = delete;
  ArchiveMapping& operator=(const ArchiveMapping&) = delete;
  ~ArchiveMapping() { unmap(); }

  /// Maps `size` bytes of `file`; false, with nothing mapped, when the system refuses.
  bool map(const File& file, std::uint64_t size) {
    if (size == 0 || size > std::numeric_limits<std::size_t>::max()) return false;
    if (faultGuard.taken.exchange(true)) return false;  // another archive holds the guard
    const auto length = static_cast<std::size_t>(size);
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor(file), 0);
    if (data == MAP_FAILED) {
      faultGuard.taken.store(false);
      return false;
    }
    data_ = static_cast<const std::uint8_t*>(data);
    length_ = length;
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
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

  bool isMapped() const { return data_ != nullptr; }

  /// Whether a page of the archive has vanished since it was mapped.
  bool lostPages() const { return data_ != nullptr && faultGuard.faulted.load(); }

  /// `length` bytes from `offset`, read in from the file; empty when the file no longer holds
  /// them.
  ByteView block(std::uint64_t offset, std::size_t length) {
    const std::uint8_t* start = data_ + offset;
#ifdef MADV_POPULATE_READ
    // All the block's pages in one call rather than a fault for each; the call fails instead
    // of faulting where the file has shrunk. Kernels before 5.14 do not know it.
    if (populate_ && ::madvise(const_cast<std::uint8_t*>(start), length, MADV_POPULATE_READ) != 0) {
      if (errno == EFAULT) return {};
      populate_ = errno != EINVAL;
    }
#endif
    dropBefore(offset);
    return {start, length};
  }

 private:
  // Pages this far behind the block being read are done with: letting them go keeps the
  // process's memory flat. They stay in the page cache and come back if touched again, so
  // that a write still in flight reads them either way.
  static constexpr std::uint64_t kKeptBehind = ArchiveReader::kResidentBehind;
  static constexpr std::uint64_t kDropAtOnce = std::uint64_t{4} << 20;

  void dropBefore(std::uint64_t offset) {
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

  void unmap() {
    if (data_ == nullptr) return;
    ::sigaction(SIGBUS, &faultGuard.previous, nullptr);
    faultGuard.begin.store(0);
    faultGuard.end.store(0);
    ::munmap(const_cast<std::uint8_t*>(data_), length_);
    data_ = nullptr;
    faultGuard.taken.store(false);
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::uint64_t dropped_ = 0;  // the pages before this offset have been let go
  bool populate_ = true;
};

// The archive: mapped whole where the system allows it, otherwise read block by block.
class FileArchiveReader final : public ArchiveReader {
 public:
  FileArchiveReader(File file, std::string name, const struct stat& status, ReadMethod method)
      : file_(std::move(file)),
        name_(std::move(name)),
        identity_(identityOf(status)),
        size_(S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0),
        modified_(status.st_mtim) {
    if (method == ReadMethod::kPlainReads || !mapping_.map(file_, size_)) {
      allocateBuffer();
#ifdef POSIX_FADV_SEQUENTIAL
      (void)::posix_fadvise(descriptor(file_), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
  }

  Read next() override {
    if (ended_) return *ended_;
    if (mapping_.lostPages()) return end(Outcome::kCannotRead);
    // Files that tell no size (such as those of /proc) are read to their end.
    if (size_ == 0) return readBlock(kBlockSize);
    const std::uint64_t now = currentSize();
    const std::uint64_t limit = std::min(size_, now);
    if (offset_ >= limit) return end(offset_ == size_ ? Outcome::kOk : Outcome::kCannotRead);
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, limit - offset_));
    if (!mapping_.isMapped()) return readBlock(length);
    const ByteView block = mapping_.block(offset_, length);
    if (block.empty()) return end(Outcome::kCannotRead);
    offset_ += block.size();
    return {block};
  }

  FileIdentity identity() const override { return identity_; }
  bool keepsBlocks() const override { return mapping_.isMapped(); }
  std::string_view name() const override { return name_; }
  std::uint64_t size() const override { return size_; }
  std::uint64_t bytesLost() const override {
    const std::uint64_t now = currentSize();
    return now < size_ ? size_ - now : 0;
  }
  bool changed() const override {
    // Files that tell no size (such as those of /proc) tell no change either.
    if (size_ == 0) return false;
    if (mapping_.lostPages()) return true;
    struct stat status {};
    if (::fstat(descriptor(file_), &status) != 0) return true;
    // Not the change time: a rename over the archive's name or a new mode moves it, and no
    // byte with it.
    return static_cast<std::uint64_t>(status.st_size) != size_ ||
           status.st_mtim.tv_sec != modified_.tv_sec || status.st_mtim.tv_nsec != modified_.tv_nsec;
  }

 private:
  Read end(Outcome outcome) {
    ended_ = Read{{}, outcome};
    return *ended_;
  }

  // The file's size now; 0 when the system cannot tell, which ends the read as a failure.
  std::uint64_t currentSize() const {
    struct stat status {};
    if (::fstat(descriptor(file_), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
  }

  // A buffer for plain reads: a block's size, or less where the process may not have that much
  // memory (an address-space limit); none when not even a page can be had.
  void allocateBuffer() {
    for (std::size_t size = kBlockSize; size >= kSmallestBuffer && buffer_ == nullptr; size /= 16) {
      buffer_.reset(new (std::nothrow) std::uint8_t[size]);
      bufferSize_ = buffer_ != nullptr ? size : 0;
    }
  }

  Read readBlock(std::size_t length) {
    if (buffer_ == nullptr) return end(failure(Outcome::kCannotRead, ENOMEM));
    length = std::min(length, bufferSize_);
    const ssize_t count = untilNotInterrupted([&] {
      return ::pread(descriptor(file_), buffer_.get(), length, static_cast<off_t>(offset_));
    });
    if (count < 0) return end(failure(Outcome::kCannotRead, errno));
    if (count == 0) return end(size_ == 0 ? Outcome::kOk : Outcome::kCannotRead);
    offset_ += static_cast<std::uint64_t>(count);
    return {ByteView(buffer_.get(), static_cast<std::size_t>(count))};
  }

  File file_;
  std::string name_;
  FileIdentity identity_;
  std::uint64_t size_;        // when it was opened
  struct timespec modified_;  // when it was last modified before it was opened
  std::uint64_t offset_ = 0;
  ArchiveMapping mapping_;
  static constexpr std::size_t kSmallestBuffer = std::size_t{4} << 10;
  std::unique_ptr<std::uint8_t[]> buffer_;  // for plain reads
  std::size_t bufferSize_ = 0;
  std::optional<Read> ended_;
};

}  // namespace

OpenedArchive openArchive(std::string_view name, ReadMethod method) {
  auto [file, opened] = openFirstRegularVariant(name);
  struct stat status {};
  if (!file.isOpen()) return std::move(opened);
  if (::fstat(descriptor(file), &status) != 0) {
    return {nullptr, failure(Outcome::kNoArchive, errno), std::move(opened.name)};
  }
  opened.reader = std::make_unique<FileArchiveReader>(std::move(file), opened.name, status, method);
  return std::move(opened);
}

}  // namespace chordsiphonator::platform
