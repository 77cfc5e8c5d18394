// The archive on POSIX systems: found in any letter case, then mapped whole where the system
// allows it (archive_mapping-posix.h), otherwise read block by block; watched for writes where
// the system can (archive_watch-posix.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "archive_file.h"
#include "archive_file_reader.h"
#include "archive_mapping-posix.h"
#include "archive_watch-posix.h"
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

// The archive: mapped whole where the system allows it, otherwise read block by block.
class MappedOrReadArchive final : public ArchiveFileReader {
 public:
  MappedOrReadArchive(File file, std::string name, const struct stat& status, ReadMethod method)
      : ArchiveFileReader(std::move(name), identityOf(status),
                          S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0),
        file_(std::move(file)),
        modified_(status.st_mtim),
        watch_(file_) {
    if (method == ReadMethod::kPlainReads || !mapping_.map(file_, size())) {
      allocateBuffer();
#ifdef POSIX_FADV_SEQUENTIAL
      (void)::posix_fadvise(descriptor(file_), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
  }

  bool keepsBlocks() const override { return mapping_.isMapped(); }
  bool changed() const override {
    // Files that tell no size (such as those of /proc) tell no change either.
    if (size() == 0) return false;
    if (mapping_.lostPages() || watch_.sawWrite()) return true;
    struct stat status {};
    if (::fstat(descriptor(file_), &status) != 0) return true;
    // Not the change time: a rename over the archive's name or a new mode moves it, and no
    // byte with it.
    return static_cast<std::uint64_t>(status.st_size) != size() ||
           status.st_mtim.tv_sec != modified_.tv_sec || status.st_mtim.tv_nsec != modified_.tv_nsec;
  }

 private:
  Read readNext() override {
    if (mapping_.lostPages()) return {{}, Outcome::kCannotRead};
    // Files that tell no size (such as those of /proc) are read to their end.
    if (size() == 0) return readBlock(kBlockSize);
    const std::uint64_t now = currentSize();
    const std::uint64_t limit = std::min(size(), now);
    if (offset_ >= limit) return {{}, offset_ == size() ? Outcome::kOk : Outcome::kCannotRead};
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, limit - offset_));
    if (!mapping_.isMapped()) return readBlock(length);
    // A page that could not be read ended the block before it, and ends the archive there.
    if (mapping_.readError() != 0) return {{}, failure(Outcome::kCannotRead, mapping_.readError())};
    const ByteView block = mapping_.block(offset_, length);
    if (block.empty()) return {{}, failure(Outcome::kCannotRead, mapping_.readError())};
    offset_ += block.size();
    return {block};
  }

  std::uint64_t currentSize() const override {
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
    if (buffer_ == nullptr) return {{}, failure(Outcome::kCannotRead, ENOMEM)};
    length = std::min(length, bufferSize_);
    const ssize_t count = untilNotInterrupted([&] {
      return ::pread(descriptor(file_), buffer_.get(), length, static_cast<off_t>(offset_));
    });
    if (count < 0) return {{}, failure(Outcome::kCannotRead, errno)};
    if (count == 0) return {{}, size() == 0 ? Outcome::kOk : Outcome::kCannotRead};
    offset_ += static_cast<std::uint64_t>(count);
    return {ByteView(buffer_.get(), static_cast<std::size_t>(count))};
  }

  File file_;
  struct timespec modified_;  // when it was last modified before it was opened
  ArchiveWatch watch_;        // writes finer than that time
  std::uint64_t offset_ = 0;
  ArchiveMapping mapping_;
  static constexpr std::size_t kSmallestBuffer = std::size_t{4} << 10;
  std::unique_ptr<std::uint8_t[]> buffer_;  // for plain reads
  std::size_t bufferSize_ = 0;
};

}  // namespace

OpenedArchive openArchive(std::string_view name, ReadMethod method) {
  auto [file, opened] = openFirstRegularVariant(name);
  struct stat status {};
  if (!file.isOpen()) return std::move(opened);
  if (::fstat(descriptor(file), &status) != 0) {
    return {nullptr, failure(Outcome::kNoArchive, errno), std::move(opened.name)};
  }
  opened.reader =
      std::make_unique<MappedOrReadArchive>(std::move(file), opened.name, status, method);
  return std::move(opened);
}

}  // namespace chordsiphonator::platform
