// The track writer when memory runs out in the caller's thread: the run ends with its failure
// and the system's reason, the track's exact prefix under its name, instead of waiting for ever.
// Its own program, for it replaces the global allocation functions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "memory_sink.h"
#include "memory_track_files.h"
#include "platform.h"
#include "track_writer.h"

namespace {

// While set, every allocation in this thread fails, as when the process's memory is exhausted.
thread_local bool allocationsFail = false;

void* allocate(std::size_t size) {
  if (allocationsFail) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

// These take from malloc and give back to free, as a pair; GCC, which inlines them where it
// optimises, takes that for a mismatch of new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace chordsiphonator {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Lets allocations succeed for as long as it lives.
class AllocationsSucceed {
 public:
  AllocationsSucceed() : failing_(std::exchange(allocationsFail, false)) {}
  ~AllocationsSucceed() { allocationsFail = failing_; }
  AllocationsSucceed(const AllocationsSucceed&) = delete;
  AllocationsSucceed& operator=(const AllocationsSucceed&) = delete;

 private:
  bool failing_;
};

// The double's files, whose own allocations always succeed: only the writer's fail.
class FilesThatAllocate final : public TrackFiles {
 public:
  explicit FilesThatAllocate(testing::MemoryTrackFiles& files) : files_(files) {}
  std::optional<Outcome> createAnonymous(platform::File& file) override {
    const AllocationsSucceed succeed;
    return files_.createAnonymous(file);
  }
  Outcome createTemporary(std::string_view name, platform::File& file) override {
    const AllocationsSucceed succeed;
    return files_.createTemporary(name, file);
  }
  Outcome writeAt(const platform::File& file, ByteView bytes, std::uint64_t offset,
                  std::size_t& landed) override {
    const AllocationsSucceed succeed;
    return files_.writeAt(file, bytes, offset, landed);
  }
  Outcome truncate(const platform::File& file, std::uint64_t size) override {
    const AllocationsSucceed succeed;
    return files_.truncate(file, size);
  }
  Outcome keep(platform::File& file, std::string_view name, std::uint64_t size,
               bool& copied) override {
    const AllocationsSucceed succeed;
    return files_.keep(file, name, size, copied);
  }
  void discard(platform::File& file, std::string_view name) override {
    const AllocationsSucceed succeed;
    files_.discard(file, name);
  }
  std::string pathOf(std::string_view name) const override {
    const AllocationsSucceed succeed;
    return files_.pathOf(name);
  }

 private:
  testing::MemoryTrackFiles& files_;
};

// With writers, the queues of chunks take memory now and then as chunks pass through them.
TEST(AllocationFailureTest, AFailedAllocationInAnAppendEndsTheRunWithTheTracksPrefix) {
  {
    constexpr unsigned writers = 3;
    std::string archive(40 * kMiB, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i % 251);
    testing::MemoryTrackFiles seen;
    Outcome outcome = Outcome::kOk;
    {
      TrackWriter writer(std::make_unique<FilesThatAllocate>(seen), writers, 0);
      ASSERT_EQ(writer.startTrack("music01.wav"), Outcome::kOk);
      allocationsFail = true;
      for (std::size_t done = 0; done < archive.size() && outcome == Outcome::kOk; done += kMiB) {
        outcome = writer.append(testing::bytesOf(std::string_view(archive).substr(done, kMiB)));
      }
      allocationsFail = false;
      const Outcome finished = writer.finish();
      EXPECT_EQ(finished, outcome);
    }
    EXPECT_EQ(outcome, Outcome::kCannotWrite) << writers << " writers";
    EXPECT_EQ(outcome.systemError(), platform::outOfMemoryError());
    const std::map<std::string, std::string> folder = seen.folder();
    ASSERT_EQ(folder.size(), 1u);
    const std::string& kept = folder.begin()->second;
    EXPECT_EQ(kept, archive.substr(0, kept.size())) << "not a prefix of the track";
    EXPECT_EQ(seen.misuse(), "");
    EXPECT_EQ(seen.openFiles(), 0u);
  }
}

}  // namespace
}  // namespace chordsiphonator
