// The platform layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cp437.h"
#include "platform.h"
#include "temporary_name.h"

namespace chordsiphonator::platform {
namespace {

int descriptor(const File& file) { return static_cast<int>(file.native()); }

// A call that a signal interrupted before it did anything is made again, this many times in a
// row at most: a system that interrupts it every time (a seccomp profile answering EINTR) gets
// the failure instead of a loop without end.
constexpr int kMostInterruptions = 100;

// `call()`, made again while it fails with EINTR, as far as `kMostInterruptions` allows.
template <typename Call>
auto untilNotInterrupted(Call call) {
  auto result = call();
  for (int again = 0; result < 0 && errno == EINTR && again < kMostInterruptions; ++again) {
    result = call();
  }
  return result;
}

// Hands all of `bytes` to `write` (a write or pwrite call taking a pointer, a count and how
// far it has come) until all are taken, counting in `done` how many were.
template <typename Write>
Outcome writeInCalls(ByteView bytes, std::size_t& done, Write write) {
  done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        untilNotInterrupted([&] { return write(bytes.data() + done, bytes.size() - done, done); });
    if (written < 0) return failure(Outcome::kCannotWrite, errno);
    if (written == 0) return Outcome::kCannotWrite;
    done += static_cast<std::size_t>(written);
  }
  return Outcome::kOk;
}

Outcome writeFully(int fd, ByteView bytes) {
  std::size_t done = 0;
  return writeInCalls(bytes, done, [fd](const std::uint8_t* data, std::size_t size, std::size_t) {
    return ::write(fd, data, size);
  });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether the system's error `error` says that this user may not change a folder: a
// permission, or a file system mounted read-only.
bool isRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The output folder that cannot be made or entered for the system's error `error`: the tracks
// go to the current folder.
OutputFolder unusableFolder(int error) { return {{}, false, error, isRefusal(error)}; }

// The entries of the current folder other than `name` that equal it ignoring ASCII case, in
// byte order.
std::vector<std::string> otherCaseVariants(std::string_view name) {
  std::vector<std::string> variants;
  DIR* folder = ::opendir(".");
  if (folder == nullptr) return variants;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view candidate = entry->d_name;
    if (candidate != name && equalIgnoringAsciiCase(candidate, name)) {
      variants.emplace_back(candidate);
    }
  }
  ::closedir(folder);
  std::sort(variants.begin(), variants.end());
  return variants;
}

// The first of the current folder's entries that equal `name` ignoring ASCII case and are
// folders, in byte order; empty when there is none.
std::string findFolderIgnoringCase(std::string_view name) {
  for (std::string& variant : otherCaseVariants(name)) {
    if (isDirectory(variant)) return std::move(variant);
  }
  return {};
}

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

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          true};
}

// Writes `folder`/`name` (just `name` when `folder` is empty) into `path` with a terminating
// NUL; false when it does not fit.
bool joinPath(std::string_view folder, std::string_view name, std::array<char, PATH_MAX>& path) {
  if (folder.size() + 1 + name.size() >= path.size()) return false;
  // memcpy, whose checked form (_FORTIFY_SOURCE) also knows the buffer's size.
  char* end = path.data();
  if (!folder.empty()) {
    std::memcpy(end, folder.data(), folder.size());
    end += folder.size();
    *end++ = '/';
  }
  std::memcpy(end, name.data(), name.size());
  end[name.size()] = '\0';
  return true;
}

// Whether the entry `path` leads to the archive, by a link or as a second name of it: the run
// would otherwise take the archive's name away under the player.
bool leadsToArchive(const char* path, const FileIdentity& archive) {
  struct stat status {};
  return archive.known && ::stat(path, &status) == 0 && identityOf(status) == archive;
}

// Links the anonymous file `fd` under `path`: by the descriptor itself where the process may
// (AT_EMPTY_PATH needs a privilege on older kernels), otherwise through /proc.
// 0, or the error of the last attempt (EEXIST: the name is taken).
int linkAnonymous(int fd, const char* path) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
#endif
  std::array<char, 32> link;
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, link.data(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Opens `path` as a new file for writing; never one that exists, nor through a link.
File openNew(const char* path) {
  return File(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

// The path of this process's temporary name for the track `name` in `folder`.
bool joinTemporaryPath(std::string_view folder, std::string_view name,
                       std::array<char, PATH_MAX>& path) {
  return joinPath(folder, temporaryName(name, processId()), path);
}

// Closes `file`, which has the name `path`: a close that reports lost bytes takes the name away
// again, so that it never holds a track that may not be whole.
Outcome closeNamed(File& file, const char* path) {
  const Outcome closed = file.close();
  if (closed != Outcome::kOk) (void)::unlink(path);
  return closed;
}

// Closes the track `file`, under the temporary name `temporary`, and renames it over `path` in
// one step; on any failure the temporary name goes and `path` keeps what it had.
Outcome closeAndRename(File& file, const char* temporary, const char* path,
                       const FileIdentity& archive) {
  if (const Outcome closed = closeNamed(file, temporary); closed != Outcome::kOk) return closed;
  if (leadsToArchive(path, archive)) {
    (void)::unlink(temporary);
    return Outcome::kCannotCreate;
  }
  if (::rename(temporary, path) != 0) {
    const int error = errno;
    (void)::unlink(temporary);
    return failure(Outcome::kCannotCreate, error);
  }
  return Outcome::kOk;
}

// Copies the first `size` bytes of `from` into `to`, both at offset 0.
Outcome copyBytes(const File& from, const File& to, std::uint64_t size) {
  std::array<std::uint8_t, 64 << 10> buffer;
  for (std::uint64_t offset = 0; offset < size;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    const ssize_t count = untilNotInterrupted([&] {
      return ::pread(descriptor(from), buffer.data(), wanted, static_cast<off_t>(offset));
    });
    if (count <= 0) return failure(Outcome::kCannotWrite, count < 0 ? errno : EIO);
    std::size_t landed = 0;
    const Outcome written =
        writeAt(to, ByteView(buffer.data(), static_cast<std::size_t>(count)), offset, landed);
    if (written != Outcome::kOk) return written;
    offset += static_cast<std::uint64_t>(count);
  }
  return Outcome::kOk;
}

// The locale name the C library takes the character type from: the first non-empty of
// LC_ALL, LC_CTYPE and LANG; empty for the default "C" locale.
std::string_view characterTypeLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Whether the locale's name gives UTF-8 as its code set ("de_AT.UTF-8", "C.utf8", or a code
// set alone, "UTF-8", as macOS sets LC_CTYPE), compared as the C library normalises code sets:
// letters and digits only, ignoring case. The name alone decides, so a UTF-8 locale that is
// not installed still gets a UTF-8 frame.
bool localeIsUtf8() {
  std::string_view name = characterTypeLocale();
  const std::size_t dot = name.find('.');
  const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
  name = name.substr(start, name.find('@', start) - start);
  std::string codeSet;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) codeSet += asciiLower(c);
  }
  return codeSet == "utf8";
}

// Standard output or error, with the frame characters in UTF-8 when the user's locale is
// UTF-8. Each text goes out as it is written.
class StandardStream final : public Console {
 public:
  explicit StandardStream(int fd) : fd_(fd), utf8_(localeIsUtf8()) {}

  void write(std::string_view text) override {
    std::string utf8;
    if (utf8_) {
      appendCp437AsUtf8(text, utf8);
      text = utf8;
    }
    (void)writeFully(fd_,
                     ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

 private:
  int fd_;
  bool utf8_;
};

// The one mapped archive whose vanished pages a SIGBUS may stand for. A signal handler reaches
// nothing but globals; `ArchiveMapping` sets it up and takes it down, one at a time.
struct FaultGuard {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};  // rounded up to whole pages
  std::atomic<std::uintptr_t> pageSize{0};
  std::atomic<bool> faulted{false};
  std::atomic<std::uintptr_t> firstLostPage{0};  // the first page zeros stand in for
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
      if (!faultGuard.faulted.exchange(true)) faultGuard.firstLostPage.store(page);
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

  /// Where `bytes` start in the mapping; none when they are not the mapping's.
  std::optional<std::uint64_t> offsetOf(ByteView bytes) const {
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    if (data_ == nullptr || at < begin || at >= begin + length_) return std::nullopt;
    return at - begin;
  }

  /// Whether a page of the archive has vanished since it was mapped.
  bool lostPages() const { return data_ != nullptr && faultGuard.faulted.load(); }

  /// Where the zeros that stand in for vanished pages start, from the mapping's start: at the
  /// first such page, or at the file's end where that lies in the page before it (the rest of
  /// that page reads as zeros too); none when no page has vanished.
  std::optional<std::uint64_t> zerosFrom(std::uint64_t sizeNow) const {
    if (!lostPages()) return std::nullopt;
    const std::uint64_t page =
        faultGuard.firstLostPage.load() - reinterpret_cast<std::uintptr_t>(data_);
    const std::uint64_t pageSize = faultGuard.pageSize.load();
    return sizeNow < page && sizeNow + pageSize > page ? sizeNow : page;
  }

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
        size_(S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0) {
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
  std::uint64_t genuineBytes() const override {
    return std::min(offset_, mapping_.zerosFrom(currentSize()).value_or(offset_));
  }
  std::size_t stillHeld(ByteView bytes) const override {
    const std::optional<std::uint64_t> start = mapping_.offsetOf(bytes);
    if (!start) return bytes.size();
    const std::uint64_t now = currentSize();
    const std::uint64_t held = std::min(now, mapping_.zerosFrom(now).value_or(now));
    return held <= *start
               ? 0
               : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), held - *start));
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
  std::uint64_t size_;  // when it was opened
  std::uint64_t offset_ = 0;
  ArchiveMapping mapping_;
  static constexpr std::size_t kSmallestBuffer = std::size_t{4} << 10;
  std::unique_ptr<std::uint8_t[]> buffer_;  // for plain reads
  std::size_t bufferSize_ = 0;
  std::optional<Read> ended_;
};

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::close(descriptor(*this));
    native_ = other.release();
  }
  return *this;
}

File::~File() {
  if (isOpen()) ::close(descriptor(*this));
}

Outcome File::close() {
  return ::close(static_cast<int>(release())) == 0 ? Outcome::kOk
                                                   : failure(Outcome::kCannotWrite, errno);
}

Outcome failure(Outcome::Kind kind, int error) {
  // A write whose bytes the kernel could not read: they lie in a mapping of an archive that
  // shrank since, as nothing else the tool writes can fault.
  if (kind == Outcome::kCannotWrite && error == EFAULT) kind = Outcome::kCannotRead;
  return {kind, error};
}

int outOfMemoryError() { return ENOMEM; }

// The C library's words; the tool never sets a locale, so they are its "C" locale's, in ASCII.
std::string describeError(int error) { return std::strerror(error); }

std::string displayPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty()) path += '/';
  path.append(name);
  return path;
}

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

OutputFolder prepareOutputFolder(std::string_view name) {
  std::string folder(name);
  if (!isDirectory(folder)) {
    std::string other = findFolderIgnoringCase(name);
    if (!other.empty()) {
      folder = std::move(other);
    } else if (::mkdir(folder.c_str(), 0777) != 0) {
      const int error = errno;
      // Another program may have made it meanwhile; a name that something other than a folder
      // has tells more than "File exists".
      if (!isDirectory(folder)) {
        return error == EEXIST ? OutputFolder{{}, true} : unusableFolder(error);
      }
    }
  }
  if (::access(folder.c_str(), X_OK) != 0) return unusableFolder(errno);
  return {std::move(folder)};
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

std::vector<std::string> namesIn(std::string_view folder) {
  std::vector<std::string> names;
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  DIR* entries = ::opendir(path.c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
  ::closedir(entries);
  return names;
}

bool namesIgnoreCase() { return false; }

std::optional<Outcome> createAnonymousFile(std::string_view folder, File& created) {
#ifdef O_TMPFILE
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  File file(::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (file.isOpen()) {
    created = std::move(file);
    return Outcome::kOk;
  }
  // How a file system without such files answers, and a kernel from before them (which takes
  // O_TMPFILE for a plain open of the folder).
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
    return std::nullopt;
  }
  return failure(Outcome::kCannotCreate, errno);
#else
  (void)folder;
  (void)created;
  return std::nullopt;
#endif
}

Outcome createTemporaryFile(std::string_view folder, std::string_view name, File& created) {
  std::array<char, PATH_MAX> path;
  if (!joinTemporaryPath(folder, name, path)) return failure(Outcome::kCannotCreate, ENAMETOOLONG);
  File file = openNew(path.data());
  if (!file.isOpen() && errno == EEXIST) {
    // A stray of this very name, from an earlier process of the same number: removed, never
    // written through.
    if (::unlink(path.data()) != 0) return failure(Outcome::kCannotCreate, errno);
    file = openNew(path.data());
  }
  if (!file.isOpen()) return failure(Outcome::kCannotCreate, errno);
  created = std::move(file);
  return Outcome::kOk;
}

Outcome keepFile(File& file, std::string_view folder, std::string_view name,
                 const FileIdentity& archive, std::uint64_t size, bool& copied) {
  std::array<char, PATH_MAX> path;
  if (!joinPath(folder, name, path)) {
    discardFile(file, folder, name);
    return failure(Outcome::kCannotCreate, ENAMETOOLONG);
  }
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0) {
    const int error = errno;
    discardFile(file, folder, name);
    return failure(Outcome::kCannotCreate, error);
  }
  // A free name is linked to an anonymous file at once, with no temporary name at all.
  int linked = status.st_nlink == 0 ? linkAnonymous(descriptor(file), path.data()) : -1;
  if (linked == 0) return closeNamed(file, path.data());
  std::array<char, PATH_MAX> temporary;
  if (!joinTemporaryPath(folder, name, temporary)) {
    discardFile(file, folder, name);
    return failure(Outcome::kCannotCreate, ENAMETOOLONG);
  }
  if (status.st_nlink == 0) {
    // A name in the way is replaced by a rename of a temporary name, never missing meanwhile.
    if (linked == EEXIST) {
      if (leadsToArchive(path.data(), archive)) {
        discardFile(file, folder, name);
        return Outcome::kCannotCreate;
      }
      linked = linkAnonymous(descriptor(file), temporary.data());
      if (linked == EEXIST && ::unlink(temporary.data()) == 0) {
        linked = linkAnonymous(descriptor(file), temporary.data());
      }
    }
    if (linked != 0) {
      // The system links no anonymous file here (no /proc): a temporary file gets a copy.
      File named;
      if (const Outcome created = createTemporaryFile(folder, name, named);
          created != Outcome::kOk) {
        discardFile(file, folder, name);
        return created;
      }
      const Outcome copiedBytes = copyBytes(file, named, size);
      discardFile(file, folder, {});
      file = std::move(named);
      copied = true;
      if (copiedBytes != Outcome::kOk) {
        discardFile(file, folder, name);
        return copiedBytes;
      }
    }
  }
  return closeAndRename(file, temporary.data(), path.data(), archive);
}

void discardFile(File& file, std::string_view folder, std::string_view name) {
  struct stat status {};
  std::array<char, PATH_MAX> temporary;
  if (!name.empty() && ::fstat(descriptor(file), &status) == 0 && status.st_nlink > 0 &&
      joinTemporaryPath(folder, name, temporary)) {
    (void)::unlink(temporary.data());
  }
  (void)file.close();
}

void removeStrayTemporaries(std::string_view folder, const FileIdentity& archive) {
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  DIR* entries = ::opendir(path.c_str());
  if (entries == nullptr) return;
  const int at = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    if (!isTemporaryName(entry->d_name)) continue;
    struct stat status {};
    // Never through a link: the entry itself, and only a plain file that is not the archive.
    if (::fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && !(archive.known && identityOf(status) == archive)) {
      (void)::unlinkat(at, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

Outcome writeAt(const File& file, ByteView bytes, std::uint64_t offset, std::size_t& landed) {
  const int fd = descriptor(file);
  return writeInCalls(bytes, landed,
                      [fd, offset](const std::uint8_t* data, std::size_t size, std::size_t done) {
                        return ::pwrite(fd, data, size, static_cast<off_t>(offset + done));
                      });
}

Outcome truncateFile(const File& file, std::uint64_t size) {
  const int truncated =
      untilNotInterrupted([&] { return ::ftruncate(descriptor(file), static_cast<off_t>(size)); });
  return truncated == 0 ? Outcome::kOk : failure(Outcome::kCannotWrite, errno);
}

unsigned usableProcessors() {
#ifdef __linux__
  cpu_set_t processors;
  if (::sched_getaffinity(0, sizeof processors, &processors) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&processors), 1));
  }
#endif
  return static_cast<unsigned>(std::max<long>(::sysconf(_SC_NPROCESSORS_ONLN), 1));
}

std::unique_ptr<Console> makeStandardOutput() {
  return std::make_unique<StandardStream>(STDOUT_FILENO);
}

std::unique_ptr<Console> makeStandardError() {
  return std::make_unique<StandardStream>(STDERR_FILENO);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void keepRunningWhenWritesAreRefused() {
  // Ignored, a closed pipe or the file-size limit makes the write fail with EPIPE or EFBIG,
  // which the tool reports (or, on the console, passes over), instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// SIGINT's default action already ends the process with that signal. One the caller ignores
// (a shell's background job) stays ignored, as that caller wants.
void endWithFailureWhenInterrupted() {}

// A terminal outlives the programs it runs: nothing closes under the player.
void pauseBeforeOwnConsoleCloses() {}

}  // namespace chordsiphonator::platform
