#ifndef CHORDSIPHONATOR_TESTS_MEMORY_SWEPT_FOLDER_H_
#define CHORDSIPHONATOR_TESTS_MEMORY_SWEPT_FOLDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stray_sweep.h"

namespace chordsiphonator::testing {

/// A folder in memory as the sweep sees it: entries of every kind, some a live run's, one the
/// archive under another name. It also checks the sweep's side of the contract: the steps only
/// on an entry in hand, and a removal only of one taken from the live runs and found still the
/// entry; a misuse is recorded, never thrown.
class MemorySweptFolder final : public SweptFolder {
 public:
  /// The archive's identity, which an entry that `isArchive` shares.
  static constexpr FileIdentity kArchive{1, 1, true};

  struct Entry {
    Kind kind = Kind::kRegularFile;
    bool opens = true;               // false: gone, or a link where links are not opened
    bool isArchive = false;          // a second name of the archive
    bool heldByLiveRun = false;      // a live run's file on its way
    bool replacedOnceTaken = false;  // another file has the name by the time it is checked
  };

  void add(const std::string& name, Entry entry) { entries_[name] = entry; }

  bool has(const std::string& name) const { return entries_.contains(name); }

  /// Whether an entry is still in hand.
  bool holdsOne() const { return inHand_.has_value(); }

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

  std::optional<Opened> open(std::string_view name) override {
    inHand_.reset();
    taken_ = checked_ = false;
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end() || !found->second.opens) return std::nullopt;
    inHand_ = found->first;
    const Entry& entry = found->second;
    const auto index = static_cast<std::uint64_t>(std::distance(entries_.begin(), found));
    return Opened{entry.kind, entry.isArchive ? kArchive : FileIdentity{2, index, true}};
  }

  bool takeFromLiveRuns() override {
    const Entry* entry = inHandEntry("taken");
    taken_ = entry != nullptr && !entry->heldByLiveRun;
    return taken_;
  }

  bool isStillTheEntry() override {
    const Entry* entry = inHandEntry("checked");
    checked_ = entry != nullptr && !entry->replacedOnceTaken;
    return checked_;
  }

  void remove() override {
    if (inHandEntry("removed") == nullptr) return;
    if (!taken_) misuse_ += *inHand_ + " removed untaken; ";
    if (!checked_) misuse_ += *inHand_ + " removed unchecked; ";
    entries_.erase(*inHand_);
  }

  void letGo() override { inHand_.reset(); }

 private:
  const Entry* inHandEntry(const char* what) {
    if (inHand_ && entries_.contains(*inHand_)) return &entries_.at(*inHand_);
    misuse_ += std::string(what) + " with no entry in hand; ";
    return nullptr;
  }

  std::map<std::string, Entry> entries_;
  std::optional<std::string> inHand_;
  bool taken_ = false;
  bool checked_ = false;
  std::string misuse_;
};

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_MEMORY_SWEPT_FOLDER_H_
