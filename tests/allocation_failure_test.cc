// The track writer when memory runs out in the caller's thread: its writes need none, and where
// a track's start needs some, the run ends with its failure and the system's reason instead of
// waiting for ever.
// Its own program, for it replaces the global allocation functions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "memory_sink.h"
#include "memory_track_files.h"
#include "system_error.h"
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
  std::optional<Outcome> createAnonymous(PendingFile& file) override {
    const AllocationsSucceed succeed;
    return files_.createAnonymous(file);
  }
  Outcome createTemporary(std::string_view name, PendingFile& file) override {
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
  Kept keep(PendingFile& file, std::string_view name, std::uint64_t size,
            InTheWay inTheWay) override {
    const AllocationsSucceed succeed;
    return files_.keep(file, name, size, inTheWay);
  }
  bool hold(PendingFile& file, std::string_view name) override {
    const AllocationsSucceed succeed;
    return files_.hold(file, name);
  }
  Outcome waitForWriteBack(PendingFile& file) override {
    const AllocationsSucceed succeed;
    return files_.waitForWriteBack(file);
  }
  std::optional<Outcome> flushWrittenBack(std::string_view name) override {
    const AllocationsSucceed succeed;
    return files_.flushWrittenBack(name);
  }
  void discard(PendingFile& file) noexcept override {
    const AllocationsSucceed succeed;
    files_.discard(file);
  }
  std::string pathOf(std::string_view name) const override {
    const AllocationsSucceed succeed;
    return files_.pathOf(name);
  }

 private:
  testing::MemoryTrackFiles& files_;
};

using Appended = TrackWriter::AppendedBytes;

struct WriterCase {
  const char* what;
  unsigned writers;
  Appended appended;
};

constexpr WriterCase kWriterCases[] = {
    {"no_writers", 0, Appended::kStayValid},
    {"no_writers_bytes_only_during_the_call", 0, Appended::kOnlyDuringCall},
    {"three_writers", 3, Appended::kStayValid},
};

// An archive of `size` bytes that no tag cuts: one track's worth.
std::string trackBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Appends `bytes` to the current track in appends of a MiB, stopping at the first failure.
Outcome appendAll(TrackWriter& writer, const std::string& bytes) {
  Outcome outcome = Outcome::kOk;
  for (std::size_t done = 0; done < bytes.size() && outcome == Outcome::kOk; done += kMiB) {
    outcome = writer.append(testing::bytesOf(std::string_view(bytes).substr(done, kMiB)));
  }
  return outcome;
}

// The writes of a track take no memory: the writer's queues are allocated up front, so a large
// track is written whole while every allocation of the caller's thread fails.
TEST(AllocationFailureTest, WritesATrackWithoutAllocating) {
  for (const WriterCase& c : kWriterCases) {
    const std::string track = trackBytes(40 * kMiB);
    testing::MemoryTrackFiles seen;
    {
      TrackWriter writer(std::make_unique<FilesThatAllocate>(seen), c.writers, 0, {}, c.appended);
      ASSERT_EQ(writer.startTrack("music01.wav"), Outcome::kOk);
      allocationsFail = true;
      const Outcome appended = appendAll(writer, track);
      allocationsFail = false;
      EXPECT_EQ(appended, Outcome::kOk) << c.what;
      EXPECT_EQ(writer.finish(), Outcome::kOk) << c.what;
    }
    const std::map<std::string, std::string> expected = {{"music01.wav", track}};
    EXPECT_TRUE(seen.folder() == expected) << c.what;
    EXPECT_EQ(seen.misuse(), "") << c.what;
    EXPECT_EQ(seen.openFiles(), 0u) << c.what;
  }
}

// Each track's start may take memory (its place among the tracks on their way, its name):
// where none can be had, the run ends with the system's reason, the tracks before it whole
// under their names, none after them, and no file left open.
TEST(AllocationFailureTest, AFailedAllocationAtATracksStartEndsTheRun) {
  constexpr std::size_t kMostTracks = 200;  // the tracks' places grow well before this
  for (const WriterCase& c : kWriterCases) {
    const std::string first = trackBytes(5 * kMiB);
    const std::string small = trackBytes(6500);
    testing::MemoryTrackFiles seen;
    std::map<std::string, std::string> expected = {{"music01.wav", first}};
    Outcome outcome = Outcome::kOk;
    {
      TrackWriter writer(std::make_unique<FilesThatAllocate>(seen), c.writers, 0, {}, c.appended);
      ASSERT_EQ(writer.startTrack("music01.wav"), Outcome::kOk);
      ASSERT_EQ(appendAll(writer, first), Outcome::kOk);
      allocationsFail = true;
      for (std::size_t k = 2; k <= kMostTracks && outcome == Outcome::kOk; ++k) {
        const std::string name = [&] {
          const AllocationsSucceed succeed;
          return "music" + std::to_string(k) + ".wav";
        }();
        outcome = writer.startTrack(name);
        if (outcome == Outcome::kOk) outcome = appendAll(writer, small);
        if (outcome == Outcome::kOk) {
          const AllocationsSucceed succeed;
          expected[name] = small;
        }
      }
      allocationsFail = false;
      EXPECT_EQ(writer.finish(), outcome) << c.what;
    }
    EXPECT_EQ(outcome, Outcome::kCannotWrite) << c.what;
    EXPECT_EQ(outcome.systemError(), platform::outOfMemoryError()) << c.what;
    EXPECT_TRUE(seen.folder() == expected) << c.what << ": " << seen.folder().size()
                                           << " tracks named, " << expected.size() << " expected";
    EXPECT_EQ(seen.misuse(), "") << c.what;
    EXPECT_EQ(seen.openFiles(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace chordsiphonator
