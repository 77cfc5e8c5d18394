// The platform layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include "cp437.h"
#include "platform.h"

namespace chordsiphonator::platform {
namespace {

int descriptor(const File& file) { return static_cast<int>(file.native()); }

bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

enum class Kind { kRegularFile, kDirectory };

bool isKind(const std::string& path, Kind kind) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return kind == Kind::kDirectory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

// The entry of the current folder that equals `name` ignoring ASCII case and is of `kind`,
// the first in byte order when several are; empty when there is none.
std::string findIgnoringCase(std::string_view name, Kind kind) {
  std::string found;
  DIR* folder = ::opendir(".");
  if (folder == nullptr) return found;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view candidate = entry->d_name;
    if (!equalIgnoringAsciiCase(candidate, name)) continue;
    if (!found.empty() && candidate >= found) continue;
    std::string path(candidate);
    if (isKind(path, kind)) found = std::move(path);
  }
  ::closedir(folder);
  return found;
}

File openForReading(const std::string& path) {
  File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) return file;
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0 || S_ISDIR(status.st_mode)) return {};
  return file;
}

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          true};
}

// Writes `folder`/`name` (just `name` when `folder` is empty) into `path` with a terminating
// NUL; false when it does not fit.
bool joinPath(std::string_view folder, std::string_view name, std::array<char, PATH_MAX>& path) {
  if (folder.size() + 1 + name.size() >= path.size()) return false;
  char* end = path.data();
  if (!folder.empty()) {
    end = std::copy(folder.begin(), folder.end(), end);
    *end++ = '/';
  }
  *std::copy(name.begin(), name.end(), end) = '\0';
  return true;
}

bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

// Standard output, with the frame characters in UTF-8 when the user's locale is UTF-8.
class StandardOutput final : public Console {
 public:
  StandardOutput() : utf8_(localeIsUtf8()) {}
  ~StandardOutput() override { flush(); }

  void write(std::string_view text) override {
    if (utf8_) {
      appendCp437AsUtf8(text, pending_);
    } else {
      pending_.append(text);
    }
  }

  void flush() override {
    (void)writeFully(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(pending_.data()),
                     pending_.size());
    pending_.clear();
  }

 private:
  bool utf8_;
  std::string pending_;
};

// Where a fault on a mapped page jumps to: the innermost `accessMapped` of this thread.
thread_local sigjmp_buf* mappedAccessGuard = nullptr;

void onMappedPageFault(int) {
  // Never null here: the handler is installed only while a guard is set.
  siglongjmp(*mappedAccessGuard, 1);
}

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

bool File::close() { return ::close(static_cast<int>(release())) == 0; }

File openArchive(std::string_view name) {
  File file = openForReading(std::string(name));
  if (file.isOpen()) return file;
  const std::string other = findIgnoringCase(name, Kind::kRegularFile);
  return other.empty() ? File() : openForReading(other);
}

std::string prepareOutputFolder(std::string_view name) {
  std::string folder(name);
  if (!isKind(folder, Kind::kDirectory)) {
    std::string other = findIgnoringCase(name, Kind::kDirectory);
    if (!other.empty()) {
      folder = std::move(other);
    } else {
      (void)::mkdir(folder.c_str(), 0777);  // a failure shows in the check below
    }
  }
  // Tracks go to the current folder when this one cannot be entered.
  if (!isKind(folder, Kind::kDirectory) || ::access(folder.c_str(), X_OK) != 0) return {};
  return folder;
}

FileIdentity identify(const File& file) {
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0) return {};
  return identityOf(status);
}

FileIdentity identify(std::string_view folder, std::string_view name) {
  std::array<char, PATH_MAX> path;
  struct stat status {};
  if (!joinPath(folder, name, path) || ::stat(path.data(), &status) != 0) return {};
  return identityOf(status);
}

File createFile(std::string_view folder, std::string_view name) {
  std::array<char, PATH_MAX> path;
  if (!joinPath(folder, name, path)) return {};
  return File(::open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

ReadOutcome readSome(const File& file, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t count = ::read(descriptor(file), buffer.data(), buffer.size());
    if (count >= 0) return {true, static_cast<std::size_t>(count)};
    if (errno != EINTR) return {false, 0};
  }
}

FileMapping::~FileMapping() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::uint64_t mappableSize(const File& file) {
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return 0;
  }
  // Some file systems cannot map their files; those are read instead.
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const FileMapping probe =
      mapFile(file, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, 1)));
  return probe.isMapped() ? size : 0;
}

FileMapping mapFile(const File& file, std::uint64_t offset, std::size_t length) {
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor(file),
                      static_cast<off_t>(offset));
  if (data == MAP_FAILED) return {};
  return {static_cast<const std::uint8_t*>(data), length};
}

bool accessMapped(const std::function<void()>& access) {
  struct sigaction guard {};
  guard.sa_handler = onMappedPageFault;
  sigemptyset(&guard.sa_mask);
  struct sigaction previous {};
  sigjmp_buf landing;
  sigjmp_buf* const outer = mappedAccessGuard;
  mappedAccessGuard = &landing;
  ::sigaction(SIGBUS, &guard, &previous);
  volatile bool completed = false;
  if (sigsetjmp(landing, 1) == 0) {
    access();
    completed = true;
  }
  ::sigaction(SIGBUS, &previous, nullptr);
  mappedAccessGuard = outer;
  return completed;
}

bool writeAll(const File& file, ByteView bytes) {
  return writeFully(descriptor(file), bytes.data(), bytes.size());
}

std::unique_ptr<Console> makeStandardOutput() { return std::make_unique<StandardOutput>(); }

// A terminal outlives the programs it runs: nothing closes under the player.
void pauseBeforeOwnConsoleCloses() {}

}  // namespace chordsiphonator::platform
