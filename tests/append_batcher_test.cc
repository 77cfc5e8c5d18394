#include "append_batcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace chordsiphonator {
namespace {

constexpr std::size_t kChunk = AppendBatcher::kChunk;
constexpr std::size_t kGather = AppendBatcher::kGatherSize;

// The writes handed over: where their bytes lay, and a copy of them as they were then.
class RecordedWrites final : public AppendBatcher::Writes {
 public:
  struct Write {
    const std::uint8_t* at;
    std::size_t size;
    std::string bytes;
  };

  void submit(ByteView bytes) override {
    EXPECT_FALSE(bytes.empty());
    writes.push_back({bytes.data(), bytes.size(), std::string(bytes.begin(), bytes.end())});
  }

  std::vector<Write> writes;
};

// Appends that follow each other in memory make one chunk, taken where they lie, up to a whole
// chunk; an append elsewhere, or the flush, hands the chunk over.
TEST(AppendBatcherTest, ChunksAppendsThatFollowEachOtherWhereTheyLie) {
  const std::vector<std::uint8_t> archive(3 * kChunk, 7);
  const std::uint8_t* const start = archive.data();
  RecordedWrites recorded;
  AppendBatcher batcher(Batching::kChunks, recorded);
  batcher.append(ByteView(start, 1000));
  batcher.append(ByteView(start + 1000, 0));
  batcher.append(ByteView(start + 1000, kChunk));    // fills the first chunk, 1000 bytes over
  batcher.append(ByteView(start + 2 * kChunk, 10));  // elsewhere: the 1000 go
  batcher.flush();
  batcher.append(ByteView(start + 2 * kChunk + 10, 20));
  batcher.drop();
  batcher.flush();
  const std::vector<std::pair<const std::uint8_t*, std::size_t>> expected = {
      {start, kChunk}, {start + kChunk, 1000}, {start + 2 * kChunk, 10}};
  ASSERT_EQ(recorded.writes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorded.writes[i].at, expected[i].first) << "write " << i;
    EXPECT_EQ(recorded.writes[i].size, expected[i].second) << "write " << i;
  }
}

// Where bytes go with the call, short appends are copied and gathered into one write, one that
// would not fit hands the gathered over first, and a long one is written as it is.
TEST(AppendBatcherTest, GathersShortAppendsAndWritesLongOnesAtOnce) {
  RecordedWrites recorded;
  AppendBatcher batcher(Batching::kChunks, recorded);
  batcher.follow(Batching::kAtOnce);
  std::string buffer(kGather, 'a');
  const auto append = [&](char fill, std::size_t size) {
    buffer.assign(size, fill);
    batcher.append(ByteView(reinterpret_cast<const std::uint8_t*>(buffer.data()), size));
    buffer.assign(buffer.size(), 'X');  // the caller's buffer is reused
  };
  append('a', 1000);
  append('b', 2000);
  append('c', kGather - 3001);  // leaves room for one byte
  append('d', 1);               // fills it
  append('e', 1);               // over: the gathered go first
  append('f', kGather);         // long: the one gathered goes, then this at once
  append('g', 10);
  batcher.drop();
  batcher.flush();
  const std::vector<std::string> expected = {
      std::string(1000, 'a') + std::string(2000, 'b') + std::string(kGather - 3001, 'c') + "d", "e",
      std::string(kGather, 'f')};
  ASSERT_EQ(recorded.writes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorded.writes[i].bytes, expected[i]) << "write " << i;
  }
}

}  // namespace
}  // namespace chordsiphonator
