/*
 * Runs archives of chosen sizes through each kind of archive source and checks that the bytes
 * delivered match the file written. The fixture writes a patterned file and keeps a copy in
 * memory; a source is then drained into a collector, whose bytes are compared with that copy. A
 * second test truncates the file from inside the block callback and expects a read error.
 */
#include "file_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "scratch_folder.h"

namespace chordsiphonator {
namespace {

namespace fs = std::filesystem;

// Collects what a source delivers, optionally acting on each block as it arrives.
class Collector final : public BlockConsumer {
 public:
  std::string bytes;
  std::function<void(ByteView)> onBlock;

  void consume(ByteView block) override {
    // The hook runs before the copy, so it can change the file while the block's bytes are still
    // unread.
    if (onBlock) onBlock(block);
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
  }
};

class FileArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::makeUniqueFolder("chordsiphonator-archive-");
    ASSERT_FALSE(folder_.empty());
    path_ = folder_ / "music.res";
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Writes an archive of `size` bytes whose every 64 KiB differ, and opens it.
  platform::File makeArchive(std::size_t size) {
    content_.resize(size);
    for (std::size_t i = 0; i < size; ++i)
      content_[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // opened for reading.
    std::ofstream(path_, std::ios::binary) << content_;
    return platform::openArchive(path_.string());
  }

  // Reads `source` to its end; returns how it ended.
  static ReadStatus drain(ByteSource& source, Collector& collector) {
    for (;;) {
      const ReadStatus status = source.next(collector);
      if (status != ReadStatus::kData) return status;
    }
  }

  fs::path folder_, path_;
  std::string content_;
};

TEST_F(FileArchiveTest, EverySourceDeliversTheWholeFile) {
  constexpr std::size_t kWindow = std::size_t{64} << 10;
  // The last size ends in a partial window of 123 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kWindow, 3 * kWindow + 123}) {
    Collector read, mapped, chosen;
    FileArchive reader(makeArchive(size), 1000);
    EXPECT_EQ(drain(reader, read), ReadStatus::kEnd) << size;
    EXPECT_EQ(read.bytes, content_) << size;
    EXPECT_EQ(reader.next(read), ReadStatus::kEnd) << "the end is final";

    // A mappable size of 0 skips the mapped source.
    if (platform::File file = makeArchive(size); platform::mappableSize(file) > 0) {
      MappedArchive mapper(std::move(file), size, kWindow);
      EXPECT_EQ(drain(mapper, mapped), ReadStatus::kEnd) << size;
      EXPECT_EQ(mapped.bytes, content_) << size;
    }

    auto source = makeArchiveSource(makeArchive(size));
    EXPECT_EQ(drain(*source, chosen), ReadStatus::kEnd) << size;
    EXPECT_EQ(chosen.bytes, content_) << size;
  }
}

TEST_F(FileArchiveTest, AnArchiveThatShrinksWhileMappedIsAReadError) {
  constexpr std::size_t kWindow = std::size_t{64} << 10;
  platform::File file = makeArchive(4 * kWindow);
  if (platform::mappableSize(file) == 0) GTEST_SKIP() << "this system does not map files";
  MappedArchive mapper(std::move(file), 4 * kWindow, kWindow);
  Collector collector;
  collector.onBlock = [this](ByteView block) {
    fs::resize_file(path_, 0);  // another program truncates the archive
    // The volatile read can't be optimised away, so the page is really touched after the
    // truncation.
    volatile std::uint8_t touched = block.back();
    (void)touched;
  };
  EXPECT_EQ(mapper.next(collector), ReadStatus::kFailed);
  EXPECT_EQ(mapper.next(collector), ReadStatus::kFailed) << "the failure is final";
}

}  // namespace
}  // namespace chordsiphonator
