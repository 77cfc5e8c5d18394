#ifndef CHORDSIPHONATOR_TESTS_MEMORY_TRACK_FILES_H_
#define CHORDSIPHONATOR_TESTS_MEMORY_TRACK_FILES_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "track_files.h"

namespace chordsiphonator::testing {

/// What fails in `MemoryTrackFiles`. Files are counted from 1 in the order they were created.
struct TrackFileFaults {
  bool noAnonymousFiles = false;    // as a file system without them
  bool refuseAnonymous = false;     // anonymous files refused with an error, as by a filter
  std::size_t noAnonymousFrom = 0;  // none from this file on, as if the folder changed
  bool namingByCopy = false;        // as a system without /proc: the name gets a copy
  std::size_t failCreateFrom = 0;   // the creation of this file and of every later one
  std::size_t failName = 0;         // the naming of this file
  std::size_t failClose = 0;        // the close of this file as it is kept, after its bytes
  std::size_t noMemoryToName = 0;   // an allocation as this file is kept, before it is named
  std::size_t failWriteIn = 0;      // this file's bytes from `failWriteAt` on, as a full disk:
  std::uint64_t failWriteAt = 0;    // every write that brings one lands only those before it
  bool oneFlushForMany = false;     // as ext4: a track that replaces a file is held for a flush
  bool refuseWriteBack = false;     // with it, the write-back refused, as by a filter
  std::size_t failWriteBackOf = 0;  // the write-back of this file fails, as a lost page
  bool failFlush = false;           // the batch's flush fails
};

/// Track files in memory: what was created, written, named and closed, with faults on demand,
/// in a folder that may hold an earlier run's tracks.
/// It also checks the writer's side of the contract: no write into a closed file, and no cut,
/// keep or discard while a write of that file is in flight. Safe from several threads; a misuse
/// is recorded, never thrown, so that a writer's thread reports it rather than ending the run.
class MemoryTrackFiles final : public TrackFiles {
 public:
  struct File {
    std::string bytes;
    std::string name;       // empty until it is kept
    std::string temporary;  // the track it was made for under a temporary name, if any
    std::string heldAs;     // the track it was held for, if any
    bool open = true;
    unsigned writesInFlight = 0;
  };

  MemoryTrackFiles() = default;
  explicit MemoryTrackFiles(TrackFileFaults faults) : faults_(faults) {}

  /// Called at the start of every write and every creation, outside the lock: a test may
  /// hold writes there, or let them go once a file is being created.
  std::function<void(std::size_t file, std::uint64_t offset)> beforeWrite;
  std::function<void(std::size_t file)> beforeCreate;

  /// Gives the folder the track `name`, holding `bytes`, as an earlier run left it.
  void holdEarlier(const std::string& name, std::string bytes) {
    const std::lock_guard lock(mutex_);
    earlier_[name] = std::move(bytes);
  }

  std::optional<Outcome> createAnonymous(PendingFile& file) override {
    if (faults_.noAnonymousFiles) return std::nullopt;
    if (faults_.refuseAnonymous) return Outcome::kCannotCreate;
    if (faults_.noAnonymousFrom != 0 && created() + 1 >= faults_.noAnonymousFrom) {
      return std::nullopt;
    }
    return create({}, file);
  }

  Outcome createTemporary(std::string_view name, PendingFile& file) override {
    return create(std::string(name), file);
  }

  Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                  std::size_t& landed) override {
    const std::size_t index = indexOf(file);
    {
      const std::lock_guard lock(mutex_);
      File* target = known(file, "written");
      if (target == nullptr) {
        landed = 0;
        return Outcome::kCannotWrite;
      }
      if (!target->open) misuse_ += "a write into a closed file; ";
      ++target->writesInFlight;
    }
    if (beforeWrite) beforeWrite(index + 1, offset);
    const std::lock_guard lock(mutex_);
    File& target = files_[index];
    --target.writesInFlight;
    landed = bytes.size();
    if (index + 1 == faults_.failWriteIn && faults_.failWriteAt < offset + bytes.size()) {
      landed =
          static_cast<std::size_t>(faults_.failWriteAt - std::min(offset, faults_.failWriteAt));
    }
    if (target.bytes.size() < offset + landed) target.bytes.resize(offset + landed, '\0');
    std::copy_n(reinterpret_cast<const char*>(bytes.data()), landed,
                target.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    landedBytes_ += landed;
    return landed == bytes.size() ? Outcome::kOk : Outcome::kCannotWrite;
  }

  Outcome truncate(const platform::File& file, std::uint64_t size) override {
    const std::lock_guard lock(mutex_);
    File* target = checkedIdle(file, "cut");
    if (target == nullptr) return Outcome::kCannotWrite;
    target->bytes.resize(std::min<std::uint64_t>(target->bytes.size(), size));
    return Outcome::kOk;
  }

  Kept keep(PendingFile& pending, std::string_view name, std::uint64_t size,
            InTheWay inTheWay) override {
    platform::File& file = pending.file;
    const std::lock_guard lock(mutex_);
    const std::size_t index = indexOf(file);
    File* target = checkedIdle(file, "kept");
    if (target == nullptr) return {Outcome::kCannotCreate};
    if (index + 1 == faults_.noMemoryToName) throw std::bad_alloc();
    if (!target->name.empty()) misuse_ += "a second name; ";
    if (!target->temporary.empty() && target->temporary != name) misuse_ += "another's name; ";
    if (target->bytes.size() != size) misuse_ += "kept with a size it does not have; ";
    if (size == 0) misuse_ += "a name for no byte; ";
    target->open = false;
    (void)file.release();
    if (index + 1 == faults_.failName) return {Outcome::kCannotCreate};
    if (index + 1 == faults_.failClose) return {Outcome::kCannotWrite};
    const std::string named(name);
    const bool taken = earlier_.contains(named) || isNamed(named);
    if (inTheWay == InTheWay::kStays && taken) {
      return {Outcome(Outcome::kCannotCreate, EEXIST), Fallback::kNone, true};
    }
    // A file replaced waits for the track's bytes first, unless a batch's flush kept them.
    if (taken && pending.writeBack != WriteBack::kOnDisk) calls_.push_back("sync " + named);
    calls_.push_back("name " + named);
    for (File& other : files_) {
      if (other.name == named) other.name.clear();  // replaced
    }
    earlier_.erase(named);
    target->name = name;
    namings_.push_back({std::string(name), target->bytes, inTheWay});
    const bool copied = faults_.namingByCopy && target->temporary.empty();
    return {Outcome::kOk, copied ? Fallback::kNamedByCopy : Fallback::kNone};
  }

  bool hold(PendingFile& pending, std::string_view name) override {
    const std::lock_guard lock(mutex_);
    File* target = checkedIdle(pending.file, "held");
    const std::string named(name);
    if (target == nullptr || !faults_.oneFlushForMany || faults_.refuseWriteBack ||
        !(earlier_.contains(named) || isNamed(named))) {
      return false;
    }
    target->heldAs = named;
    pending.writeBack = WriteBack::kStarted;
    calls_.push_back("hold " + named);
    return true;
  }

  Outcome waitForWriteBack(PendingFile& pending) override {
    const std::lock_guard lock(mutex_);
    const std::size_t index = indexOf(pending.file);
    File* target = checkedIdle(pending.file, "waited for");
    if (target == nullptr) return Outcome::kCannotWrite;
    if (pending.writeBack != WriteBack::kStarted) misuse_ += "a wait for no write-back; ";
    calls_.push_back("wait " + target->heldAs);
    if (index + 1 == faults_.failWriteBackOf) {
      pending.writeBack = WriteBack::kNone;
      return Outcome(Outcome::kCannotWrite, EIO);
    }
    pending.writeBack = WriteBack::kDone;
    return Outcome::kOk;
  }

  std::optional<Outcome> flushWrittenBack(std::string_view) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("flush");
    if (faults_.failFlush) return Outcome(Outcome::kCannotWrite, EIO);
    return Outcome::kOk;
  }

  void discard(PendingFile& pending) noexcept override {
    platform::File& file = pending.file;
    const std::lock_guard lock(mutex_);
    File* target = checkedIdle(file, "discarded");
    if (target != nullptr) target->open = false;
    (void)file.release();
  }

  std::string pathOf(std::string_view name) const override { return "MUSIC/" + std::string(name); }

  /// The tracks as the folder shows them: the named files' bytes by name.
  std::map<std::string, std::string> folder() const {
    const std::lock_guard lock(mutex_);
    std::map<std::string, std::string> named = earlier_;
    for (const File& file : files_) {
      if (!file.name.empty()) named[file.name] = file.bytes;
    }
    return named;
  }

  struct Naming {
    std::string name;
    std::string bytes;  // what the file held when it got its name
    InTheWay inTheWay = InTheWay::kReplaced;
  };
  /// Every naming, in the order they happened.
  std::vector<Naming> namings() const {
    const std::lock_guard lock(mutex_);
    return namings_;
  }

  /// The calls that hold, wait for, flush, sync (as a track replaces a file, on its own) and
  /// name tracks, in the order they happened: "hold music02.wav", "flush", ...
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  std::size_t openFiles() const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(files_.begin(), files_.end(), [](const File& file) { return file.open; }));
  }

  /// How many files were created, or their creation tried.
  std::size_t created() const {
    const std::lock_guard lock(mutex_);
    return files_.size();
  }

  std::uint64_t landedBytes() const {
    const std::lock_guard lock(mutex_);
    return landedBytes_;
  }

  /// The writer's misuses of the contract, if any.
  std::string misuse() const {
    const std::lock_guard lock(mutex_);
    return misuse_;
  }

 private:
  // Natives that no system hands out, so that a file left open is never a real one.
  static constexpr platform::File::Native kFirstNative = -1000;

  bool isNamed(const std::string& name) const {
    return std::any_of(files_.begin(), files_.end(),
                       [&name](const File& file) { return file.name == name; });
  }

  Outcome create(std::string temporary, PendingFile& pending) {
    platform::File& file = pending.file;
    if (beforeCreate) {
      std::size_t next = 0;
      {
        const std::lock_guard lock(mutex_);
        next = files_.size() + 1;
      }
      beforeCreate(next);
    }
    const std::lock_guard lock(mutex_);
    files_.push_back({});
    if (faults_.failCreateFrom != 0 && files_.size() >= faults_.failCreateFrom) {
      files_.back().open = false;
      return Outcome::kCannotCreate;
    }
    pending.temporaryName = temporary.empty() ? "" : ".tmp-" + temporary;
    files_.back().temporary = std::move(temporary);
    file = platform::File(kFirstNative - static_cast<platform::File::Native>(files_.size() - 1));
    return Outcome::kOk;
  }

  static std::size_t indexOf(const platform::File& file) {
    return static_cast<std::size_t>(kFirstNative - file.native());
  }

  // The file `file` stands for, or none (a misuse recorded) when it is none made here, such as
  // one its close gave up. Called with the lock held.
  File* known(const platform::File& file, const char* what) {
    const std::size_t index = indexOf(file);
    if (index < files_.size()) return &files_[index];
    misuse_ += std::string(what) + (file.isOpen() ? ": no file made here; " : " after its close; ");
    return nullptr;
  }

  File* checkedIdle(const platform::File& file, const char* what) {
    File* target = known(file, what);
    if (target == nullptr) return nullptr;
    if (!target->open) misuse_ += std::string(what) + " after its close; ";
    if (target->writesInFlight > 0) misuse_ += std::string(what) + " while a write is in flight; ";
    return target;
  }

  TrackFileFaults faults_;
  mutable std::mutex mutex_;
  std::vector<File> files_;
  std::vector<Naming> namings_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> earlier_;
  std::uint64_t landedBytes_ = 0;
  std::string misuse_;
};

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_MEMORY_TRACK_FILES_H_
