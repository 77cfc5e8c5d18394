#include "tag_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace chordsiphonator {

// A scan as the cases' names and GoogleTest's messages show it.
void PrintTo(TagScan scan, std::ostream* out) {
  switch (scan) {
    case TagScan::kAvx2:
      *out << "Avx2";
      return;
    case TagScan::kSse2:
      *out << "Sse2";
      return;
    case TagScan::kPortable:
      *out << "Portable";
      return;
  }
  *out << "Unknown";
}

namespace {

// The first position of a whole "RIFF", or of an 'R' within three bytes of the end.
std::size_t naiveTagStart(const std::string& bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != 'R') continue;
    if (bytes.size() - i < 4 || bytes.compare(i, 4, "RIFF") == 0) return i;
  }
  return bytes.size();
}

class TagScanTest : public ::testing::TestWithParam<TagScan> {
 protected:
  void SetUp() override {
    if (!canRun(GetParam())) GTEST_SKIP() << "this processor cannot run this scan";
  }

  std::size_t find(const std::string& bytes, std::size_t from, std::size_t to) const {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return static_cast<std::size_t>(findTagStartBy(GetParam(), data + from, data + to) - data);
  }
};

TEST_P(TagScanTest, FindsTheFirstPossibleTagAtEveryOffsetAndLength) {
  std::mt19937 random(11);
  // Near misses too: 'R' and 'F' three bytes apart without "IF" between them.
  constexpr std::string_view kAlphabet = "RIFFFxRxxF";
  for (std::size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string bytes(length, ' ');
      for (char& c : bytes) c = kAlphabet[random() % kAlphabet.size()];
      for (std::size_t from = 0; from <= length; ++from) {
        ASSERT_EQ(find(bytes, from, length), naiveTagStart(bytes, from))
            << "in \"" << bytes << "\" from " << from;
      }
    }
  }
}

TEST_P(TagScanTest, FindsATagInLongRunsOfItsLetters) {
  for (const char letter : {'R', 'I', 'F'}) {
    std::string bytes(1000, letter);
    bytes.replace(700, 4, "RIFF");
    EXPECT_EQ(find(bytes, 0, bytes.size()), 700u) << letter;
    // Cut short before the tag, only an 'R' at the very end may still start one.
    EXPECT_EQ(find(bytes, 0, 700), letter == 'R' ? 697u : 700u) << letter;
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, TagScanTest,
                         ::testing::Values(TagScan::kAvx2, TagScan::kSse2, TagScan::kPortable),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace
}  // namespace chordsiphonator
