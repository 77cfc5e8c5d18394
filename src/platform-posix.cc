// The platform layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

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

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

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

// Opens `path` for reading when it is a regular file. O_NONBLOCK keeps the open of a FIFO
// without a writer (or of a device) from waiting; it is cleared before any read.
File openRegularForReading(const std::string& path) {
  File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.isOpen()) return file;
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  if (!clearNonBlocking(file)) return {};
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

// The locale name the C library takes the character type from: the first non-empty of
// LC_ALL, LC_CTYPE and LANG; empty for the default "C" locale.
std::string_view characterTypeLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Whether the locale's name gives UTF-8 as its code set ("de_AT.UTF-8", "C.utf8"), compared
// as the C library normalises code sets: letters and digits only, ignoring case. The name
// alone decides, so a UTF-8 locale that is not installed still gets a UTF-8 frame.
bool localeIsUtf8() {
  std::string_view name = characterTypeLocale();
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  name = name.substr(dot + 1, name.find('@', dot) - (dot + 1));
  std::string codeSet;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) codeSet += asciiLower(c);
  }
  return codeSet == "utf8";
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
  File file = openRegularForReading(std::string(name));
  if (file.isOpen()) return file;
  for (const std::string& variant : otherCaseVariants(name)) {
    file = openRegularForReading(variant);
    if (file.isOpen()) return file;
  }
  return {};
}

std::string prepareOutputFolder(std::string_view name) {
  std::string folder(name);
  if (!isDirectory(folder)) {
    std::string other = findFolderIgnoringCase(name);
    if (!other.empty()) {
      folder = std::move(other);
    } else {
      (void)::mkdir(folder.c_str(), 0777);  // a failure shows in the check below
    }
  }
  // Tracks go to the current folder when this one cannot be entered.
  if (!isDirectory(folder) || ::access(folder.c_str(), X_OK) != 0) return {};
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
  // O_NONBLOCK fails the open of a FIFO without a reader at once (ENXIO) instead of waiting.
  File file(::open(path.data(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.isOpen()) return file;
  struct stat status {};
  if (::fstat(descriptor(file), &status) != 0) return {};
  // Only a regular file is emptied: a device or a pipe has nothing to truncate, and some
  // refuse to be truncated.
  if (S_ISREG(status.st_mode) && ::ftruncate(descriptor(file), 0) != 0) return {};
  if (!clearNonBlocking(file)) return {};
  return file;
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

void keepRunningWhenWritesAreRefused() {
  // Ignored, a closed pipe or the file-size limit makes the write fail with EPIPE or EFBIG,
  // which the tool reports (or, on the console, passes over), instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace chordsiphonator::platform
