#ifndef CHORDSIPHONATOR_TESTS_MEMORY_SWEPT_FOLDER_H_
#define CHORDSIPHONATOR_TESTS_MEMORY_SWEPT_FOLDER_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stray_sweep.h"

namespace chordsiphonator::testing {

/// A folder in memory as the sweep sees it: entries of every kind, some a live run's, one the
/// archive under another name. It also checks the sweep's side of the contract: a removal only
/// of an entry taken from the live runs and found still the entry, the steps only on an entry
/// still in the folder, and one entry open at a time; a misuse is recorded, never thrown.
class MemorySweptFolder final : public SweptFolder {
 public:
  /// The archive's identity, which an entry that `isArchive` shares.
  static constexpr FileIdentity kArchive{1, 1, true};

  struct Entry {
    SweptEntry::Kind kind = SweptEntry::Kind::kRegularFile;
    bool opens = true;               // false: gone, or a link where links are not opened
    bool isArchive = false;          // a second name of the archive
    bool heldByLiveRun = false;      // a live run's file on its way
    bool replacedOnceTaken = false;  // another file has the name by the time it is checked
  };

  void add(const std::string& name, Entry entry) { entries_[name] = entry; }

  bool has(const std::string& name) const { return entries_.contains(name); }

  /// How many opened entries are still open.
  int openEntries() const { return open_; }

  /// The most entries open at one time.
  int mostOpenAtOnce() const { return mostOpen_; }

  /// The sweep's misuses of the contract, if any.
  const std::string& misuse() const { return misuse_; }

  void visitNames(bool (*wanted)(std::string_view),
                  const std::function<void(std::string_view)>& visit) override {
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries_) {
      if (wanted(name)) names.push_back(name);
    }
    for (const std::string& name : names) visit(name);
  }

  std::unique_ptr<SweptEntry> open(std::string_view name) override {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end() || !found->second.opens) return nullptr;
    const Entry& entry = found->second;
    const auto index = static_cast<std::uint64_t>(std::distance(entries_.begin(), found));
    return std::make_unique<Opened>(*this, found->first,
                                    entry.isArchive ? kArchive : FileIdentity{2, index, true});
  }

 private:
  // An entry of this folder as opened, which tells the folder when it closes.
  class Opened final : public SweptEntry {
   public:
    Opened(MemorySweptFolder& folder, const std::string& name, const FileIdentity& identity)
        : SweptEntry(folder.entries_.at(name).kind, identity), folder_(folder), name_(name) {
      folder_.mostOpen_ = std::max(folder_.mostOpen_, ++folder_.open_);
    }
    ~Opened() override { --folder_.open_; }

    bool takeFromLiveRuns() override {
      const Entry* entry = inFolder("taken");
      taken_ = entry != nullptr && !entry->heldByLiveRun;
      return taken_;
    }

    bool isStillTheEntry() override {
      const Entry* entry = inFolder("checked");
      checked_ = entry != nullptr && !entry->replacedOnceTaken;
      return checked_;
    }

    void remove() override {
      if (inFolder("removed") == nullptr) return;
      if (!taken_) folder_.misuse_ += name_ + " removed untaken; ";
      if (!checked_) folder_.misuse_ += name_ + " removed unchecked; ";
      folder_.entries_.erase(name_);
    }

   private:
    const Entry* inFolder(const char* what) {
      if (folder_.entries_.contains(name_)) return &folder_.entries_.at(name_);
      folder_.misuse_ += name_ + " " + what + " once removed; ";
      return nullptr;
    }

    MemorySweptFolder& folder_;
    std::string name_;
    bool taken_ = false;
    bool checked_ = false;
  };

  std::map<std::string, Entry> entries_;
  int open_ = 0;
  int mostOpen_ = 0;
  std::string misuse_;
};

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_MEMORY_SWEPT_FOLDER_H_
